/// The command line of kavd: serving in the foreground, the run
/// subcommand, the ctl subcommand, and help.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kavd/simulator.h"

namespace kavd {

enum class Action {
  serve,  ///< kavd [--devdir DIR] [CARD OPTIONS]
  run,    ///< kavd run [CARD OPTIONS] [--] COMMAND [ARGS...]
  ctl,    ///< kavd ctl [--devdir DIR] COMMAND [ARGS...]
  help,   ///< kavd --help
};

struct CommandLine {
  Action action = Action::serve;
  Options opts;
  /// ctl: --devdir was given (else KAV_DEVDIR, else /dev).
  bool devdir_given = false;
  std::vector<std::string> command;  ///< run, ctl: the command and its arguments
};

/// Reads the arguments after the program name. On a usage error returns
/// nullopt and sets why to a one-line reason.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args, std::string& why);

/// Writes the usage text, ending in a newline.
void print_usage(std::FILE* to);

}  // namespace kavd
