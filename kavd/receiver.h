/// A port's receiver: a frame arriving from the line or the internal loop
/// meets the receive clock, the port's faults and the MRU, is counted, and
/// is delivered to every data stream of the port within its read queue.
#pragma once

#include "kavd/hardware.h"

namespace kavd {

/// A frame's bits have all arrived at the port now. aborted: the sender
/// ended it with an abort (a transmit underrun). Without a receive clock
/// nothing is received and nothing counted.
void receive_frame(Hardware& hw, Port& p, Frame frame, Time now, bool aborted = false);

}  // namespace kavd
