/// The storm: many clients at once, spread over a few threads, each
/// thread polling its clients' non-blocking sockets and starting a new
/// random round whenever one ends, until the storm is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/stress/storm_client.h"

namespace stress {

class Storm {
 public:
  /// Starts clients clients on threads threads (clients a multiple of
  /// threads or not: the first threads take the rest); thread i draws from
  /// a generator seeded with seed + i.
  Storm(StormSetup setup, int clients, int threads, std::uint64_t seed);
  /// Stops the storm if stop() was not called.
  ~Storm();
  Storm(const Storm&) = delete;
  Storm& operator=(const Storm&) = delete;

  /// Ends every round at once, whatever it has outstanding, and waits
  /// for the threads. Returns what the storm did.
  Tally stop();
  /// The most clients connected at once so far.
  int peak() const { return gauge_.peak.load(); }

 private:
  void run(int clients, std::uint64_t seed);

  StormSetup setup_;
  std::atomic<bool> stopping_{false};
  Gauge gauge_;
  std::mutex mu_;
  Tally total_;
  std::vector<std::thread> threads_;
};

}  // namespace stress
