/// The card-wide event trace that the trace stream (PPA 0xfffffffe) reads:
/// one bounded ring of trace records for every port, filled while tracing
/// is on, handed out one record per S_IOCGETTRACE, oldest first. When the
/// ring is full the oldest record goes and is counted as lost.
#pragma once

#include <cstdint>
#include <span>

#include "kavd/port.h"
#include "kavd/ring_queue.h"
#include "portaccess/trace_rec.h"

namespace kavd {

/// Size of one trace record as S_IOCGETTRACE returns it.
inline constexpr int TRACE_REC_SIZE = 24;
static_assert(sizeof(portaccess::trace_rec) == TRACE_REC_SIZE);
/// Records the ring holds.
inline constexpr std::size_t TRACE_CAPACITY = 8192;

// Event codes the card records.
inline constexpr std::uint16_t EV_CONFIGURE = 16;     ///< mode accepted: sm_config
inline constexpr std::uint16_t EV_RESET = 19;         ///< TR_BEGIN, TR_END
inline constexpr std::uint16_t EV_IOCTL = 21;         ///< request received: command
inline constexpr std::uint16_t EV_TXSTATE = 32;       ///< old state, new state
inline constexpr std::uint16_t EV_TXSTART = 40;       ///< buffer, length
inline constexpr std::uint16_t EV_EXTSTATUS = 48;     ///< kind, status register
inline constexpr std::uint16_t EV_TXINT = 49;         ///< data, full duplex
inline constexpr std::uint16_t EV_TXDONE = 61;        ///< code (1 underrun), length
inline constexpr std::uint16_t EV_RXOVERRUN = 66;
inline constexpr std::uint16_t EV_RXCRC = 67;         ///< crc errors so far
inline constexpr std::uint16_t EV_SENDUP = 99;        ///< byte count, rr1
inline constexpr std::uint16_t EV_RXSHORT = 101;      ///< byte count
inline constexpr std::uint16_t EV_RXLONG = 102;       ///< byte count
inline constexpr std::uint16_t EV_PUTNEXT = 105;      ///< queue, message
inline constexpr std::uint16_t EV_NOPUTNEXT = 106;    ///< queue, message
inline constexpr std::uint16_t EV_CTS_LOW = 176;      ///< status register
inline constexpr std::uint16_t EV_CTS_HIGH = 177;
inline constexpr std::uint16_t EV_DCD_LOW = 178;
inline constexpr std::uint16_t EV_DCD_HIGH = 179;
inline constexpr std::uint16_t EV_WRITEPUT = 192;     ///< queue, message type
inline constexpr std::uint16_t EV_WRITESRV = 194;     ///< queue, TR_BEGIN/TR_END, or message, length
inline constexpr std::uint16_t EV_INTMAIN = 240;      ///< 0, TR_BEGIN/TR_END
inline constexpr std::uint16_t EV_SCCINT = 241;       ///< vector
inline constexpr std::uint16_t EV_TXFINISH = 259;     ///< state

// Transmitter states as the trace names them.
inline constexpr std::uint32_t TS_OFF = 0;
inline constexpr std::uint32_t TS_TX = 3;
inline constexpr std::uint32_t TS_ABORT = 7;

struct TraceBuffer {
  bool on = false;           ///< S_IOCSETTRACE has been given
  std::int32_t verbose = 0;  ///< its value: 1 adds the interrupt-level events
  RingQueue<portaccess::trace_rec> records;  ///< not yet read, oldest first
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
