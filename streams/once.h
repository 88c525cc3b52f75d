/// Runs a piece of set-up once, at the first call that needs it, for the
/// layer's tables and keys. pthread_once wakes possible waiters with a
/// system call even when none waits, and a function-local static brings in
/// the C++ runtime's guards; this costs neither. A thread that meets the
/// set-up under way elsewhere yields until it is done, which happens only
/// when two threads make their first call together.
#pragma once

#include <sched.h>

#include <atomic>

namespace streams {

class Once {
 public:
  constexpr Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  template <typename F>
  void run(F&& set_up) {
    if (state_.load(std::memory_order_acquire) == kDone) return;
    int expected = kNotYet;
    if (state_.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) {
      set_up();
      state_.store(kDone, std::memory_order_release);
      return;
    }
    while (state_.load(std::memory_order_acquire) != kDone) sched_yield();
  }

 private:
  static constexpr int kNotYet = 0, kRunning = 1, kDone = 2;
  std::atomic<int> state_{kNotYet};
};

}  // namespace streams
