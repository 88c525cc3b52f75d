/// One stream of the simulated driver: a connection accepted on one of its
/// nodes, what the stream is attached to, and the records waiting to go out.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "kavd/unique_fd.h"
#include "streams/wire.h"

namespace kavd {

struct Port;

enum class Attachment {
  none,   ///< a clone stream before DL_ATTACH_REQ, or after DL_DETACH_REQ
  port,   ///< attached to one port (port member)
  trace,  ///< attached to the card-wide trace
};

struct Connection {
  UniqueFd fd;
  Attachment att = Attachment::none;
  Port* port = nullptr;  ///< the port when att is Attachment::port
  /// Encoded records not yet taken by the socket, oldest first.
  std::deque<std::vector<std::uint8_t>> outq;
};

/// Queues one record for conn.
void queue_record(Connection& conn, const streams::wire::Header& h,
                  std::span<const std::uint8_t> payload = {});
/// Queues a high-priority MSG whose control part is ctl and has no data.
void queue_pcproto(Connection& conn, std::span<const std::uint8_t> ctl);

}  // namespace kavd
