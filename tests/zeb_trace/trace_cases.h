/// Building trace records for the decoder tests.
#pragma once

#include <cstdint>

#include "portaccess/trace_rec.h"

namespace zeb_trace_test {

/// A record with the given event fields; the rest zero.
inline portaccess::trace_rec event_rec(std::uint16_t event, std::uint16_t unit, std::uint32_t d1,
                                       std::uint32_t d2, std::int32_t stamp = 0) {
  portaccess::trace_rec r{};
  r.tr_stamp = stamp;
  r.tr_event = event;
  r.tr_unit = unit;
  r.tr_data1 = d1;
  r.tr_data2 = d2;
  return r;
}

/// A frame record (TR_TXFRAME or TR_RXFRAME).
inline portaccess::trace_rec frame_rec(std::uint16_t event, std::int32_t time, std::int32_t stamp,
                                       std::uint16_t unit, std::uint16_t len, std::uint32_t d1,
                                       std::uint32_t d2) {
  portaccess::trace_rec r{};
  r.tr_time = time;
  r.tr_stamp = stamp;
  r.tr_event = event;
  r.tr_unit = unit;
  r.tr_data1 = d1;
  r.tr_data2 = d2;
  r.tr_len = len;
  return r;
}

}  // namespace zeb_trace_test
