#include "tests/streams/failing_malloc.h"

#include <cstddef>

namespace {

thread_local int t_refusals = 0;

// True when this request is to be refused (one refusal used).
bool refuse() {
  if (t_refusals <= 0) return false;
  --t_refusals;
  return true;
}

}  // namespace

// The linker sends the program's calls of malloc here; the real one stays
// reachable as __real_malloc.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names
extern "C" void* __real_malloc(std::size_t n);

extern "C" void* __wrap_malloc(std::size_t n) { return refuse() ? nullptr : __real_malloc(n); }
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace streamtest {

void refuse_allocations(int n) { t_refusals = n; }

int refusals_left() { return t_refusals; }

}  // namespace streamtest
