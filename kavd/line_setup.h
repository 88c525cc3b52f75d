/// Changing what is attached to a port while the card runs, with the modem
/// signals that follow, and hanging up every stream of a port.
#pragma once

#include <optional>
#include <string>

#include "kavd/hardware.h"

namespace kavd {

/// Attaches a to port p. A cable takes both ports it joins (whatever either
/// had before is unplugged, a cable's other end included); a talker starts
/// its period now. CTS and DCD changes are counted in cts and dcd. Returns
/// an error text, and changes nothing, when a cable names a port that is
/// missing or p itself.
std::optional<std::string> set_line(Hardware& hw, Port& p, const LineAttachment& a, Time now);

/// Hangs up every stream attached to p, or with data_only the streams of
/// its own node alone (so a tool's control stream goes on answering): each
/// gets a HANGUP record, is detached, and is served nothing more. Returns
/// how many were hung up.
std::size_t hangup_port(Hardware& hw, Port& p, bool data_only = false);

}  // namespace kavd
