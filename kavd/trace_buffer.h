/// The card-wide event trace that the trace stream (PPA 0xfffffffe) reads:
/// one bounded ring of trace records for every port, filled while tracing
/// is on, handed out one record per S_IOCGETTRACE, oldest first. When the
/// ring is full the oldest record goes and is counted as lost.
#pragma once

#include <cstdint>
#include <span>

#include "kav/trace.h"
#include "kavd/port.h"
#include "kavd/ring_queue.h"

namespace kavd {

// The driver's interface (kav/: control codes, records, trace event codes)
// is spelled bare inside the card.
using namespace kav;

/// Records the ring holds.
inline constexpr std::size_t TRACE_CAPACITY = 8192;

struct TraceBuffer {
  bool on = false;           ///< S_IOCSETTRACE has been given
  std::int32_t verbose = 0;  ///< its value: 1 adds the interrupt-level events
  RingQueue<trace_rec> records;  ///< not yet read, oldest first
  std::uint64_t lost = 0;    ///< records pushed out of the full ring
  Time started = Clock::now();  ///< origin of the stamps
};

/// Records an event while tracing is on.
void trace_event(TraceBuffer& t, std::uint16_t event, int unit, std::uint32_t d1, std::uint32_t d2);
/// Records an interrupt-level event: only while tracing verbosely.
void trace_detail(TraceBuffer& t, std::uint16_t event, int unit, std::uint32_t d1, std::uint32_t d2);
/// Records a frame sent (TR_TXFRAME) or received (TR_RXFRAME): its length
/// and first eight bytes, byte 1 in the top bits of tr_data1.
void trace_frame(TraceBuffer& t, std::uint16_t event, int unit, std::span<const std::uint8_t> frame);

/// Status register bits (CTS, DCD) the modem-signal events carry.
inline constexpr std::uint32_t S0_DCD = 0x08;
inline constexpr std::uint32_t S0_CTS = 0x20;

}  // namespace kavd
