/// The layer's locking on the system's threads: a mutex, the lock that holds
/// one for a scope and may let go of it while the thread waits, and a
/// condition to wait on with or without a deadline. std::mutex,
/// std::unique_lock and std::condition_variable report misuse by throwing,
/// which would link the C++ runtime's exception machinery into every program
/// built with the layer and set it up at each start (docs/benchmarks.md,
/// start to finish). A default mutex or condition used as here (locked by
/// the thread that unlocks it, never locked twice by one thread) has no
/// failure to report.
#pragma once

#include <pthread.h>
#include <time.h>

#include <chrono>

#include "streams/deadline.h"

namespace streams {

class Mutex {
 public:
  Mutex() = default;
  ~Mutex() { pthread_mutex_destroy(&m_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }
  pthread_mutex_t* native() { return &m_; }

 private:
  pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};

/// Holds a mutex from construction to destruction; a wait may let go of it
/// in between (unlock, then lock again before the lock ends).
class Lock {
 public:
  explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
  ~Lock() {
    if (owns_) m_.unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() {
    m_.lock();
    owns_ = true;
  }
  void unlock() {
    owns_ = false;
    m_.unlock();
  }
  Mutex& mutex() const { return m_; }

 private:
  Mutex& m_;
  bool owns_ = true;
};

/// A condition on the monotonic clock, the clock of the layer's deadlines.
class CondVar {
 public:
  CondVar() = default;
  ~CondVar() { pthread_cond_destroy(&c_); }
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  /// Waits, with the lock's mutex released, until notified (or woken).
  void wait(Lock& lk) { pthread_cond_wait(&c_, lk.mutex().native()); }
  /// As wait, but gives up at t: false when it woke because t had passed.
  bool wait_until(Lock& lk, Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return pthread_cond_clockwait(&c_, lk.mutex().native(), CLOCK_MONOTONIC, &ts) == 0;
  }
  void notify_all() { pthread_cond_broadcast(&c_); }

 private:
  pthread_cond_t c_ = PTHREAD_COND_INITIALIZER;
};

}  // namespace streams
