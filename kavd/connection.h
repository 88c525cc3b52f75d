/// One stream of the simulated driver: a connection accepted on one of its
/// nodes, what the stream is attached to, and the records waiting to go out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <vector>

#include "kavd/ring_queue.h"
#include "kavd/unique_fd.h"
#include "streams/wire.h"

namespace kavd {

struct Port;

enum class Attachment {
  none,   ///< a clone stream before DL_ATTACH_REQ, or after DL_DETACH_REQ
  port,   ///< attached to one port (port member)
  trace,  ///< attached to the card-wide trace
};

/// One encoded record on its way out; frames count against the stream's
/// read queue, answers against its reply limit.
struct Outgoing {
  std::vector<std::uint8_t> pkt;
  bool frame = false;
};

struct Connection {
  UniqueFd fd;
  Attachment att = Attachment::none;
  Port* port = nullptr;  ///< the port when att is Attachment::port
  /// Opened on the port's own node: the stream receives the port's frames.
  bool data = false;
  /// DLPI bound (DL_IDLE, attached to a port): sends with DL_UNITDATA_REQ and
  /// receives the port's frames as DL_UNITDATA_IND.
  bool bound = false;
  /// Its next record is a frame and the port's transmit queue is full: the
  /// driver reads nothing more from it until the queue has drained to its
  /// low-water mark. Set and cleared by the driver alone, which keeps the
  /// list of such streams per shard: that of the port's shard (held_in),
  /// whose thread sees the queue drain.
  bool tx_blocked = false;
  unsigned held_in = 0;
  /// Hung up: it gets nothing more and what it sends is ignored.
  bool hung = false;
  /// Encoded records not yet taken by the socket, oldest first.
  RingQueue<Outgoing> outq;
  std::size_t frames_queued = 0;  ///< the frames among them
  /// Buffers of records the socket has taken, kept for the next ones so
  /// that a record on its way out costs no allocation.
  std::vector<std::vector<std::uint8_t>> spare;
  /// Records taken from the socket that could not be handled yet: frames
  /// behind a transmit queue that filled within one batch, oldest first.
  RingQueue<std::vector<std::uint8_t>> held;

  // Readiness as the event loop has seen it: the socket is registered once
  // and reports edges, and the loop keeps track.
  bool readable = false;   ///< records may wait in the socket
  bool writable = true;    ///< the socket took the last record given it
  bool watching_out = false;  ///< its socket is watched for room to send
  bool peer_gone = false;  ///< the peer closed or the socket failed
  bool touched = false;    ///< on the card's list of streams to see to
  bool send_failed = false;  ///< a send found the peer gone
  pid_t client = 0;        ///< the peer process, for the per-client cap
  unsigned shard = 0;      ///< the serving thread that owns the socket
};

/// Largest buffer a stream keeps for reuse: one frame of the largest MTU
/// with its record header and DLPI control part.
inline constexpr std::size_t SPARE_BUFFER_MAX = 4096 + 128;
/// Buffers a stream keeps for reuse.
inline constexpr std::size_t SPARE_BUFFERS = 64;

/// Gives a record's buffer back to conn for its next records.
void recycle(Connection& conn, std::vector<std::uint8_t>&& buf);

/// Queues one record for conn.
void queue_record(Connection& conn, const streams::wire::Header& h,
                  std::span<const std::uint8_t> payload = {});
/// Queues a high-priority MSG whose control part is ctl and has no data.
void queue_pcproto(Connection& conn, std::span<const std::uint8_t> ctl);
/// Queues a frame the port received, as the stream reads it: an ordinary
/// MSG with only a data part, or on a DLPI-bound stream a DL_UNITDATA_IND
/// whose data part is the frame. It counts against the read queue.
void queue_frame(Connection& conn, std::span<const std::uint8_t> frame);
/// Answers and hang-ups queued and not yet sent.
inline std::size_t replies_queued(const Connection& conn) { return conn.outq.size() - conn.frames_queued; }

}  // namespace kavd
