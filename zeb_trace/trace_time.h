/// When a traced frame happened, to the microsecond, from what its record
/// holds: the calendar second (tr_time, 32 bits) and the driver's running
/// stamp (tr_stamp, microseconds that wrap every 2^32).
///
/// The second is the low 32 bits of the calendar second: it is read as the
/// second nearest the clock of the run that has those low bits, so it still
/// holds after 2038. The stamp places the frame inside its second: a frame's
/// time is its stamp (counted on across wraps) plus an offset, the smallest
/// offset that keeps every frame so far inside its own second. A frame that
/// cannot be placed so (the driver restarted its stamp, or frames lay more
/// than a wrap apart) starts the offset anew at its own second. So every time
/// lies within its record's second, later frames never come before earlier
/// ones within one offset, and the spacing between frames is as exact as the
/// stamp.
#pragma once

#include <cstdint>
#include <ctime>

namespace zeb_trace {

/// The full calendar second whose low 32 bits are second32, nearest to now.
std::int64_t resolve_second(std::int32_t second32, std::time_t now);

/// The stamp's state across the frames of one run.
struct TraceClock {
  bool anchored = false;
  std::uint32_t last_stamp = 0;
  std::int64_t stamp_us = 0;   ///< the stamp counted on across its wraps
  std::int64_t offset_us = 0;  ///< calendar microseconds less stamp_us
};

/// Microseconds since 1970 of a frame traced in second (a full calendar
/// second) with stamp.
std::int64_t frame_time_us(TraceClock& clock, std::int64_t second, std::uint32_t stamp);

}  // namespace zeb_trace
