/// The card-wide event trace that the trace stream (PPA 0xfffffffe) reads,
/// one 24-byte record per S_IOCGETTRACE, oldest first. The card records no
/// events yet, so the queue stays empty; S_IOCSETTRACE's switches are kept.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace kavd {

/// Size of one trace record as S_IOCGETTRACE returns it.
inline constexpr int TRACE_REC_SIZE = 24;

struct TraceBuffer {
  bool on = false;           ///< S_IOCSETTRACE has been given
  std::int32_t verbose = 0;  ///< its value: 1 for verbose tracing
  /// Records not yet read.
  std::deque<std::array<std::uint8_t, TRACE_REC_SIZE>> records;
};

}  // namespace kavd
