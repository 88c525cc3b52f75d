#include "streams/stream_table.h"

#include <unistd.h>

namespace streams {

namespace {

struct Table {
  std::mutex mu;
  std::vector<std::shared_ptr<Stream>> by_fd;
};

// Never destroyed: a tool may exit from a signal handler while a call of
// this layer is under way on another frame of the same thread.
Table& table() {
  static Table* const t = new Table;
  return *t;
}

}  // namespace

Stream::~Stream() {
  if (sock >= 0) ::close(sock);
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

void table_add(std::shared_ptr<Stream> s) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.mu);
  const auto fd = static_cast<std::size_t>(s->sock);
  if (fd >= t.by_fd.size()) t.by_fd.resize(fd + 1);
  t.by_fd[fd] = std::move(s);
}

std::shared_ptr<Stream> table_find(int fd) {
  if (fd < 0) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.mu);
  if (static_cast<std::size_t>(fd) >= t.by_fd.size()) return nullptr;
  return t.by_fd[static_cast<std::size_t>(fd)];
}

std::shared_ptr<Stream> table_remove(int fd) {
  if (fd < 0) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.mu);
  if (static_cast<std::size_t>(fd) >= t.by_fd.size()) return nullptr;
  return std::move(t.by_fd[static_cast<std::size_t>(fd)]);
}

void table_forget(int fd) {
  std::shared_ptr<Stream> stale = table_remove(fd);
  if (!stale) return;
  std::lock_guard<std::mutex> g(stale->mu);
  stale->sock = -1;
  stale->hung = true;
}

}  // namespace streams
