// ioctl(I_STR): one control request to the driver and its answer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "streams/stream.h"
#include "streams/stream_io.h"

namespace streams {

namespace {

constexpr int kDefaultTimeoutSeconds = 15;

// ic_timout -1 (any negative) waits without limit, 0 the default.
Deadline request_deadline(int ic_timout) {
  if (ic_timout < 0) return std::nullopt;
  const long long seconds = ic_timout == 0 ? kDefaultTimeoutSeconds : ic_timout;
  return deadline_after_ms(seconds * 1000);
}

// Sends the request and waits for its answer; 0 or an errno.
int exchange(Stream& s, std::unique_lock<std::mutex>& lk, const strioctl& arg) {
  take_waiting(s);
  if (s.hung) return ENXIO;
  const std::int32_t id = s.next_id++;
  const Deadline d = request_deadline(arg.ic_timout);
  s.awaiting = true;
  s.answer_id = id;
  s.answered = false;
  const wire::Header h{wire::IOCTL, id, arg.ic_cmd, arg.ic_timout, arg.ic_len};
  const std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(arg.ic_dp),
                                          static_cast<std::size_t>(arg.ic_len));
  // A control request waits even on a non-blocking stream.
  int e = send_record(s, lk, h, out, {}, false, d);
  while (e == 0) {
    take_waiting(s);
    if (s.answered) break;
    if (s.hung)
      e = ENXIO;
    else if (!wait_input(s, lk, d))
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

  std::lock_guard<std::mutex> one_at_a_time(s->ioctl_mu);
  std::unique_lock<std::mutex> lk(s->mu);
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
    return s->answer.w2;
  }
  if (returned > 0) arg->ic_len = returned;
  // An error number the host does not have must still read as a failure.
  errno = s->answer.w2 > 0 ? s->answer.w2 : EPROTO;
  return -1;
}

}  // namespace streams
