/// What the stream layer's tests of several threads share: looking at who
/// holds a stream, waiting for an event with a bound, and the outcome of a
/// call under way on another thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <thread>

#include "streams/stream.h"

namespace streamtest {

/// A generous bound for an event that comes at once on an idle machine.
inline constexpr std::chrono::seconds kBound{10};

/// True once cond() holds, asked every millisecond until kBound has passed.
template <typename F>
bool eventually(F cond) {
  const auto give_up = std::chrono::steady_clock::now() + kBound;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// True once the call behind f has ended.
template <typename T>
bool ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

/// True when fd's stream is held by `calls` calls under way (besides the
/// table and this look) and, when `receiving`, one of them is in a
/// blocking receive on its socket.
bool held_by(int fd, long calls, bool receiving);

/// Sends frames on the stream's own socket, past the layer, until it takes
/// no more (the driver reading none): a write on the stream then waits for
/// room. How many went.
std::size_t fill_socket(int fd);

/// The result of a call under way on another thread. One still waiting
/// after kBound fails the test (at the caller's file and line) and is ended
/// by unstick() (closing its stream, which ends every wait on it as a
/// hang-up).
template <typename T, typename F>
T outcome(std::future<T>& f, F unstick, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (f.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE_AT(file, line) << "the call was still waiting after " << kBound.count() << " s";
    unstick();
  }
  return f.get();
}

/// As above, ended by closing the stream fd (which then reads -1).
template <typename T>
T outcome(std::future<T>& f, int& fd, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  return outcome(
      f,
      [&fd] {
        streams::close(fd);
        fd = -1;
      },
      file, line);
}

}  // namespace streamtest
