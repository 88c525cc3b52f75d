/// The kav driver's event trace as it crosses the wire: the stream that
/// reads it, the 24-byte record S_IOCGETTRACE hands out, the event codes a
/// record carries and the values its data words hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kav {

/// The PPA a DL_ATTACH_REQ names to reach the card-wide trace (-2): the
/// stream then belongs to no port.
inline constexpr std::uint32_t TRACE_PPA = 0xfffffffe;

/// One trace record; every field is in host byte order.
struct trace_rec {
  std::int32_t tr_time;       ///< calendar second of the event (frame records)
  std::int32_t tr_stamp;      ///< the driver's stamp of the event
  std::uint16_t tr_event;     ///< event code; 0 marks a corrupted record
  std::uint16_t tr_unit;      ///< unit (port) the event concerns
  std::uint32_t tr_data1;     ///< first data word, by event
  std::uint32_t tr_data2;     ///< second data word, by event
  std::uint16_t tr_len;       ///< frame length in bytes (frame records)
  std::uint16_t tr_reserved;  ///< not read
};
/// Size of one record as S_IOCGETTRACE returns it.
inline constexpr int TRACE_REC_SIZE = 24;
static_assert(sizeof(trace_rec) == TRACE_REC_SIZE);
static_assert(offsetof(trace_rec, tr_time) == 0);
static_assert(offsetof(trace_rec, tr_stamp) == 4);
static_assert(offsetof(trace_rec, tr_event) == 8);
static_assert(offsetof(trace_rec, tr_unit) == 10);
static_assert(offsetof(trace_rec, tr_data1) == 12);
static_assert(offsetof(trace_rec, tr_data2) == 16);
static_assert(offsetof(trace_rec, tr_len) == 20);
static_assert(offsetof(trace_rec, tr_reserved) == 22);

/// Event codes of the two frame records: a frame sent, a frame received.
/// tr_data1 and tr_data2 hold its first eight bytes, byte 1 in the top bits
/// of tr_data1.
inline constexpr std::uint16_t TR_TXFRAME = 260;
inline constexpr std::uint16_t TR_RXFRAME = 261;

/// Markers a data word carries on entry to and exit from a driver routine.
inline constexpr std::uint32_t TR_BEGIN = 0xBE;  // 190
inline constexpr std::uint32_t TR_END = 0xED;    // 237

// Driver events with a meaning of their own; the comment names the data
// words (tr_data1, tr_data2) where they carry something.
inline constexpr std::uint16_t EV_CONFIGURE = 16;     ///< mode accepted: sm_config
inline constexpr std::uint16_t EV_RESET = 19;         ///< TR_BEGIN, TR_END
inline constexpr std::uint16_t EV_IOCTL = 21;         ///< request received: command
inline constexpr std::uint16_t EV_TXSTATE = 32;       ///< old state, new state (TS_*)
inline constexpr std::uint16_t EV_TXSTART = 40;       ///< buffer, length
inline constexpr std::uint16_t EV_NOTXBUF = 46;       ///< words in the buffer being filled
inline constexpr std::uint16_t EV_EMPTYWQ = 47;       ///< queue
inline constexpr std::uint16_t EV_EXTSTATUS = 48;     ///< kind, status register
inline constexpr std::uint16_t EV_TXINT = 49;         ///< data, full duplex
inline constexpr std::uint16_t EV_TXWATCHDOG = 60;    ///< transmit watch timer expired
inline constexpr std::uint16_t EV_TXDONE = 61;        ///< code (1 underrun), length
inline constexpr std::uint16_t EV_RXOVERRUN = 66;
inline constexpr std::uint16_t EV_RXCRC = 67;         ///< crc errors so far
inline constexpr std::uint16_t EV_EXTRECV = 80;       ///< receiver active, TR_BEGIN/TR_END or data
inline constexpr std::uint16_t EV_TREAD = 96;
inline constexpr std::uint16_t EV_SENDUP = 99;        ///< byte count, rr1
inline constexpr std::uint16_t EV_RXSHORT = 101;      ///< byte count
inline constexpr std::uint16_t EV_RXLONG = 102;       ///< byte count
inline constexpr std::uint16_t EV_RXSOFT = 103;       ///< TR_BEGIN, TR_END
inline constexpr std::uint16_t EV_NULLSLP = 104;
inline constexpr std::uint16_t EV_PUTNEXT = 105;      ///< queue, message
inline constexpr std::uint16_t EV_NOPUTNEXT = 106;    ///< queue, message
inline constexpr std::uint16_t EV_RCVDPACKET = 112;   ///< top (0: passed over), message
inline constexpr std::uint16_t EV_CTS_TIMEOUT = 160;  ///< cts
inline constexpr std::uint16_t EV_CTS_LOW = 176;      ///< status register
inline constexpr std::uint16_t EV_CTS_HIGH = 177;     ///< status register
inline constexpr std::uint16_t EV_DCD_LOW = 178;      ///< status register
inline constexpr std::uint16_t EV_DCD_HIGH = 179;     ///< status register
inline constexpr std::uint16_t EV_WRITEPUT = 192;     ///< queue, message type
inline constexpr std::uint16_t EV_PUTQ = 193;         ///< queue, message
inline constexpr std::uint16_t EV_WRITESRV = 194;     ///< queue, TR_BEGIN/TR_END or message, length
inline constexpr std::uint16_t EV_PROTO = 195;        ///< queue, message
inline constexpr std::uint16_t EV_FLUSHQ = 196;       ///< queue, read pointer
inline constexpr std::uint16_t EV_READSRV = 210;      ///< queue
inline constexpr std::uint16_t EV_BTOM = 227;         ///< buffer, length (no unit)
inline constexpr std::uint16_t EV_INTMAIN = 240;      ///< kind, TR_BEGIN/TR_END or status
inline constexpr std::uint16_t EV_SCCINT = 241;       ///< vector
inline constexpr std::uint16_t EV_DMAINT = 242;       ///< status
inline constexpr std::uint16_t EV_TXFINISH = 259;     ///< state (TS_*)

/// Transmitter states (EV_TXSTATE, EV_TXFINISH), in the low 8 bits.
inline constexpr std::uint32_t TS_OFF = 0;
inline constexpr std::uint32_t TS_RTS = 2;
inline constexpr std::uint32_t TS_TX = 3;
inline constexpr std::uint32_t TS_CRC = 4;
inline constexpr std::uint32_t TS_FLAG = 5;
inline constexpr std::uint32_t TS_ABORT = 7;

}  // namespace kav
