#include "streams/deadline.h"

#include <climits>

namespace streams {

Deadline deadline_after_ms(long long ms) {
  if (ms < 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(ms);
}

int remaining_ms(const Deadline& d) {
  if (!d) return -1;
  const auto left = *d - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool expired(const Deadline& d) { return d && Clock::now() >= *d; }

}  // namespace streams
