// poll over streams and other descriptors alike.
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "streams/heap_array.h"
#include "streams/stream.h"
#include "streams/stream_io.h"
#include "streams/thread_end.h"

namespace streams {

namespace {

// What a stream's queues and state make ready, of the events asked for.
short queued_events(const Stream& s, short asked) {
  short r = 0;
  if ((asked & POLLIN) && ordinary_waiting(s)) r |= POLLIN;
  if ((asked & POLLPRI) && hipri_waiting(s)) r |= POLLPRI;
  if (s.hung) r |= POLLHUP;
  return r;
}

// Per-thread scratch, so a poll loop allocates nothing after its first call.
// Made on the heap at a thread's first poll and let go of at its end.
struct Scratch {
  HeapArray<StreamRef> streams;
  HeapArray<pollfd> sys;
};

thread_local Scratch* t_scratch = nullptr;

void let_go_of_scratch(void* sc) {
  static_cast<Scratch*>(sc)->~Scratch();
  std::free(sc);
}

// The calling thread's scratch; null when memory for it is short.
Scratch* scratch() {
  if (t_scratch != nullptr) return t_scratch;
  void* const room = std::malloc(sizeof(Scratch));
  if (room == nullptr) return nullptr;
  Scratch* const sc = std::construct_at(static_cast<Scratch*>(room));
  if (!at_thread_end(let_go_of_scratch, sc)) {
    let_go_of_scratch(sc);
    return nullptr;
  }
  t_scratch = sc;
  return sc;
}

// The socket events to wait for on a stream: anything arriving, and room to
// write when that is asked. A hung-up stream is ready anyway.
short socket_events(const Stream& s, short asked) {
  if (s.hung) return 0;
  return static_cast<short>(POLLIN | (asked & POLLOUT));
}

// True when the stream's own state answers every input event asked on it,
// so its socket need not be looked at for them.
bool answered_by_queues(const Stream& s, short asked) {
  if (s.hung) return true;
  const short in = static_cast<short>(asked & (POLLIN | POLLPRI));
  return in != 0 && (queued_events(s, in) & in) == in;
}

// How long the next system poll may wait. The clock is read only for a
// time limit, and not before the first wait, which gets the whole limit.
struct Wait {
  int timeout;        ///< the caller's, in ms: below 0 none, 0 no wait
  Deadline deadline;  ///< for a time limit, taken when the call began

  explicit Wait(int ms) : timeout(ms), deadline(ms > 0 ? deadline_after_ms(ms) : std::nullopt) {}
  int first_ms() const { return timeout; }
  int left_ms() const { return timeout <= 0 ? timeout : remaining_ms(deadline); }
};

int poll_streams(pollfd* fds, nfds_t nfds, const Wait& w, Scratch& sc) {
  bool first = true;
  for (;;) {
    // What the streams already hold; the socket only where that falls short.
    bool ready = false;    // some stream is ready from what it holds
    bool ask_sys = false;  // the system must be asked even so
    bool all_known = true;  // every stream's asked input is answered
    for (nfds_t i = 0; i < nfds; ++i) {
      sc.sys[i] = fds[i];
      sc.sys[i].revents = 0;
      Stream* s = sc.streams[i].get();
      if (s == nullptr) {
        ask_sys = ask_sys || fds[i].fd >= 0;
        continue;
      }
      Lock g(s->mu);
      ready = ready || queued_events(*s, fds[i].events) != 0;
      all_known = all_known && answered_by_queues(*s, fds[i].events);
      sc.sys[i].fd = s->sock;
      sc.sys[i].events = socket_events(*s, fds[i].events);
      ask_sys = ask_sys || (sc.sys[i].events & POLLOUT);
    }
    if (first && !ask_sys && !all_known && w.timeout == 0) {
      // A look that may not wait: receiving at once answers it in one call.
      for (nfds_t i = 0; i < nfds; ++i) {
        if (Stream* s = sc.streams[i].get()) {
          Lock g(s->mu);
          take_waiting(*s, static_cast<short>(fds[i].events & (POLLIN | POLLPRI)));
          sc.sys[i].events = 0;
        }
      }
    } else if (ask_sys || !all_known) {
      const int r = ::poll(sc.sys.data(), nfds, ready ? 0 : first ? w.first_ms() : w.left_ms());
      if (r < 0) {
        if (errno != EINTR) return -1;
        first = false;  // the rest of the time, not all of it again
        continue;
      }
    }
    first = false;
    int count = 0;
    for (nfds_t i = 0; i < nfds; ++i) {
      Stream* s = sc.streams[i].get();
      if (s == nullptr) {
        fds[i].revents = sc.sys[i].revents;
      } else {
        Lock g(s->mu);
        const short got = sc.sys[i].revents;
        // Input on the socket may be a hang-up: all of it is taken before
        // POLLOUT counts; without POLLOUT, only what the events asked need.
        if (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
          const short input = static_cast<short>(fds[i].events & (POLLIN | POLLPRI));
          take_waiting(*s, (fds[i].events & POLLOUT) ? short{0} : input, true);
        }
        short r = queued_events(*s, fds[i].events);
        // Room to write counts only on a stream that is not hung up.
        if (!s->hung && (fds[i].events & POLLOUT) && (got & POLLOUT)) r |= POLLOUT;
        fds[i].revents = r;
      }
      if (fds[i].revents != 0) ++count;
    }
    // Woken by something nobody asked for (an answer, a high-priority
    // message when only POLLIN was asked): wait on for the rest of the time.
    if (count > 0 || w.left_ms() == 0) return count;
  }
}

}  // namespace

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  const LayerCall in_layer;
  // Without memory for its bookkeeping poll fails as the system's does.
  Scratch* const held = scratch();
  if (held == nullptr || !held->streams.resize(nfds)) {
    errno = ENOMEM;
    return -1;
  }
  Scratch& sc = *held;
  bool any = false;
  for (nfds_t i = 0; i < nfds; ++i) {
    sc.streams[i] = table_find(fds[i].fd);
    any = any || sc.streams[i] != nullptr;
  }
  if (!any) {
    sc.streams.resize(0);
    return ::poll(fds, nfds, timeout);
  }
  if (!sc.sys.resize(nfds)) {
    sc.streams.resize(0);
    errno = ENOMEM;
    return -1;
  }
  const int r = poll_streams(fds, nfds, Wait(timeout), sc);
  const int e = errno;
  sc.streams.resize(0);  // keeps no stream alive past the call
  errno = e;
  return r;
}

}  // namespace streams
