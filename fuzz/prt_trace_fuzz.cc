// Fuzz target: zeb_trace's record printer on any 24 bytes the driver could
// hand out. A shorter input is padded with zeros; bytes past 24 are ignored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "portaccess/trace_rec.h"
#include "zeb_trace/prt_trace.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The printed lines are not looked at; only what printing touches is.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  portaccess::trace_rec r{};
  if (size > 0) std::memcpy(&r, data, size < sizeof r ? size : sizeof r);
  zeb_trace::prt_trace(r);
  return 0;
}
