/// A port's transmitter: frames handed to it are sent back to back at the
/// transmit clock's rate and carried to wherever the loopback bit and the
/// line attachment take them; a transmitter holding frames with no clock
/// counts ohung. Served by line_service.
#pragma once

#include <span>

#include "kavd/hardware.h"

namespace kavd {

/// Takes one frame written on a stream of the port: a frame longer than
/// the MTU is counted in olong and dropped, any other joins the transmit
/// queue. The caller keeps to the queue's high-water mark.
void accept_frame(Hardware& hw, Port& p, std::span<const std::uint8_t> frame, Time now);

/// Moves the port's transmitter on to now: frames that have left are
/// counted and delivered, waiting frames start when the clock allows.
void service_transmitter(Hardware& hw, Port& p, Time now);

}  // namespace kavd
