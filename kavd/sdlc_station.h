/// An SDLC secondary station at the far end of a port: how it answers each
/// frame the port sends it (modulo-8 control field, normal response mode).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kavd/port.h"

namespace kavd {

/// The station's answer to one command from the primary, carried out in
/// the station's state s; nullopt when it does not answer. Frames for
/// another address (0xff reaches every station) and frames too short to
/// hold an address and a control field are passed over; every other
/// command is carried out, and answered only when it has the poll bit.
///
/// The answer carries the station's own address and the final bit:
///   SNRM -> UA: normal response mode, both counts 0, in any mode
///   DISC -> UA: disconnected mode (DM when already disconnected)
///   XID -> XID with no information field; TEST -> TEST with the
///          command's information field; in any mode
/// and anything else is answered with the station's state:
///   disconnected: DM
///   normal response: REJ when an I frame out of sequence has come since
///     the last REJ, else RR; N(R) the N(S) it expects next. An I frame
///     in sequence is taken; UI is taken; RR, RNR and REJ have no effect.
///   frame rejected: FRMR, until SNRM or DISC. It is entered, in normal
///     response mode, on an N(R) that acknowledges frames the station
///     never sent (Z), a control field it does not implement (W), or an
///     information field in a command that has none (W and X); the FRMR
///     holds the refused control field and the station's counts then.
std::optional<Frame> sdlc_answer(SdlcState& s, int address, std::span<const std::uint8_t> command);

}  // namespace kavd
