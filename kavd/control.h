/// The control requests (I_STR) of the simulated driver: the table of
/// requests it knows with their exact lengths, and what each does to the
/// attached port or to the trace.
#pragma once

#include <cstdint>
#include <span>

#include "kavd/connection.h"
#include "kavd/hardware.h"

namespace kavd {

/// Handles one IOCTL record (request id id, command cmd, data) received on
/// conn and queues its one IOCACK or IOCNAK. Unknown commands, lengths other
/// than the table's and requests the stream's attachment does not serve are
/// refused with EINVAL.
void control_request(Hardware& hw, Connection& conn, std::int32_t id, std::int32_t cmd,
                     std::span<const std::uint8_t> data);

}  // namespace kavd
