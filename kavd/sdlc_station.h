/// An SDLC secondary station at the far end of a port: how it answers each
/// frame the port sends it (modulo-8 control field, normal response mode).
#pragma once

#include <optional>

#include "kavd/port.h"

namespace kavd {

/// The station's answer to one frame from the primary, nullopt when it
/// does not answer (a frame for another address, or one too short to hold
/// an address and a control field). Address 0xff reaches every station.
///   SNRM -> UA, the link set up and both counts 0
///   DISC -> UA, the link down
///   RR, RNR, REJ -> RR with P/F echoed and N(R) the next N(S) expected
///   I -> RR acknowledging it: N(R) = N(S) + 1
///   any other -> FRMR: the rejected control field, the station's counts,
///                and W set (a command it does not implement)
/// Answers carry the station's own address and the poll bit as final bit.
std::optional<Frame> sdlc_answer(SdlcState& s, int address, const Frame& command);

}  // namespace kavd
