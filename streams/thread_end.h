/// What the layer keeps per thread (its receive area, poll's scratch) is let
/// go of when the thread ends, through one thread-specific key of the
/// system's threads: thread_local objects with destructors would bring in
/// the C++ runtime's thread-exit machinery instead. A process's exit ends
/// no thread this way; what its threads held goes with the process.
#pragma once

namespace streams {

/// Has let_go(what) called when the calling thread ends, after any
/// registered later. False, and nothing registered, when memory or the
/// system's keys are short.
bool at_thread_end(void (*let_go)(void*), void* what);

}  // namespace streams
