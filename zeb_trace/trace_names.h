/// The two small name tables the event texts use: the names of the
/// driver's control commands and of its transmitter states.
#pragma once

#include <cstdint>

namespace zeb_trace {

/// Name of a control command code; the whole 32-bit code must match a
/// listed one, anything else is "Unknown ioctl cmd".
const char* ioctl_cmd(std::uint32_t code);

/// Name of the transmitter state in the low 8 bits of value; the higher
/// bits are ignored, an unlisted state is "Unknown TX State".
const char* txstate(std::uint32_t value);

}  // namespace zeb_trace
