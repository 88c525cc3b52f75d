/// The simulated driver's event loops: per serving thread (shard) one epoll
/// instance serving its node listeners, its streams and the one timer that
/// drives its ports' lines, with non-blocking sockets throughout. Each
/// socket is registered once, edge-triggered; the loop keeps each stream's
/// readiness itself, takes a stream's records a batch at a time and sends
/// what is queued for it with one call per pass.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kavd/connection.h"
#include "kavd/device_node.h"
#include "kavd/hardware.h"
#include "kavd/simulator.h"
#include "kavd/unique_fd.h"

namespace kavd {

/// Records taken or sent with one system call.
inline constexpr unsigned IO_BATCH = 32;
/// Receive slots of one shard: the records of every stream read in one
/// stretch without the card lock.
inline constexpr unsigned RX_SLOTS = 4 * IO_BATCH;

class Driver;

/// One serving thread: its own epoll instance, wake-ups and timer, the
/// nodes of its cards' ports (shard 0 also the clone node and the control
/// socket) and the streams accepted on them. The card's state is shared
/// and guarded by the driver's card lock, which a shard holds for a pass
/// except while it waits for events and while it moves records through its
/// sockets: one stretch for the reads of all the pass's streams (or a few,
/// when they have more), one for their sends.
class Shard {
 public:
  Shard(Driver& card, unsigned index);
  ~Shard();
  Shard(const Shard&) = delete;
  Shard& operator=(const Shard&) = delete;

  /// Serves until stop().
  void run();
  /// Async-signal-safe: one write to the stop pipe.
  void stop();
  /// Wakes the shard to see to its streams and timer; the card lock held.
  void poke();

  struct Listener {
    DeviceNode node;
    Port* port;  ///< nullptr for the clone node
  };
  void add_listener(Listener l);
  void set_control_node(std::unique_ptr<DeviceNode> node);

 private:
  /// The event loop; returns with the card lock let go, and may throw
  /// holding it.
  void serve_passes();
  /// Accepts what waits on a listener; false when the descriptors ran out.
  bool accept_all(const Listener& l);
  /// Notes an epoll event of stream c.
  void note_event(Connection& c, std::uint32_t events);
  /// A stream being read in this pass, and its part of the round.
  struct Reader {
    Connection* conn;  ///< nullptr once dropped
    std::size_t taken = 0;  ///< records taken this pass
    std::size_t first = 0, want = 0;  ///< its receive slots this round
    int got = 0, error = 0;
    /// Reads to the room in its port's transmit queue: the record behind
    /// is looked at (MSG_PEEK) in the same stretch.
    bool fills = false;
    bool peek = false;  ///< this round only looks at the next record
    bool held_only = false;  ///< this round handles the records held on it
    /// The next record was seen not to be a frame stopped by a full queue.
    bool head_ok = false;
    ssize_t head_len = 0;
    int head_error = 0;
    std::uint8_t head[streams::wire::HEADER_SIZE + sizeof(std::uint32_t)] = {};
  };
  /// Reads the streams of work_ as far as each may be read this pass, in
  /// rounds: the reads are planned under the card lock, made in one
  /// stretch without it, then handled under it.
  void read_all();
  /// Plans a round of reads into the shard's slots; false when no stream
  /// is left to read.
  bool plan_reads();
  /// Handles what a round took for r; false when the stream was dropped.
  bool take_round(Reader& r);
  /// Looks at what the peek for r found: a frame the full queue stops
  /// holds the stream back.
  void judge_head(Reader& r);
  /// Handles one record; false when the stream must be dropped for it.
  bool handle_record(Connection& c, std::span<const std::uint8_t> pkt);
  /// Records held on c from an earlier batch, handled while there is room;
  /// false when the stream was dropped.
  bool handle_held(Connection& c);
  /// Sends the first batch queued on each stream of work_, with one
  /// stretch without the card lock for them all; a stream whose peer is
  /// gone is marked send_failed.
  void send_all();
  /// Sends what the socket takes; false when the peer is gone.
  bool flush(Connection& c);
  /// The stream's requests may be read: its answers are few enough and it
  /// does not wait for room in its port's transmit queue.
  static bool may_read(const Connection& c);
  void drop(Connection& c);
  /// Watches c's socket for room to send too, or no longer.
  void watch_stream(Connection& c, bool out);
  /// A send found c's socket full: it is sent to again once it has room.
  void blocked_send(Connection& c);
  /// Reads no more from c until its port's transmit queue has room.
  void hold_back(Connection& c);
  /// Takes c off the list of streams held back.
  void unhold(Connection& c);
  /// Lets the streams held back on this shard's list be read again where
  /// their queue has drained to its low-water mark.
  void release_writers();
  /// Sets the shard's timer for its next line event.
  void set_timer(std::optional<Time> at);
  /// Moves the lines on, sends what the streams have queued, sets the
  /// timers for the next line events and wakes the shards given work.
  void after_events();
  void accept_control();
  void serve_control(int fd);
  void watch(int fd, std::uint32_t events);
  /// Stops or resumes watching the listeners (out of descriptors).
  void pause_listeners();
  void resume_listeners();
  /// Brings every line up to now (before a request that may read any).
  void catch_up_all();
  /// Moves the streams to see to into work_, clearing their flags.
  void take_touched();
  /// Lets go of the card lock around a system call that moves records,
  /// when other shards may want it meanwhile.
  void release();
  void reacquire();

  Driver& card_;
  Hardware& hw_;
  const unsigned index_;
  std::unique_lock<std::mutex> held_;  ///< the card lock, while serving
  std::vector<Listener> listeners_;
  std::unique_ptr<DeviceNode> ctl_node_;  ///< shard 0 only
  struct CtlConn {
    UniqueFd fd;
    bool allowed;  ///< the peer may give commands
  };
  std::map<int, CtlConn> ctl_conns_;
  std::map<int, std::unique_ptr<Connection>> conns_;
  /// Out of descriptors: the listeners are not watched until a stream
  /// closes or this moment passes.
  std::optional<Time> listeners_back_;
  UniqueFd epoll_;
  UniqueFd stop_rd_, stop_wr_;
  UniqueFd poke_;  ///< an eventfd other shards write to
  bool poked_ = false;  ///< a poke is pending (card lock)
  /// Waiting for events with nothing left to do (card lock): only then
  /// need the shard be poked, since a serving one looks at its lists
  /// before it next waits.
  bool asleep_ = false;
  UniqueFd timer_;
  std::optional<Time> timer_at_;  ///< what the timer is set to (card lock)
  /// The streams being seen to in this part of a pass.
  std::vector<Connection*> work_;
  /// Receive slots of one round: a record of the largest size each, left
  /// uninitialised so that only the pages records land in become resident.
  std::unique_ptr<std::uint8_t[]> rxbuf_;
  std::vector<iovec> rx_iov_;
  std::vector<mmsghdr> rx_msgs_;
  std::vector<Reader> readers_;
  std::vector<Reader*> round_;  ///< the readers of this round
  /// Send headers of one send_all, and the stream each run of them is for.
  std::vector<iovec> tx_iov_;
  std::vector<mmsghdr> tx_msgs_;
  struct PendingSend {
    Connection* conn;
    std::size_t first, count;
    int sent, error;
  };
  std::vector<PendingSend> tx_pending_;
};

/// The card and its serving threads.
class Driver {
 public:
  /// Checks the options and directory, then creates the nodes; throws
  /// std::runtime_error as Simulator's constructor documents.
  explicit Driver(const Options& opts);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  /// Serves until stop(), shard 0 on the calling thread and the others on
  /// threads of their own; a stop() that came before run() ends it at once.
  void run();
  /// Async-signal-safe: one write to each shard's stop pipe.
  void stop();

 private:
  friend class Shard;

  Hardware hw_;
  /// The card lock: guards hw_, every stream's state and the members
  /// below it.
  std::mutex lock_;
  std::unique_ptr<DeviceDir> devdir_;  ///< locked until the nodes are gone
  uid_t owner_ = 0;  ///< owner of the device directory
  /// Streams per client process, against the per-client cap.
  std::map<pid_t, std::size_t> per_client_;
  std::size_t client_cap_ = 0;
  /// Per shard: streams held back by a full transmit queue of one of its
  /// ports (their tx_blocked set; held_in names the list), each once; the
  /// driver alone holds and releases them.
  std::vector<std::vector<Connection*>> held_back_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kavd
