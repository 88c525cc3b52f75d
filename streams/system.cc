#include "streams/system.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace streams::sys {

namespace {

// The system's definition of name; a C library without it leaves nothing
// to pass the call to, which no program can run on.
template <typename F>
F next_definition(const char* name) {
  void* const f = ::dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    // Through stdio, which writes with the C library's own write, not the
    // layer's standard name.
    std::fputs("stream layer: the system has no call it stands in front of\n", stderr);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// The definition, found at the first call and kept. Threads that meet the
// first call together all look it up and find the same; an atomic, not a
// function-local static, so that no guard of the C++ runtime comes in.
template <typename F>
F kept_definition(std::atomic<void*>& kept, const char* name) {
  void* f = kept.load(std::memory_order_relaxed);
  if (f == nullptr) {
    f = reinterpret_cast<void*>(next_definition<F>(name));
    kept.store(f, std::memory_order_relaxed);
  }
  return reinterpret_cast<F>(f);
}

using OpenFn = int (*)(const char*, int, ...);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, std::size_t);
using WriteFn = ssize_t (*)(int, const void*, std::size_t);
using PollFn = int (*)(struct pollfd*, nfds_t, int);
using IoctlFn = int (*)(int, unsigned long, ...);

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<OpenFn>(kept, "open");
  return f(path, flags, mode);
}

int open64(const char* path, int flags, mode_t mode) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<OpenFn>(kept, "open64");
  return f(path, flags, mode);
}

int close(int fd) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<CloseFn>(kept, "close");
  return f(fd);
}

ssize_t read(int fd, void* buf, std::size_t n) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<ReadFn>(kept, "read");
  return f(fd, buf, n);
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<WriteFn>(kept, "write");
  return f(fd, buf, n);
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<PollFn>(kept, "poll");
  return f(fds, nfds, timeout);
}

int ioctl(int fd, unsigned int request, void* arg) {
  static std::atomic<void*> kept{nullptr};
  const auto f = kept_definition<IoctlFn>(kept, "ioctl");
  return f(fd, request, arg);
}

}  // namespace streams::sys
