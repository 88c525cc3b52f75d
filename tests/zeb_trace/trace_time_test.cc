// A frame's time from its record: the 32-bit second read against the
// clock of the run, and the stamp placing the frame inside its second.
#include "zeb_trace/trace_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using zeb_trace::frame_time_us;
using zeb_trace::resolve_second;
using zeb_trace::TraceClock;

struct SecondCase {
  std::int32_t second32;
  std::int64_t now;
  std::int64_t want;
};

TEST(TraceTime, TheSecondIsTheNearestOneWithTheseLowBits) {
  const std::vector<SecondCase> cases = {
      {1797936440, 1797936447, 1797936440},
      {1797936450, 1797936447, 1797936450},  // a little ahead of the reading
      // Across the 32-bit sign: 2^31 - 2 now, the record's second 2^31.
      {INT32_MIN, 2147483646, 2147483648},
      // Past 2038: the record's second has wrapped negative.
      {-2147483647, 2147483653, 2147483649},
      // Past 2106: the low 32 bits again small.
      {50, 4294967396, 4294967346},
  };
  for (const SecondCase& c : cases) {
    SCOPED_TRACE(c.second32);
    EXPECT_EQ(resolve_second(c.second32, static_cast<std::time_t>(c.now)), c.want);
  }
}

struct FrameCase {
  std::int64_t second;
  std::uint32_t stamp;
  std::int64_t want_us;
  const char* why;
};

TEST(TraceTime, TheStampPlacesEachFrameInsideItsSecond) {
  constexpr std::int64_t S = 1797936440;
  constexpr std::int64_t US = 1000000;
  const std::vector<FrameCase> frames = {
      {S, 100000, S * US, "the first frame opens its second"},
      {S, 350000, S * US + 250000, "the stamp's microseconds apart"},
      {S + 1, 1000000, (S + 1) * US, "too early for its second: the offset grows"},
      {S + 1, 1000100, (S + 1) * US + 100, "the grown offset holds"},
      {S + 1, 0xFFFFFFF0u, (S + 1) * US, "a jump of an hour: the offset starts anew"},
      {S + 1, 0x00000100u, (S + 1) * US + 0x110, "the stamp wraps, the time goes on"},
      {S + 5, 0x00000200u, (S + 5) * US, "a silence the stamp does not show: the offset grows"},
  };
  TraceClock clock;
  for (const FrameCase& f : frames) {
    SCOPED_TRACE(f.why);
    EXPECT_EQ(frame_time_us(clock, f.second, f.stamp), f.want_us);
  }
}

}  // namespace
