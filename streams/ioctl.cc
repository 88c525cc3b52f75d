// ioctl(I_STR): one control request to the driver and its answer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "streams/stream.h"
#include "streams/stream_io.h"

namespace streams {

namespace {

constexpr int kDefaultTimeoutSeconds = 15;

// Bytes the stream holds in messages not yet delivered, each message
// counting its bookkeeping too, so that a flood of empty ones is bounded.
std::size_t held_bytes(const Stream& s) {
  std::size_t n = s.hipri.held_bytes() + s.ordinary.held_bytes();
  if (s.has_partial) n += sizeof(Message) + s.partial.bytes.size();
  return n;
}

// Hangs up a stream whose driver sends without answering, and says why:
// the caller's error alone (ENXIO) would not tell.
void hang_up_flooded(Stream& s) {
  s.hung = true;
  std::fprintf(stderr,
               "stream: the driver sent more than %zu bytes of messages without answering a control "
               "request; the stream is hung up\n",
               MAX_HELD_WHILE_AWAITING);
}

// ic_timout -1 (any negative) waits without limit, 0 the default.
Deadline request_deadline(int ic_timout) {
  if (ic_timout < 0) return std::nullopt;
  const long long seconds = ic_timout == 0 ? kDefaultTimeoutSeconds : ic_timout;
  return deadline_after_ms(seconds * 1000);
}

// Sends the request and waits for its answer; 0 or an errno.
int exchange(Stream& s, Lock& lk, const strioctl& arg) {
  if (s.hung) return ENXIO;
  const auto id = static_cast<std::int32_t>(s.next_id++);
  const Deadline d = request_deadline(arg.ic_timout);
  s.awaiting = true;
  s.held_while_awaiting = held_bytes(s);
  s.answer_id = id;
  s.answered = false;
  const wire::Header h{wire::IOCTL, id, arg.ic_cmd, arg.ic_timout, arg.ic_len};
  const std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(arg.ic_dp),
                                          static_cast<std::size_t>(arg.ic_len));
  // A control request waits even on a non-blocking stream.
  int e = send_record(s, lk, h, out, {}, false, d);
  // The answer cannot have come before the request went: wait for it first.
  while (e == 0 && !s.answered) {
    if (!s.hung && flooded_while_awaiting(s)) hang_up_flooded(s);
    if (s.hung)
      e = ENXIO;
    else if (!take_next(s, lk, d))
      e = ETIME;
  }
  s.awaiting = false;
  return e;
}

}  // namespace

int ioctl(int fd, int request, strioctl* arg) {
  const LayerCall in_layer;
  const auto s = table_find(fd);
  if (!s) {
    errno = not_stream_error(fd);
    return -1;
  }
  if (request != I_STR || arg == nullptr || arg->ic_len < 0) {
    errno = EINVAL;
    return -1;
  }
  if (arg->ic_len > MAX_PART) {
    errno = ERANGE;
    return -1;
  }

  const BasicLock<Mutex> one_at_a_time(s->ioctl_mu);
  Lock lk(s->mu);
  const int e = exchange(*s, lk, *arg);
  if (e != 0) {
    errno = e;
    return -1;
  }
  // Never more than the caller's buffer holds; ic_len tells what the driver
  // returned all the same.
  const auto returned = static_cast<std::int32_t>(s->answer_data.size());
  const std::size_t n = std::min<std::size_t>(s->answer_data.size(), static_cast<std::size_t>(arg->ic_len));
  if (n > 0) std::memcpy(arg->ic_dp, s->answer_data.data(), n);
  if (s->answer.type == wire::IOCACK) {
    arg->ic_len = returned;
    if (s->answer.w2 >= 0) return s->answer.w2;
    // A success that would read as a failure: give it a definite error.
    errno = EPROTO;
    return -1;
  }
  if (returned > 0) arg->ic_len = returned;
  // An error number the host does not have must still read as a failure.
  errno = s->answer.w2 > 0 ? s->answer.w2 : EPROTO;
  return -1;
}

}  // namespace streams
