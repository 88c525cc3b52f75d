/// One client of the chaos run: it keeps a handful of streams to the card
/// and, step after step, does something random to them or to the card:
/// modes with any rates and flags (refused ones included), frame limits,
/// bursts of frames, attach and bind, malformed records, abrupt closes, and
/// commands on the control socket that change line attachments, set faults
/// and hang ports up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kavd/unique_fd.h"
#include "tests/stress/storm_requests.h"

namespace stress {

/// What every client counts, summed over the run.
struct ChaosCounts {
  std::atomic<std::uint64_t> opened{0};      ///< streams connected
  std::atomic<std::uint64_t> modes{0};       ///< S_IOCSETMODE sent
  std::atomic<std::uint64_t> requests{0};    ///< other requests sent (valid or not)
  std::atomic<std::uint64_t> frames{0};      ///< frames written
  std::atomic<std::uint64_t> malformed{0};   ///< records the card must drop a stream for
  std::atomic<std::uint64_t> closed{0};      ///< streams closed abruptly
  std::atomic<std::uint64_t> ctl{0};         ///< control commands answered
  std::atomic<std::uint64_t> hangups{0};     ///< of those, hang-ups
  std::atomic<std::uint64_t> acks{0};        ///< IOCACK received
  std::atomic<std::uint64_t> naks{0};        ///< IOCNAK received
  std::atomic<std::uint64_t> received{0};    ///< frames and messages received
  std::atomic<std::uint64_t> hung_up{0};     ///< HANGUP records received
};

/// What a client may touch.
struct ChaosSetup {
  std::string devdir;
  std::vector<int> units;    ///< the ports it plays with (never the monitor's)
  int streams = 12;          ///< streams it holds at most
  bool echo = true;          ///< false: never sets CONN_ECHO (the known wedge)
};

class ChaosClient {
 public:
  ChaosClient(const ChaosSetup& setup, ChaosCounts& counts, std::uint64_t seed);
  /// One random step; never blocks for long (every socket is non-blocking,
  /// control commands wait a second at most).
  void step();

 private:
  int random_unit();
  std::int32_t random_rate();
  void open_stream();
  void set_random_mode(int fd);
  void send_burst(int fd);
  void control_command();
  void drain(int fd);
  std::string random_attachment();

  const ChaosSetup& setup_;
  ChaosCounts& counts_;
  Rng rng_;
  std::vector<kavd::UniqueFd> streams_;
  std::int32_t next_id_ = 1;
};

}  // namespace stress
