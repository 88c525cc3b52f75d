// The pause between bursts of frames.
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

void zeb_delay(const Test& test, long count) {
  // A window of 0 has no bursts to pause between.
  if (test.window == 0 || count % test.window != 0) return;
  // Each pass stores to a volatile, so the optimiser keeps every iteration.
  const long long iterations = static_cast<long long>(test.delay) * 10000;
  volatile long long spun = 0;
  for (long long i = 0; i < iterations; ++i) spun = i;
  (void)spun;
}

}  // namespace zeb_loop
