#include "streams/stream_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <vector>

namespace streams {

namespace {

// One buffer per thread to receive into: a record is copied out of it only
// when it has to be kept.
std::span<std::uint8_t> receive_buffer() {
  // One byte more than the largest record, so an oversized one shows as such.
  static thread_local std::vector<std::uint8_t> buf(wire::MAX_RECORD + 1);
  return buf;
}

void keep(Stream& s, const wire::Header& h, std::span<const std::uint8_t> payload) {
  switch (h.type) {
    case wire::MSG: {
      const bool high = h.w1 == 1;
      Message& m = (high ? s.hipri : s.ordinary).push_back();
      m.fill(high, h.w2, h.w3, payload);
      if (s.awaiting) s.held_while_awaiting += sizeof(Message) + payload.size();
      break;
    }
    case wire::IOCACK:
    case wire::IOCNAK:
      // An answer nobody waits for (a request that timed out) is dropped.
      if (s.awaiting && !s.answered && h.w1 == s.answer_id) {
        s.answered = true;
        s.answer = h;
        s.answer_data.assign(payload.begin(), payload.end());
      }
      break;
    case wire::HANGUP:
      s.hung = true;
      break;
    default:
      // IOCTL travels only towards the driver; one coming back means nothing.
      break;
  }
}

}  // namespace

void take_waiting(Stream& s) {
  const std::span<std::uint8_t> buf = receive_buffer();
  // A request's wait leaves the rest on the socket once the stream holds
  // its most: the request then takes the driver for broken.
  while (!s.hung && !(s.awaiting && s.held_while_awaiting > MAX_HELD_WHILE_AWAITING)) {
    const ssize_t n = ::recv(s.sock, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      s.hung = true;  // ECONNRESET and the like: the driver is gone
      return;
    }
    if (n == 0) {  // no record is empty: this is the driver closing its end
      s.hung = true;
      return;
    }
    const std::span<const std::uint8_t> pkt(buf.data(), static_cast<std::size_t>(n));
    const auto h = wire::check(pkt);
    if (!h) {
      // A driver that breaks the wire cannot be trusted with what follows.
      s.hung = true;
      return;
    }
    keep(s, *h, pkt.subspan(wire::HEADER_SIZE));
  }
}

bool wait_input(Stream& s, std::unique_lock<std::mutex>& lk, const Deadline& d) {
  for (;;) {
    const int t = remaining_ms(d);
    if (t == 0) return false;
    pollfd p{s.sock, POLLIN, 0};
    lk.unlock();
    const int r = ::poll(&p, 1, t);
    const int e = errno;
    lk.lock();
    if (r > 0) return true;
    if (r == 0) {
      if (expired(d)) return false;
      continue;  // woke a little early
    }
    if (e != EINTR) return true;  // let take_waiting meet the error
  }
}

int send_record(Stream& s, std::unique_lock<std::mutex>& lk, const wire::Header& h,
                std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                bool non_blocking, const Deadline& d) {
  iovec iov[3] = {
      {const_cast<wire::Header*>(&h), wire::HEADER_SIZE},
      {const_cast<std::uint8_t*>(a.data()), a.size()},
      {const_cast<std::uint8_t*>(b.data()), b.size()},
  };
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = 3;
  for (;;) {
    if (s.hung) return ENXIO;
    if (::sendmsg(s.sock, &m, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return 0;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EPIPE || e == ECONNRESET || e == ENOTCONN) {
      s.hung = true;
      return ENXIO;
    }
    if (e != EAGAIN && e != EWOULDBLOCK) return e;
    if (non_blocking) return EAGAIN;
    const int t = remaining_ms(d);
    if (t == 0) return ETIME;
    pollfd p{s.sock, POLLIN | POLLOUT, 0};
    lk.unlock();
    const int r = ::poll(&p, 1, t);
    lk.lock();
    if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) take_waiting(s);
  }
}

int not_stream_error(int fd) { return ::fcntl(fd, F_GETFD) >= 0 ? ENOSTR : EBADF; }

}  // namespace streams
