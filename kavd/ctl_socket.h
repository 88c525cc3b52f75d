/// The card's control socket as both its ends know it: where it is, how
/// long a command may be, and the refusal of a longer one.
#pragma once

#include <cstddef>
#include <string>

namespace kavd {

/// Name of the control socket in the device directory.
inline constexpr const char* CTL_NODE = "kavd.ctl";

/// Longest command the control socket takes, in bytes; a longer one is
/// refused whole, never cut down and carried out.
inline constexpr std::size_t MAX_CTL_COMMAND = 4096;

/// The refusal of a command longer than MAX_CTL_COMMAND.
inline std::string too_long_refusal() {
  return "command too long: the card takes at most " + std::to_string(MAX_CTL_COMMAND) + " bytes";
}

}  // namespace kavd
