#include "streams/deadline.h"

#include <time.h>

#include <climits>

namespace streams {

namespace {

// The monotonic clock read straight from the system, the clock CondVar waits
// on (std::chrono::steady_clock's is the same, but reads it through the C++
// runtime).
Clock::time_point now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Clock::time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace

Deadline deadline_after_ms(long long ms) {
  if (ms < 0) return std::nullopt;
  return now() + std::chrono::milliseconds(ms);
}

int remaining_ms(const Deadline& d) {
  if (!d) return -1;
  const auto left = *d - now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool expired(const Deadline& d) { return d && now() >= *d; }

}  // namespace streams
