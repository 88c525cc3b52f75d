/*
 * Reads the stream table's shared state and sends on the raw socket, bypassing the layer's calls.
 */
#include "tests/streams/thread_probe.h"

#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "streams/stream_table.h"
#include "streams/wire.h"

namespace streamtest {

bool held_by(int fd, long calls, bool receiving) {
  const streams::StreamRef s = streams::table_find(fd);
  if (!s) return false;
  const streams::Lock g(s->mu);
  // The two extra references are the table's and s, so two blocked readers make 4.
  return s.use_count() == calls + 2 && (!receiving || s->receiving);
}

std::size_t fill_socket(int fd) {
  const auto frame = streams::wire::encode({streams::wire::MSG, 0, -1, 512, 0}, std::vector<std::uint8_t>(512, 'f'));
  // Any send error ends the count, a full socket's EAGAIN included.
  std::size_t sent = 0;
  while (::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) ++sent;
  return sent;
}

}  // namespace streamtest
