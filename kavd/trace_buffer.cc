/*
 * Both record builders check the on switch before filling a record, then hand it to push, the one
 * place that stamps it and bounds the ring.
 */
#include "kavd/trace_buffer.h"

#include <ctime>

namespace kavd {

namespace {

void push(TraceBuffer& t, trace_rec r) {
  r.tr_time = static_cast<std::int32_t>(std::time(nullptr));
  // Microseconds since the card started: a running stamp that orders the
  // records and shows the time between them.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t.started).count();
  // Only the low 32 bits are kept, so stamps turn negative after about 36 minutes and wrap after
  // about 72.
  r.tr_stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(us));
  if (t.records.size() >= TRACE_CAPACITY) {
    t.records.pop_front();
    ++t.lost;
  }
  t.records.push_back(r);
}

}  // namespace

void trace_event(TraceBuffer& t, std::uint16_t event, int unit, std::uint32_t d1, std::uint32_t d2) {
  if (!t.on) return;
  trace_rec r{};
  r.tr_event = event;
  r.tr_unit = static_cast<std::uint16_t>(unit);
  r.tr_data1 = d1;
  r.tr_data2 = d2;
  push(t, r);
}

void trace_detail(TraceBuffer& t, std::uint16_t event, int unit, std::uint32_t d1, std::uint32_t d2) {
  // A verbose value other than 1 drops the event; trace_event still checks on.
  if (t.verbose == 1) trace_event(t, event, unit, d1, d2);
}

void trace_frame(TraceBuffer& t, std::uint16_t event, int unit, std::span<const std::uint8_t> frame) {
  if (!t.on) return;
  // Bytes past the end read as 0: frame c0 93 gives tr_data1 0xc0930000, and tr_len 2 tells
  // padding from data.
  auto byte = [&frame](std::size_t i) -> std::uint32_t { return i < frame.size() ? frame[i] : 0; };
  trace_rec r{};
  r.tr_event = event;
  r.tr_unit = static_cast<std::uint16_t>(unit);
  r.tr_data1 = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  r.tr_data2 = byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7);
  r.tr_len = static_cast<std::uint16_t>(frame.size());
  push(t, r);
}

}  // namespace kavd
