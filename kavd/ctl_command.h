/// The commands of the control socket, as "kavd ctl" sends them: one line
/// of words in, one answer out.
///   line PORT ATTACHMENT      change what is attached to a port
///   fault PORT SETTING...     fault rates (NAME=RATE), seed=N, or off
///   hangup PORT [data]        hang up every stream of the port (or its
///                             data streams alone)
///   show [PORT]               the ports' state, one line each
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kavd/ctl_socket.h"
#include "kavd/hardware.h"

namespace kavd {

struct CtlReply {
  bool ok = true;
  std::string text;  ///< what to show: lines ending in newlines, or the error
};

/// Carries out one command against the card at time now.
CtlReply run_ctl_command(Hardware& hw, std::string_view command, Time now);

/// The line "show" prints for a port.
std::string port_state_line(const Hardware& hw, const Port& p);

}  // namespace kavd
