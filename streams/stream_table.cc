#include "streams/stream_table.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "streams/once.h"

namespace streams {

namespace {

// Guards the table. Every stream call takes it, to index the table and count
// a reference, and holds it for no longer than that (a program's opens and
// closes, which may grow the table, are rare; nothing is closed under it):
// a waiter spins, yielding, rather than sleeping, and a call pays one atomic
// exchange for it.
class TableLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) ::sched_yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Holds the table's lock for a scope.
class TableHold {
 public:
  explicit TableHold(TableLock& l) : l_(l) { l_.lock(); }
  ~TableHold() { l_.unlock(); }
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;

 private:
  TableLock& l_;
};

struct Table {
  TableLock mu;
  HeapArray<StreamRef> by_fd;
};

// Made at the first use and never destroyed: a tool may exit from a signal
// handler while a call of this layer is under way on another frame of the
// same thread (a static object would be destroyed at exit, under it).
alignas(Table) unsigned char g_table_storage[sizeof(Table)];
Once g_table_made;

Table& table() {
  g_table_made.run([] { ::new (static_cast<void*>(g_table_storage)) Table; });
  return *std::launder(reinterpret_cast<Table*>(g_table_storage));
}

}  // namespace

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

void StreamRef::reset() {
  Stream* const s = std::exchange(s_, nullptr);
  if (s == nullptr || s->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  s->~Stream();
  std::free(s);
}

Message* first_in_line(Stream& s) {
  if (s.has_partial) return &s.partial;
  if (!s.hipri.empty()) return &s.hipri.front();
  if (!s.ordinary.empty()) return &s.ordinary.front();
  return nullptr;
}

void drop_first(Stream& s) {
  if (s.has_partial)
    s.has_partial = false;
  else if (!s.hipri.empty())
    s.hipri.pop_front();
  else if (!s.ordinary.empty())
    s.ordinary.pop_front();
}

bool table_add(StreamRef s) {
  if (!s) return false;  // Stream::create found no memory
  Table& t = table();
  StreamRef stale;  // let go of after the lock: the last hold closes a socket
  const TableHold g(t.mu);
  const auto fd = static_cast<std::size_t>(s->sock);
  if (fd >= t.by_fd.size() && !t.by_fd.resize(fd + 1)) return false;
  stale = std::exchange(t.by_fd[fd], std::move(s));
  return true;
}

StreamRef table_find(int fd) {
  if (fd < 0) return {};
  Table& t = table();
  const TableHold g(t.mu);
  if (static_cast<std::size_t>(fd) >= t.by_fd.size()) return {};
  return t.by_fd[static_cast<std::size_t>(fd)];
}

StreamRef table_remove(int fd) {
  if (fd < 0) return {};
  Table& t = table();
  const TableHold g(t.mu);
  if (static_cast<std::size_t>(fd) >= t.by_fd.size()) return {};
  return std::move(t.by_fd[static_cast<std::size_t>(fd)]);
}

void table_forget(int fd) {
  StreamRef stale = table_remove(fd);
  if (!stale) return;
  Lock g(stale->mu);
  stale->sock = -1;
  stale->hung = true;
}

}  // namespace streams
