/// The two ways kavd serves: in the foreground until a signal, or for the
/// length of one command in a private device directory (kavd run).
#pragma once

#include <string>
#include <vector>

#include "kavd/simulator.h"

namespace kavd {

/// Serves opts until SIGINT or SIGTERM; the nodes are removed on return.
/// Returns the exit status, 0. Throws std::runtime_error when the
/// simulator cannot start.
int serve_until_signal(const Options& opts);

/// Creates a private device directory, serves opts (its devdir replaced by
/// that directory) while command runs with KAV_DEVDIR naming it and bindir
/// first in PATH, then stops and removes the directory. SIGINT and SIGTERM
/// are passed on to the command. Should kavd be killed, the command gets
/// SIGKILL and a small process left for the purpose removes the directory. Returns the command's exit status (128 +
/// the signal number when a signal ended it, 127 when it could not be
/// started). Throws std::runtime_error when the simulator cannot start.
int run_with_card(Options opts, const std::vector<std::string>& command, const std::string& bindir);

}  // namespace kavd
