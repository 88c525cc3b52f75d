#include "kavd/connection.h"

namespace kavd {

namespace wire = streams::wire;

namespace {

/// Encodes the record into a buffer the stream kept, or a new one.
std::vector<std::uint8_t> encode(Connection& conn, const wire::Header& h, std::span<const std::uint8_t> a,
                                 std::span<const std::uint8_t> b = {}) {
  std::vector<std::uint8_t> out;
  if (!conn.spare.empty()) {
    out = std::move(conn.spare.back());
    conn.spare.pop_back();
  }
  const auto* head = reinterpret_cast<const std::uint8_t*>(&h);
  out.assign(head, head + wire::HEADER_SIZE);
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

void recycle(Connection& conn, std::vector<std::uint8_t>&& buf) {
  if (conn.spare.size() >= SPARE_BUFFERS || buf.capacity() > SPARE_BUFFER_MAX) return;
  conn.spare.push_back(std::move(buf));
}

void queue_record(Connection& conn, const wire::Header& h, std::span<const std::uint8_t> payload) {
  conn.outq.push_back({encode(conn, h, payload), false});
}

void queue_pcproto(Connection& conn, std::span<const std::uint8_t> ctl) {
  const wire::Header h{wire::MSG, 1, static_cast<std::int32_t>(ctl.size()), -1, 0};
  queue_record(conn, h, ctl);
}

void queue_frame(Connection& conn, std::span<const std::uint8_t> frame) {
  const wire::Header h{wire::MSG, 0, -1, static_cast<std::int32_t>(frame.size()), 0};
  conn.outq.push_back({encode(conn, h, frame), true});
  ++conn.frames_queued;
}

void queue_framed(Connection& conn, const wire::Header& h, std::span<const std::uint8_t> ctl,
                  std::span<const std::uint8_t> frame) {
  conn.outq.push_back({encode(conn, h, ctl, frame), true});
  ++conn.frames_queued;
}

}  // namespace kavd
