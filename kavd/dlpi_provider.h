/// The DLPI side of a stream: DL_ATTACH_REQ and DL_DETACH_REQ, and the
/// refusal of every primitive the card does not provide yet. The dispatch
/// is a table by primitive, so further primitives are rows of it.
#pragma once

#include <cstdint>
#include <span>

#include "kavd/connection.h"
#include "kavd/hardware.h"

namespace kavd {

/// Handles the control part of one MSG received on conn and queues the
/// acknowledgement on it.
void dlpi_message(Hardware& hw, Connection& conn, std::span<const std::uint8_t> ctl);

}  // namespace kavd
