/// The chaos run's monitor: every few hundred milliseconds it opens a fresh
/// stream on a port the chaos leaves alone and asks for its mode; the card
/// must answer within a second, whatever the chaos does to the other ports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stress {

/// What the monitor saw.
struct MonitorFigures {
  std::uint64_t probes = 0;      ///< questions asked
  std::uint64_t late = 0;        ///< answered, but after the second
  std::uint64_t unanswered = 0;  ///< no answer (or no stream) within the second
  double slowest_ms = 0;         ///< slowest answer
  double median_ms = 0;
  double p99_ms = 0;
  std::vector<std::string> failures;  ///< the first few, with when they came
};

class Monitor {
 public:
  /// Starts asking on node (a port node's path) every period.
  Monitor(std::string node, std::chrono::milliseconds period);
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  /// Stops and returns the figures.
  MonitorFigures stop();
  /// Probes that failed so far.
  std::uint64_t failed() const { return failed_.load(); }

 private:
  void run();
  /// One probe: milliseconds until the answer, or a negative value when
  /// none came within the limit.
  double probe();

  std::string node_;
  std::chrono::milliseconds period_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> failed_{0};
  std::mutex mu_;
  std::vector<double> times_;
  MonitorFigures figures_;
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
};

}  // namespace stress
