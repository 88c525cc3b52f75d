/// The ports' lines in time: frames handed to a transmitter, sent back to
/// back at the transmit clock's rate, and carried to wherever the loopback
/// bit and the line attachment take them; echoes, talking far ends and the
/// hung-transmitter count. Served by line_service.
#pragma once

#include <optional>
#include <span>

#include "kavd/hardware.h"

namespace kavd {

/// How long bits take on a line clocked at rate bit/s (above 0).
Clock::duration bits_time(std::int64_t bits, std::int64_t rate);
/// How long a frame occupies a line clocked at rate bit/s (above 0).
Clock::duration line_time(std::span<const std::uint8_t> frame, std::int64_t rate);
/// line_time, or no time at all with hw.unlimited.
Clock::duration frame_time(const Hardware& hw, std::span<const std::uint8_t> frame, std::int64_t rate);

/// Takes one frame written on a stream of the port: a frame longer than
/// the MTU is counted in olong and dropped, any other joins the transmit
/// queue. The caller keeps to the queue's high-water mark.
void accept_frame(Hardware& hw, Port& p, std::span<const std::uint8_t> frame, Time now);

/// Moves the port's transmitter on to now: frames that have left are
/// counted and delivered, waiting frames start when the clock allows.
void service_transmitter(Hardware& hw, Port& p, Time now);

}  // namespace kavd
