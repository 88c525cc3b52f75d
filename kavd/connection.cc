#include "kavd/connection.h"

#include <array>
#include <cstring>

#include "kavd/port.h"
#include "portaccess/dlpi.h"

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
  if (!conn.bound) {
    const wire::Header h{wire::MSG, 0, -1, static_cast<std::int32_t>(frame.size()), 0};
    conn.outq.push_back({encode(conn, h, frame), true});
    ++conn.frames_queued;
    return;
  }
  // The line carries no source address; the destination is this port. Laid
  // out in place: one of these goes with every frame a bound stream gets.
  const dl_unitdata_ind_t ind{DL_UNITDATA_IND, 1, sizeof(dl_unitdata_ind_t), 0, 0, 0};
  std::array<std::uint8_t, sizeof ind + 1> ctl{};
  std::memcpy(ctl.data(), &ind, sizeof ind);
  ctl[sizeof ind] = port_address(*conn.port);
  const wire::Header h{wire::MSG, 0, static_cast<std::int32_t>(ctl.size()), static_cast<std::int32_t>(frame.size()),
                       0};
  conn.outq.push_back({encode(conn, h, ctl, frame), true});
  ++conn.frames_queued;
}

}  // namespace kavd
