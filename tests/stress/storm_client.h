/// One client of the storm: a non-blocking socket that runs one random
/// round after another against the simulated card (requests with their
/// answers checked, a data-stream writer, an idle stream, a control
/// command) and ends each one as a real client might: cleanly, abruptly
/// with requests or frames outstanding, halfway through a record, or with
/// a record the driver must drop it for.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kavd/unique_fd.h"
#include "tests/stress/storm_requests.h"

namespace stress {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

/// How long a client waits for an answer it is owed (or for the driver to
/// drop a stream it must drop) before it calls the driver wedged.
inline constexpr std::chrono::seconds ANSWER_WAIT{10};

/// What the storm did, and every fault it found.
struct Tally {
  std::uint64_t talks = 0, writers = 0, idles = 0, ctls = 0;  ///< rounds by kind
  std::uint64_t requests = 0;        ///< requests sent that are owed an answer
  std::uint64_t answers = 0;         ///< answers received and found right
  std::uint64_t ignored = 0;         ///< records sent that the driver ignores
  std::uint64_t frames_sent = 0, frames_received = 0;
  std::uint64_t malformed = 0;       ///< malformed records sent
  std::uint64_t drops = 0;           ///< streams the driver dropped for them
  std::uint64_t half_records = 0;    ///< rounds ended halfway through a record
  std::uint64_t abrupt = 0;          ///< rounds closed with answers owed
  std::uint64_t queued_closes = 0;   ///< writers closed with frames not yet taken
  std::uint64_t hangups = 0;         ///< hang-ups received
  std::uint64_t ctl_answers = 0;     ///< control commands answered as expected
  std::uint64_t connect_retries = 0; ///< connections the listener had no room for
  std::vector<std::string> faults;

  /// Records a fault (the first few hundred are kept).
  void fault(std::string what);
  void add(const Tally& o);
};

/// Clients connected right now, and the most there have been at once.
struct Gauge {
  std::atomic<int> live{0};
  std::atomic<int> peak{0};
  void up();
  void down();
};

/// Where the storm plays.
struct StormSetup {
  std::string devdir;
  Ports ports;
};

class Client {
 public:
  Client(const StormSetup& setup, Tally& tally, Gauge& gauge, Rng& rng)
      : setup_(setup), tally_(tally), gauge_(gauge), rng_(rng) {}

  /// Begins a new random round.
  void start(Time now);
  /// The descriptor to poll (-1: none now) and the events wanted.
  int fd() const { return fd_.get(); }
  short events() const;
  /// Handles what poll reported (0 when it reported nothing) and what is
  /// due by now.
  void step(short revents, Time now);
  /// True when the round is over and another may begin.
  bool done() const { return phase_ == Phase::done; }
  /// Ends the round at once, whatever is outstanding.
  void abandon() { finish(); }

 private:
  enum class Kind { talk, writer, idle, ctl };
  enum class Ending { clean, abrupt, half, malformed };
  enum class Phase { connecting, working, dropping, done };

  /// Connects to node; false when it failed (a fault) or must be tried
  /// again (phase connecting).
  bool connect_to(const std::string& node, Time now);
  /// What a round does as soon as its stream is open.
  void connected(Time now);
  void receive(Time now);
  void handle(const std::uint8_t* pkt, std::size_t n, Time now);
  /// Sends queued records; false when the socket has no room.
  bool flush();
  void queue(Bytes pkt) { outq_.push_back(std::move(pkt)); }
  void queue_request(Request r, Time now);
  void step_talk(Time now);
  void step_writer(Time now);
  void step_ctl(short revents, Time now);
  void end_talk(Time now);
  void finish();
  std::string where() const;

  const StormSetup& setup_;
  Tally& tally_;
  Gauge& gauge_;
  Rng& rng_;
  bool counted_ = false;  ///< connected, and counted in gauge_

  Kind kind_ = Kind::talk;
  Phase phase_ = Phase::done;
  kavd::UniqueFd fd_;
  std::string node_;
  int unit_ = 0;  ///< the storm port this round is about
  StreamState st_;
  bool unitdata_ = false;  ///< writer: frames go as DL_UNITDATA_REQ on a bound stream
  bool hung_ = false;
  std::deque<Expect> owed_;
  std::deque<Bytes> outq_;
  std::int32_t next_id_ = 1;
  Time next_action_{};
  Time last_progress_{};  ///< last answer, or the first request then owed
  Time deadline_{};       ///< end of an idle hold or of a writer's patience

  int actions_left_ = 0;  ///< talk: requests still to send
  std::size_t window_ = 1;
  Ending ending_ = Ending::clean;

  int frames_left_ = 0;   ///< writer
  std::size_t frame_len_ = 0;

  std::string ctl_command_;  ///< ctl
  bool ctl_ok_ = true;
  bool ctl_sent_ = false;
  int ctl_style_ = 0;        ///< 0 waits for the answer, 1 leaves at once, 2 sends nothing
};

}  // namespace stress
