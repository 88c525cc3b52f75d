/// The DLPI side of a stream: the card as a DLPI version 2, style-2,
/// connectionless provider of an HDLC medium. A stream is unattached,
/// attached and unbound, or bound (idle); attach, detach, information, bind,
/// unbind, physical address and unit data are served, the other requests of
/// the standard are refused as not supported. The dispatch is a table by
/// primitive, so further primitives are rows of it.
#pragma once

#include <cstdint>
#include <span>

#include "kavd/connection.h"
#include "kavd/hardware.h"

namespace kavd {

/// Handles one MSG with a control part received on conn (data its data
/// part, empty when it has none) and queues the acknowledgement on it; a
/// DL_UNITDATA_REQ on a bound stream hands data to the port's transmitter
/// and is not acknowledged.
void dlpi_message(Hardware& hw, Connection& conn, std::span<const std::uint8_t> ctl,
                  std::span<const std::uint8_t> data = {});

/// True when conn is bound and head (the start of a record: its header and
/// at least one word) is a DL_UNITDATA_REQ: a frame for the transmitter,
/// held back like a data-only MSG while the transmit queue is full.
bool is_unitdata_request(const Connection& conn, std::span<const std::uint8_t> head);

}  // namespace kavd
