// putmsg: one STREAMS message to the driver as one MSG record.
#include <cerrno>
#include <cstdint>
#include <span>

#include "streams/stream.h"
#include "streams/stream_io.h"

namespace streams {

namespace {

// A described part as the wire carries it: its length (-1 when the part is
// left out) and its bytes.
struct Part {
  std::int32_t len = -1;
  std::span<const std::uint8_t> bytes;
};

// Reads a part descriptor; false (errno set) for a length the wire cannot
// carry.
bool take_part(const strbuf* sb, Part& out) {
  if (sb == nullptr || sb->len == -1) return true;
  if (sb->len < -1 || sb->len > MAX_PART) {
    errno = ERANGE;
    return false;
  }
  out.len = sb->len;
  out.bytes = {reinterpret_cast<const std::uint8_t*>(sb->buf), static_cast<std::size_t>(sb->len)};
  return true;
}

}  // namespace

int putmsg(int fd, const strbuf* ctlptr, const strbuf* dataptr, int flags) {
  const LayerCall in_layer;
  const auto s = table_find(fd);
  if (!s) {
    errno = not_stream_error(fd);
    return -1;
  }
  Part ctl, data;
  if (flags != 0 && flags != RS_HIPRI) {
    errno = EINVAL;
    return -1;
  }
  if (!take_part(ctlptr, ctl) || !take_part(dataptr, data)) return -1;
  if (flags == RS_HIPRI && ctl.len < 0) {
    errno = EINVAL;
    return -1;
  }
  if (ctl.len < 0 && data.len < 0) return 0;  // nothing to send

  // As for write, a hang-up still on the socket is not looked for first.
  Lock lk(s->mu);
  const wire::Header h{wire::MSG, flags == RS_HIPRI ? 1 : 0, ctl.len, data.len, 0};
  const int e = send_record(*s, lk, h, ctl.bytes, data.bytes, s->nonblock, std::nullopt);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return 0;
}

}  // namespace streams
