#include "streams/stream_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "streams/system.h"
#include "streams/thread_end.h"

namespace streams {

namespace {

// Where one receive lands: room for a batch of records, each in a slot one
// byte larger than the largest record (so an oversized one shows as such).
// The bytes are never initialised: only the pages records land on are ever
// touched, so a short exchange costs a page or two, not the whole area.
// Records are copied out of it into the queues.
struct ReceiveArea {
  static constexpr unsigned kBatch = 16;
  static constexpr std::size_t kSlot = wire::MAX_RECORD + 1;
  static constexpr std::size_t kBytes = kBatch * kSlot;

  void attach(std::uint8_t* storage) {
    bytes = storage;
    for (unsigned i = 0; i < kBatch; ++i) {
      iov[i] = {bytes + i * kSlot, kSlot};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
  }

  std::span<const std::uint8_t> record(unsigned i) const { return {bytes + i * kSlot, msgs[i].msg_len}; }

  std::uint8_t* bytes = nullptr;  ///< null until the thread's first receive
  std::array<iovec, kBatch> iov{};
  std::array<mmsghdr, kBatch> msgs{};
};

// One area per thread. The first thread to receive (a tool's only one) gets
// storage in the program's zero-page segment, which costs no system call to
// map or unmap; any other thread's comes from the heap and goes with it.
// The thread's record is constant-initialised, so no thread-start or
// thread-exit machinery of the C++ runtime comes in. The storage goes in
// the large zero-page section, which follows all the program's other
// zeroed variables: they then share the pages written first instead of
// each start faulting in a page past these 2 MiB for them.
[[gnu::section(".lbss")]] alignas(64) std::uint8_t g_first_area[ReceiveArea::kBytes];
std::atomic<bool> g_first_area_taken{false};
thread_local ReceiveArea t_area;

// At a thread's end: its storage goes back.
void let_go_of_area(void* storage) {
  if (storage == g_first_area)
    g_first_area_taken.store(false);
  else
    std::free(storage);
}

// A thread's first receive: its area gets storage.
[[gnu::noinline]] ReceiveArea* first_receive_area() {
  std::uint8_t* storage = nullptr;
  if (!g_first_area_taken.exchange(true)) {
    storage = g_first_area;
  } else {
    storage = static_cast<std::uint8_t*>(std::malloc(ReceiveArea::kBytes));
    if (storage == nullptr) return nullptr;
  }
  if (!at_thread_end(let_go_of_area, storage)) {
    let_go_of_area(storage);
    return nullptr;
  }
  t_area.attach(storage);
  return &t_area;
}

// The calling thread's area; null when memory for it is short.
ReceiveArea* receive_area() { return t_area.bytes != nullptr ? &t_area : first_receive_area(); }

// The layer cannot keep what the driver sent (no memory for it): nothing
// after it could be delivered in order, so the stream is hung up, and the
// reason told, as the caller's error alone (ENXIO, or an end of file) would
// not tell it.
void hang_up_out_of_memory(Stream& s) {
  if (s.hung) return;
  s.hung = true;
  std::fputs("stream: out of memory for what the driver sent; the stream is hung up\n", stderr);
}

void keep(Stream& s, const wire::Header& h, std::span<const std::uint8_t> payload) {
  switch (h.type) {
    case wire::MSG: {
      const bool high = h.w1 == 1;
      MessageQueue& q = high ? s.hipri : s.ordinary;
      Message* const m = q.push_back();
      if (m == nullptr) {
        hang_up_out_of_memory(s);
        break;
      }
      if (!m->fill(high, h.w2, h.w3, payload)) {
        q.drop_back();
        hang_up_out_of_memory(s);
        break;
      }
      if (s.awaiting) s.held_while_awaiting += sizeof(Message) + payload.size();
      break;
    }
    case wire::IOCACK:
    case wire::IOCNAK:
      // An answer nobody waits for (a request that timed out) is dropped.
      if (s.awaiting && !s.answered && h.w1 == s.answer_id) {
        if (!s.answer_data.assign(payload)) {
          hang_up_out_of_memory(s);
          break;
        }
        s.answered = true;
        s.answer = h;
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

// Files one received packet; false when it hung the stream up.
bool file(Stream& s, std::span<const std::uint8_t> pkt) {
  if (pkt.empty()) {  // no record is empty: this is the driver closing its end
    s.hung = true;
    return false;
  }
  const auto h = wire::check(pkt);
  if (!h) {
    // A driver that breaks the wire cannot be trusted with what follows.
    s.hung = true;
    return false;
  }
  keep(s, *h, pkt.subspan(wire::HEADER_SIZE));
  return !s.hung;
}

// What a failed receive means: nothing yet (false), or the driver is gone.
void receive_failed(Stream& s, int e) {
  if (e != EINTR && e != EAGAIN && e != EWOULDBLOCK) s.hung = true;  // ECONNRESET and the like
}

// Files what one batch receive of n records gave (n below 0: it failed
// with error e). True when the batch came back full, so more may wait.
bool absorb(Stream& s, const ReceiveArea& area, int n, int e) {
  if (n < 0) {
    receive_failed(s, e);
    return false;
  }
  for (int i = 0; i < n; ++i)
    if (!file(s, area.record(static_cast<unsigned>(i)))) return false;
  return n == static_cast<int>(ReceiveArea::kBatch);
}

// One record into the area's first slot and filed; true when one came.
// A single receive is the cheapest look at a socket that is mostly empty.
bool receive_one(Stream& s, ReceiveArea& area, int flags) {
  ssize_t n;
  do {
    n = ::recv(s.sock, area.bytes, ReceiveArea::kSlot, flags);
  } while (n < 0 && errno == EINTR && (flags & MSG_DONTWAIT) == 0);
  if (n < 0) {
    receive_failed(s, errno);
    return false;
  }
  return file(s, {area.bytes, static_cast<std::size_t>(n)});
}

// Blocks in poll(2), with the mutex released, until the socket has something
// to give: true; or the deadline passes: false.
bool wait_input(Stream& s, Lock& lk, const Deadline& d) {
  for (;;) {
    const int t = remaining_ms(d);
    if (t == 0) return false;
    pollfd p{s.sock, POLLIN, 0};
    lk.unlock();
    const int r = sys::poll(&p, 1, t);
    const int e = errno;
    lk.lock();
    if (r > 0) return true;
    if (r == 0) {
      if (expired(d)) return false;
      continue;  // woke a little early
    }
    if (e != EINTR) return true;  // let the receive meet the error
  }
}

}  // namespace

void receive_waiting(Stream& s, short want, bool readable) {
  ReceiveArea* const held = receive_area();
  if (held == nullptr) {
    hang_up_out_of_memory(s);
    return;
  }
  ReceiveArea& area = *held;
  if (!readable && !receive_one(s, area, MSG_DONTWAIT)) return;
  // Something came, or the system has seen it waiting: the rest, if it
  // must be had, a batch at a time.
  // A request's wait leaves the rest on the socket once the stream holds
  // its most: the request then takes the driver for broken.
  bool full = true;
  while (full && !s.hung && !queues_answer(s, want) && !flooded_while_awaiting(s)) {
    const int n = ::recvmmsg(s.sock, area.msgs.data(), ReceiveArea::kBatch, MSG_DONTWAIT, nullptr);
    full = absorb(s, area, n, errno);
  }
}

bool take_next(Stream& s, Lock& lk, const Deadline& d) {
  if (s.hung) return true;
  if (s.receiving) {
    // Another thread is on the socket; what it takes is queued for all.
    if (!d) {
      s.arrived.wait(lk);
      return true;
    }
    return s.arrived.wait_until(lk, *d) || !expired(d);
  }
  if (d) {
    if (!wait_input(s, lk, d)) return false;
    take_waiting(s, 0, true);
    return true;
  }
  // One blocking receive of one record: the caller looks further only when
  // what it delivers needs that.
  ReceiveArea* const held = receive_area();
  if (held == nullptr) {
    hang_up_out_of_memory(s);
    return true;
  }
  ReceiveArea& area = *held;
  s.receiving = true;
  lk.unlock();
  ssize_t n;
  do {
    n = ::recv(s.sock, area.bytes, ReceiveArea::kSlot, 0);
  } while (n < 0 && errno == EINTR);
  const int e = errno;
  lk.lock();
  s.receiving = false;
  if (n < 0)
    receive_failed(s, e);
  else
    file(s, {area.bytes, static_cast<std::size_t>(n)});
  s.arrived.notify_all();
  return true;
}

int take_more(Stream& s, Lock& lk, bool& looked) {
  if (!s.nonblock) {
    take_next(s, lk, std::nullopt);
    return 0;
  }
  if (looked) return EAGAIN;
  looked = true;
  take_waiting(s);
  return 0;
}

int send_record(Stream& s, Lock& lk, const wire::Header& h,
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
    const int slice = s.receiving ? shared_wait_ms(t) : t;  // a hang-up another thread takes ends it too
    lk.unlock();
    const int r = sys::poll(&p, 1, slice);
    lk.lock();
    if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) take_waiting(s, 0, true);
  }
}

int not_stream_error(int fd) { return ::fcntl(fd, F_GETFD) >= 0 ? ENOSTR : EBADF; }

}  // namespace streams
