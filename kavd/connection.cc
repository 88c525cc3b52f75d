#include "kavd/connection.h"

namespace kavd {

namespace wire = streams::wire;

void queue_record(Connection& conn, const wire::Header& h, std::span<const std::uint8_t> payload) {
  conn.outq.push_back(wire::encode(h, payload));
}

void queue_pcproto(Connection& conn, std::span<const std::uint8_t> ctl) {
  const wire::Header h{wire::MSG, 1, static_cast<std::int32_t>(ctl.size()), -1, 0};
  queue_record(conn, h, ctl);
}

}  // namespace kavd
