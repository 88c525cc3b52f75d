/// SDLC frame decoding: one line for each frame record of the trace, with
/// the time of day, the port, the first eight bytes and the decoded
/// control field (modulo 8).
#pragma once

#include "kav/trace.h"

namespace zeb_trace {

/// A frame record (TR_TXFRAME or TR_RXFRAME) is printed as one complete
/// line on standard output and 1 returned; any other record prints nothing
/// and returns 0. The time of day is local time.
int parse_sdlc(const kav::trace_rec& r);

}  // namespace zeb_trace
