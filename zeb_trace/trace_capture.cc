/*
 * Converts frame records into capture blocks. capture_blocks finds or creates the port's
 * interface, has the trace clock place the frame in time, and joins the optional interface
 * description and the packet into one byte vector. Ports and clock carry over between calls, so
 * records must come in trace order with the same TraceCapture.
 */
#include "zeb_trace/trace_capture.h"

#include <algorithm>
#include <string>

namespace zeb_trace {

namespace {

/// The interface of unit, described first when it is new.
std::uint32_t interface_of(TraceCapture& capture, std::uint16_t unit, pcapng::Bytes& out) {
  const auto seen = std::find(capture.ports.begin(), capture.ports.end(), unit);
  if (seen != capture.ports.end()) return static_cast<std::uint32_t>(seen - capture.ports.begin());
  const std::string name = "kav" + std::to_string(unit);
  out = pcapng::interface_description(pcapng::LINKTYPE_SDLC, FRAME_BYTES_HELD, name);
  // The position in ports is the interface id that earlier packets refer to, so a new unit goes at
  // the end.
  capture.ports.push_back(unit);
  return static_cast<std::uint32_t>(capture.ports.size() - 1);
}

}  // namespace

std::vector<std::uint8_t> frame_bytes(const kav::trace_rec& r) {
  std::vector<std::uint8_t> b;
  const std::size_t held = std::min<std::size_t>(r.tr_len, FRAME_BYTES_HELD);
  for (std::size_t i = 0; i < held; ++i) {
    const std::uint32_t word = i < 4 ? r.tr_data1 : r.tr_data2;
    // The first byte is the top one of its word: i = 5 shifts tr_data2 right by 16.
    b.push_back(static_cast<std::uint8_t>(word >> (24 - 8 * (i % 4))));
  }
  return b;
}

pcapng::Bytes capture_blocks(TraceCapture& capture, const kav::trace_rec& r,
                             std::time_t now) {
  const bool sent = r.tr_event == kav::TR_TXFRAME;
  if (!sent && r.tr_event != kav::TR_RXFRAME) return {};
  pcapng::Bytes out;
  const std::uint32_t interface_id = interface_of(capture, r.tr_unit, out);
  const std::int64_t us = frame_time_us(capture.clock, resolve_second(r.tr_time, now),
                                        static_cast<std::uint32_t>(r.tr_stamp));
  const pcapng::Bytes packet = pcapng::enhanced_packet(
      interface_id, static_cast<std::uint64_t>(us), frame_bytes(r), r.tr_len,
      sent ? pcapng::Direction::outbound : pcapng::Direction::inbound);
  // Any description is already in out, since it has to precede the packet that uses its id.
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

}  // namespace zeb_trace
