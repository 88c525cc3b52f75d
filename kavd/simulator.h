/// The simulated card: a user-space driver that serves the transport's device
/// nodes (the clone node "kav" and one node per port) and its control socket
/// from one epoll loop per serving thread, and moves frames on the ports'
/// lines in real time.
/// The program kavd is a thin main around this; tests run it in-process.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kavd/card_list.h"
#include "kavd/line_attachment.h"

namespace kavd {

/// Serving threads the card starts at most when none are asked for.
inline constexpr unsigned MAX_DEFAULT_THREADS = 8;
/// Serving threads --threads accepts at most.
inline constexpr unsigned MAX_THREADS = 64;

struct Options {
  std::string devdir = "/dev";   ///< where the nodes are created
  std::vector<int> cards = {0};  ///< first unit number of each card
  bool unlimited = false;        ///< lines carry frames in no time
  /// Line attachments at start, as --line reads them (ports not named have
  /// none).
  std::vector<LineSetting> lines = {};
  /// Serving threads, each a shard of the cards; 0 for one per processor
  /// the process may run on, up to MAX_DEFAULT_THREADS. Never more than
  /// there are cards.
  unsigned threads = 0;
};

/// The shards a card of these options is served by.
unsigned shard_count(const Options& opts);

class Driver;

class Simulator {
 public:
  /// Creates the device nodes. Throws std::runtime_error with a message fit
  /// for an administrator when the directory cannot be used (missing, not
  /// writable, nodes of a running simulator already there) or the options
  /// are invalid (a unit at or above MAX_UNIT, cards overlapping, a line
  /// attachment for a missing port).
  explicit Simulator(const Options& opts);
  /// Removes the nodes.
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  /// Serves until stop() is called (from any thread or a signal handler).
  void run();
  /// Asks run() to return; async-signal-safe.
  void stop();

 private:
  std::unique_ptr<Driver> driver_;
};

/// A simulator serving on its own thread for the object's lifetime (tests).
class BackgroundSimulator {
 public:
  explicit BackgroundSimulator(const Options& opts);
  ~BackgroundSimulator();
  BackgroundSimulator(const BackgroundSimulator&) = delete;
  BackgroundSimulator& operator=(const BackgroundSimulator&) = delete;
  Simulator& simulator() { return sim_; }

 private:
  Simulator sim_;
  std::thread thread_;
};

}  // namespace kavd
