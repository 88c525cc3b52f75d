/// Allocation failures on demand for the stream layer's tests: the test
/// program is linked with malloc wrapped (-Wl,--wrap), so the layer's own
/// requests for memory can be refused while the C library and the C++
/// runtime keep theirs.
#pragma once

namespace streamtest {

/// Refuses the calling thread's next n requests to malloc from
/// the code linked into the test program; other threads' go through.
void refuse_allocations(int n);
/// How many of those refusals have not been used yet.
int refusals_left();

}  // namespace streamtest
