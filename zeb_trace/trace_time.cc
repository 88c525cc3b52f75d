#include "zeb_trace/trace_time.h"

namespace zeb_trace {

namespace {
constexpr std::int64_t US_PER_SECOND = 1000000;
}  // namespace

std::int64_t resolve_second(std::int32_t second32, std::time_t now) {
  // The difference in 32 bits, read as signed, is the distance to the
  // nearest second with those low bits.
  const auto low_now = static_cast<std::uint32_t>(static_cast<std::int64_t>(now));
  const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(second32) - low_now);
  return static_cast<std::int64_t>(now) + diff;
}

std::int64_t frame_time_us(TraceClock& clock, std::int64_t second, std::uint32_t stamp) {
  const std::int64_t first_us = second * US_PER_SECOND;
  const std::int64_t last_us = first_us + US_PER_SECOND - 1;
  if (!clock.anchored) {
    clock.anchored = true;
    clock.stamp_us = stamp;
    clock.offset_us = first_us - clock.stamp_us;
  } else {
    clock.stamp_us += static_cast<std::uint32_t>(stamp - clock.last_stamp);
  }
  clock.last_stamp = stamp;

  const std::int64_t t = clock.stamp_us + clock.offset_us;
  // Too early: the offset grows to put the frame at the start of its
  // second. Too late: the stamp no longer agrees, the offset starts anew.
  if (t < first_us || t > last_us) clock.offset_us = first_us - clock.stamp_us;
  return clock.stamp_us + clock.offset_us;
}

}  // namespace zeb_trace
