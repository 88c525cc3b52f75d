#include "streams/stream_table.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace streams {

constinit StreamTable g_streams;

StreamRef Stream::create(int socket, bool non_blocking) {
  void* const room = std::malloc(sizeof(Stream));
  if (room == nullptr) return {};
  Stream* const s = std::construct_at(static_cast<Stream*>(room), socket, non_blocking);
  s->users.store(1, std::memory_order_relaxed);
  return StreamRef(s);
}

Stream::~Stream() {
  if (sock >= 0) ::close(sock);
}

void StreamRef::destroy(Stream* s) {
  // The last hold may be a call's, let go of as it returns: closing the
  // socket must not change the errno the call gives.
  const int e = errno;
  s->~Stream();
  std::free(s);
  errno = e;
}

bool StreamTable::grow(std::size_t n) {
  const std::size_t room = n / 2 < size_ ? 2 * size_ : n;
  if (room > SIZE_MAX / sizeof(StreamRef)) return false;
  auto* const fresh = static_cast<StreamRef*>(std::malloc(room * sizeof(StreamRef)));
  if (fresh == nullptr) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    std::construct_at(fresh + i, std::move(slots_[i]));
    std::destroy_at(slots_ + i);
  }
  for (std::size_t i = size_; i < room; ++i) std::construct_at(fresh + i);
  std::free(slots_);
  slots_ = fresh;
  size_ = room;
  return true;
}

bool StreamTable::add(StreamRef s) {
  if (!s) return false;  // Stream::create found no memory
  StreamRef stale;  // let go of after the lock: the last hold closes a socket
  const BasicLock<ShortMutex> hold(mu_);
  const auto fd = static_cast<std::size_t>(s->sock);
  if (fd >= size_ && !grow(fd + 1)) return false;
  stale = std::exchange(slots_[fd], std::move(s));
  return true;
}

StreamRef StreamTable::remove(int fd) {
  if (fd < 0) return {};
  const BasicLock<ShortMutex> hold(mu_);
  if (static_cast<std::size_t>(fd) >= size_) return {};
  return std::move(slots_[fd]);
}

void table_forget(int fd) {
  StreamRef stale = table_remove(fd);
  if (!stale) return;
  Lock g(stale->mu);
  stale->sock = -1;
  stale->hung = true;
}

}  // namespace streams
