// read and write on streams: one frame per call.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "streams/stream.h"
#include "streams/stream_io.h"

namespace streams {

ssize_t read(int fd, void* buf, std::size_t n) {
  const LayerCall in_layer;
  const auto s = table_find(fd);
  if (!s) return ::read(fd, buf, n);
  Lock lk(s->mu);
  bool looked = false;
  for (;;) {
    look_behind(*s, looked);
    if (Message* m = first_in_line(*s)) {
      if (m->hipri || m->has_ctl) {
        errno = EBADMSG;  // it stays for getmsg
        return -1;
      }
      const std::size_t k = m->has_data ? std::min<std::size_t>(n, m->data_left()) : 0;
      if (k > 0) std::memcpy(buf, m->bytes.data() + m->data_pos, k);
      drop_first(*s);  // one read, one frame: the rest of it is gone
      return static_cast<ssize_t>(k);
    }
    if (s->hung) return 0;
    if (const int e = take_more(*s, lk, looked); e != 0) {
      errno = e;
      return -1;
    }
  }
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  const LayerCall in_layer;
  const auto s = table_find(fd);
  if (!s) return ::write(fd, buf, n);
  if (n > static_cast<std::size_t>(MAX_PART)) {
    errno = ERANGE;
    return -1;
  }
  // The socket is not looked at first: a hang-up still on it is seen by the
  // next call that takes from it, and the write after that fails.
  Lock lk(s->mu);
  const auto len = static_cast<std::int32_t>(n);
  const wire::Header h{wire::MSG, 0, -1, len, 0};
  const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(buf), n);
  const int e = send_record(*s, lk, h, {}, data, s->nonblock, std::nullopt);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return len;
}

}  // namespace streams
