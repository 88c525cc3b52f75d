/// One port of the simulated card: its line settings, frame limits and
/// counters, the streams attached to it, and its line: the transmitter with
/// its queue, what is attached to the connector, and the faults it makes.
/// Settings belong to the port, not to a stream, and last as long as the
/// simulator runs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "kavd/faults.h"
#include "kavd/line_attachment.h"
#include "kavd/ring_queue.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace kavd {

struct Connection;

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Frame = std::vector<std::uint8_t>;

inline constexpr std::int32_t DEFAULT_MTU = 1600;
inline constexpr std::int32_t DEFAULT_MRU = 1600;
/// Frame limits S_IOCSETMTU and S_IOCSETMRU accept, inclusive.
inline constexpr std::int32_t MIN_FRAME_LIMIT = 1;
inline constexpr std::int32_t MAX_FRAME_LIMIT = 4096;

/// The transmit queue's high-water mark: frames, and bytes of frame data.
/// A frame is taken while the queue is below both.
inline constexpr std::size_t TXQ_FRAMES = 64;
inline constexpr std::size_t TXQ_BYTES = 65536;
/// Its low-water mark: a writer stopped by a full queue is read again once
/// the queue has drained to this (or cannot drain, having no clock), so
/// that it is read a batch at a time rather than a frame at a time.
inline constexpr std::size_t TXQ_LOW_FRAMES = TXQ_FRAMES * 3 / 4;
inline constexpr std::size_t TXQ_LOW_BYTES = TXQ_BYTES * 3 / 4;
/// Frames waiting to be read on one data stream before arrivals are lost.
inline constexpr std::size_t READQ_FRAMES = 256;
/// Frames a port holds to echo: the one going out and one behind it, as a
/// controller echoes what it receives; a frame arriving beyond them is not
/// echoed and is counted in oerror.
inline constexpr std::size_t ECHO_FRAMES = 2;
/// Work one service pass does for one port at most (a frame through the
/// port's receiver costs one and one per stream it goes to). What is due
/// beyond it could not be kept up with: it is dropped and counted in over,
/// as a receiver that overruns, so that no setting makes a pass endless.
inline constexpr std::size_t PASS_WORK = 4096;
/// A transmitter sending back to back from a deep queue is looked at when
/// half its queue has gone, not after every frame, but no later than this
/// after the frame on the line ends: frames finish in batches, as under a
/// controller's interrupt coalescing. A request on the port, or on the
/// card's control socket, first brings the line up to now.
inline constexpr std::chrono::microseconds TX_COALESCE{4000};
/// Such looks fall on a grid of this period where they can, so that the
/// busy ports are looked at together.
inline constexpr std::chrono::microseconds TX_GRID{2000};
/// A transmitter that holds frames without a clock counts ohung this often.
inline constexpr std::chrono::seconds OHUNG_PERIOD{8};

/// The mode of a port at start: 9600 bit/s, transmit clock from the
/// baud-rate generator, receive clock from the line, nothing else set.
constexpr portaccess::scc_mode default_mode() {
  portaccess::scc_mode m{};
  m.sm_txc = portaccess::CLK_BAUD;
  m.sm_rxc = portaccess::CLK_LINE;
  m.sm_iflags = 0;
  m.sm_config = 0;
  m.sm_baud = 9600;
  m.sm_retval = 0;
  return m;
}

/// A frame waiting to be sent, with the moment it was handed over (a frame
/// never starts before it).
struct QueuedFrame {
  Frame bytes;
  Time queued;
  std::int64_t bits = 0;  ///< its bits on the line (frame_bits)
};

struct Transmitter {
  RingQueue<QueuedFrame> queue;
  std::size_t queued_bytes = 0;
  bool busy = false;     ///< a frame is on the line until end
  Frame frame;           ///< the frame on the line
  Time end{};
  bool underrun = false; ///< the frame on the line will end in an abort
  Time line_free{};      ///< end of the last frame sent
  bool stalled = false;  ///< frames waited for a clock at the last look
  std::optional<Time> hung_check;  ///< next ohung count while stuck
};

/// A received frame that the port echoes back out once it has passed.
struct Echo {
  Time at;
  Frame bytes;
};

/// The mode of an SDLC secondary station (see sdlc_station.h).
enum class SdlcMode : std::uint8_t {
  disconnected,    ///< at start and after DISC: answers DM
  normal_response, ///< set up by SNRM: takes I frames
  frame_rejected,  ///< after a frame it refused: answers FRMR until SNRM or DISC
};

/// Where a station stands with a sequence error: an I frame out of
/// sequence makes a REJ due, the next poll sends it, and an I frame in
/// sequence clears it (one REJ at a time).
enum class SdlcReject : std::uint8_t { none, due, sent };

/// What an SDLC secondary station on the far end remembers.
struct SdlcState {
  SdlcMode mode = SdlcMode::disconnected;
  std::uint8_t vr = 0;  ///< V(R): the N(S) it expects next
  std::uint8_t vs = 0;  ///< V(S): the N(S) of its next I frame
  SdlcReject reject = SdlcReject::none;
  /// While frame_rejected: the FRMR's information field (the refused
  /// control field, V(R) and V(S), the W X Y Z bits).
  std::array<std::uint8_t, 3> frmr{};

  bool operator==(const SdlcState&) const = default;
};

/// What the far end of a port's line holds: a talker's schedule, an SDLC
/// station's state, and the frames on their way back to the port. Started
/// afresh, all but the talker's count, whenever something is plugged in
/// (start_far_end).
struct FarEnd {
  std::optional<Time> talk_next;  ///< talker: when its next frame has arrived
  std::uint32_t talk_seq = 0;     ///< talker: the number of its next frame
  SdlcState sdlc;
  RingQueue<Echo> answers;  ///< frames the far end sends back, by arrival
};

struct Port {
  int unit = 0;
  portaccess::scc_mode mode = default_mode();
  std::int32_t mtu = DEFAULT_MTU;
  std::int32_t mru = DEFAULT_MRU;
  portaccess::port_stats stats{};
  /// Every stream attached to this port (port-node streams and clone
  /// streams attached by DL_ATTACH_REQ); not owned.
  std::set<Connection*> streams;

  LineAttachment line;
  FarEnd far;  ///< what the attachment does on its own (far_end.h)
  FaultSettings faults;
  Transmitter tx;
  RingQueue<Echo> echoes;
  Time echo_free{};  ///< end of the last echo on the line: echoes queue up
  /// Receiver clocked slower than the data: when it had clocked in the last
  /// frame it took.
  Time rx_free{};
  bool cts = false;  ///< modem signals as the attachment drives them
  bool dcd = false;
  std::uint32_t tx_state = 0;  ///< as the trace shows it (TS_OFF)
  std::size_t work = 0;      ///< work done in the current service pass
  /// The line's next event as scheduled; Time::max() when none is.
  Time due = Time::max();
  bool marked = false;  ///< on the card's list of ports to look at again
  /// Records the driver plans to read for this port's transmitter in the
  /// round being planned (zero outside planning).
  std::size_t reads_planned = 0;
  unsigned shard = 0;   ///< the serving thread whose timer drives the line
};

/// Takes what is due in q by now, oldest first, within the pass's work
/// (PASS_WORK); what is due beyond it is dropped, each counted in over.
template <typename Take>
void serve_due(Port& p, RingQueue<Echo>& q, Time now, Take take) {
  while (!q.empty() && q.front().at <= now) {
    if (p.work >= PASS_WORK) {
      ++p.stats.over;
      q.pop_front();
      continue;
    }
    ++p.work;
    Echo e = std::move(q.front());
    q.pop_front();
    take(std::move(e));
  }
}

/// True while the transmit queue is at its high-water mark.
inline bool tx_queue_full(const Port& p) {
  return p.tx.queue.size() >= TXQ_FRAMES || p.tx.queued_bytes >= TXQ_BYTES;
}

/// True when a writer stopped by the full queue may be read again: the
/// queue is at its low-water mark, or it is not draining (no clock).
inline bool tx_queue_resumes(const Port& p) {
  if (tx_queue_full(p)) return false;
  const bool low = p.tx.queue.size() <= TXQ_LOW_FRAMES && p.tx.queued_bytes <= TXQ_LOW_BYTES;
  return low || !p.tx.busy;
}

/// Resets the port as S_IOCZEBRESET does: the default mode marked with
/// CONN_RESET (until the next accepted mode), every counter zero, and the
/// transmitter emptied, its dropped frames (the one on the line included)
/// counted in oerror. The frame limits and the line attachment stay.
void reset_port(Port& p);

/// The 1-byte link address of a port: its unit number's low byte.
constexpr std::uint8_t port_address(const Port& p) { return static_cast<std::uint8_t>(p.unit & 0xff); }

/// True when v is a frame limit S_IOCSETMTU / S_IOCSETMRU accept.
constexpr bool frame_limit_ok(std::int32_t v) {
  return v >= MIN_FRAME_LIMIT && v <= MAX_FRAME_LIMIT;
}

}  // namespace kavd
