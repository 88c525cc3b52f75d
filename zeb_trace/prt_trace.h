/// The record printer: turns one trace record into one line of text.
#pragma once

#include "kav/trace.h"

namespace zeb_trace {

/// Prints one record as one line on standard output: the corrupted-record
/// line for event 0, the frame line for a frame record, otherwise the
/// record prefix and the event text. Does not flush.
void prt_trace(const kav::trace_rec& r);

}  // namespace zeb_trace
