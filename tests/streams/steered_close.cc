#include "tests/streams/steered_close.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

thread_local bool t_fail_close = false;
thread_local bool t_hold_shutdowns = false;
thread_local std::vector<std::pair<int, int>> t_held;  // descriptor, how

}  // namespace

// The linker sends the program's calls of close and shutdown here; the real
// ones stay reachable as __real_close and __real_shutdown.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names
extern "C" int __real_close(int fd);
extern "C" int __real_shutdown(int fd, int how);

extern "C" int __wrap_close(int fd) {
  const int r = __real_close(fd);
  if (!std::exchange(t_fail_close, false) || r != 0) return r;
  errno = EIO;
  return -1;
}

extern "C" int __wrap_shutdown(int fd, int how) {
  if (!t_hold_shutdowns) return __real_shutdown(fd, how);
  t_held.emplace_back(fd, how);
  return 0;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace streamtest {

void fail_next_close() { t_fail_close = true; }

bool close_failure_pending() { return t_fail_close; }

void hold_shutdowns() { t_hold_shutdowns = true; }

int make_held_shutdowns() {
  t_hold_shutdowns = false;
  const auto held = std::exchange(t_held, {});
  for (const auto& [fd, how] : held) __real_shutdown(fd, how);
  return static_cast<int>(held.size());
}

}  // namespace streamtest
