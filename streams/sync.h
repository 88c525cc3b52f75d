/// The layer's locking on the system's threads. std::mutex, std::unique_lock
/// and std::condition_variable report misuse by throwing, which would link
/// the C++ runtime's exception machinery into every program built with the
/// layer and set it up at each start (docs/benchmarks.md, start to finish);
/// these have no failure to report.
///
/// Two kinds of mutex. A stream's state (and the stream table) is held for
/// a few instructions or one system call that does not block, many times a
/// frame: ShortMutex is one atomic exchange to take and a store to give
/// back, and a thread that finds it taken yields until it is free. Whatever
/// is held across a wait (one control request at a time on a stream) is a
/// Mutex, on which a thread sleeps.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#endif

#include <atomic>
#include <chrono>

#include "streams/deadline.h"

namespace streams {

/// True while the process has one thread, which is then the only one that
/// can be in the layer: its locks and reference counts need no atomic
/// read-modify-write, which costs more than the rest of a lock (the C++
/// runtime's shared pointers count the same way). The C library clears the
/// flag before a second thread starts, and never sets it again; a C library
/// without it counts as having threads.
inline bool single_threaded() {
#if __has_include(<sys/single_threaded.h>)
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

/// Adds d to a count that threads share and gives the new value: a plain
/// load and store while the process has one thread.
inline long count_add(std::atomic<long>& n, long d) {
  if (single_threaded()) {
    const long v = n.load(std::memory_order_relaxed) + d;
    n.store(v, std::memory_order_relaxed);
    return v;
  }
  return n.fetch_add(d, std::memory_order_acq_rel) + d;
}

/// A mutex for what is held only briefly and never across a wait.
class ShortMutex {
 public:
  constexpr ShortMutex() = default;
  ShortMutex(const ShortMutex&) = delete;
  ShortMutex& operator=(const ShortMutex&) = delete;

  void lock() {
    if (single_threaded()) {
      held_.store(true, std::memory_order_relaxed);
      return;
    }
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) ::sched_yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

/// A mutex for what is held across a wait: a thread that finds it taken
/// sleeps until it is given back.
class Mutex {
 public:
  Mutex() = default;
  ~Mutex() { pthread_mutex_destroy(&m_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};

/// Holds a mutex of either kind from construction to destruction; a wait
/// may let go of it in between (unlock, then lock again before the lock
/// ends).
template <typename M>
class BasicLock {
 public:
  explicit BasicLock(M& m) : m_(m) { m_.lock(); }
  ~BasicLock() {
    if (owns_) m_.unlock();
  }
  BasicLock(const BasicLock&) = delete;
  BasicLock& operator=(const BasicLock&) = delete;

  void lock() {
    m_.lock();
    owns_ = true;
  }
  void unlock() {
    owns_ = false;
    m_.unlock();
  }

 private:
  M& m_;
  bool owns_ = true;
};

/// The hold on a stream's state that the layer's calls pass around.
using Lock = BasicLock<ShortMutex>;

/// A condition that threads holding a stream's state wait on, on the
/// monotonic clock (the clock of the layer's deadlines). Waiters are
/// counted under that state's lock, so telling a condition nobody waits on
/// costs nothing; the wait itself sleeps on the system's condition, under a
/// mutex of its own that the waiter takes before it lets go of the state,
/// so no notice falls between the two.
class CondVar {
 public:
  CondVar() = default;
  ~CondVar() {
    pthread_cond_destroy(&c_);
    pthread_mutex_destroy(&m_);
  }
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  /// Waits, with the lock's mutex released, until notified (or woken).
  void wait(Lock& lk) { wait_until(lk, nullptr); }
  /// As wait, but gives up at t: false when it woke because t had passed.
  bool wait_until(Lock& lk, Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return wait_until(lk, &ts);
  }
  /// Wakes every waiter; the caller holds the state the waiters wait on.
  void notify_all() {
    if (waiters_ == 0) return;
    pthread_mutex_lock(&m_);
    ++notices_;
    pthread_cond_broadcast(&c_);
    pthread_mutex_unlock(&m_);
  }

 private:
  // True when notified, false when the time ran out first.
  bool wait_until(Lock& lk, const timespec* t) {
    ++waiters_;
    pthread_mutex_lock(&m_);
    const unsigned seen = notices_;
    lk.unlock();
    bool notified = true;
    while (notices_ == seen) {
      if (t == nullptr) {
        pthread_cond_wait(&c_, &m_);
      } else if (pthread_cond_clockwait(&c_, &m_, CLOCK_MONOTONIC, t) != 0) {
        notified = notices_ != seen;
        break;
      }
    }
    pthread_mutex_unlock(&m_);
    lk.lock();
    --waiters_;
    return notified;
  }

  pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c_ = PTHREAD_COND_INITIALIZER;
  unsigned notices_ = 0;  ///< under m_: how many notices there have been
  int waiters_ = 0;       ///< under the waiters' state lock
};

}  // namespace streams
