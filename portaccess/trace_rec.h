/// The 24-byte trace record the driver hands out, one per S_IOCGETTRACE:
/// the wire format between the driver's event trace and zeb_trace. Every
/// field is in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portaccess {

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
static_assert(sizeof(trace_rec) == 24);
static_assert(offsetof(trace_rec, tr_time) == 0);
static_assert(offsetof(trace_rec, tr_stamp) == 4);
static_assert(offsetof(trace_rec, tr_event) == 8);
static_assert(offsetof(trace_rec, tr_unit) == 10);
static_assert(offsetof(trace_rec, tr_data1) == 12);
static_assert(offsetof(trace_rec, tr_data2) == 16);
static_assert(offsetof(trace_rec, tr_len) == 20);
static_assert(offsetof(trace_rec, tr_reserved) == 22);

/// Event codes of the two frame records: a frame sent, a frame received.
inline constexpr std::uint16_t TR_TXFRAME = 260;
inline constexpr std::uint16_t TR_RXFRAME = 261;

/// Markers a data word carries on entry to and exit from a driver routine.
inline constexpr std::uint32_t TR_BEGIN = 0xBE;  // 190
inline constexpr std::uint32_t TR_END = 0xED;    // 237

}  // namespace portaccess
