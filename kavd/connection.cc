#include "kavd/connection.h"

namespace kavd {

namespace wire = streams::wire;

void queue_record(Connection& conn, const wire::Header& h, std::span<const std::uint8_t> payload) {
  conn.outq.push_back({wire::encode(h, payload), false});
}

void queue_pcproto(Connection& conn, std::span<const std::uint8_t> ctl) {
  const wire::Header h{wire::MSG, 1, static_cast<std::int32_t>(ctl.size()), -1, 0};
  queue_record(conn, h, ctl);
}

void queue_frame(Connection& conn, std::span<const std::uint8_t> frame) {
  const wire::Header h{wire::MSG, 0, -1, static_cast<std::int32_t>(frame.size()), 0};
  conn.outq.push_back({wire::encode(h, frame), true});
  ++conn.frames_queued;
}

}  // namespace kavd
