/// Event decoding: the text of every driver event that is not a frame,
/// chosen by one table lookup on the event code.
#pragma once

#include "kav/trace.h"

namespace zeb_trace {

/// Prints the event text of a record that is not a frame on standard
/// output, up to and including its newline. Codes 16 to 259 are looked up
/// in the event table; every other code prints the unlisted event line.
void parse_trace(const kav::trace_rec& r);

}  // namespace zeb_trace
