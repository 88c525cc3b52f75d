// poll over streams and other descriptors alike.
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>

#include "streams/heap_array.h"
#include "streams/stream.h"
#include "streams/stream_io.h"
#include "streams/system.h"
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

// Per-thread scratch for a set larger than the stack takes, so a poll loop
// allocates nothing after its first call. Made on the heap at a thread's first poll and let go of at its end.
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

// One call's descriptors: the caller's, the stream found for each (null for
// any other descriptor; the reference keeps it alive through the call), and
// the set handed to the system.
struct PollSet {
  pollfd* fds;
  nfds_t nfds;
  StreamRef* streams;
  pollfd* sys;
};

// A look at one stream for a poll that may not wait: its queues answer, or
// one look at its socket does, under one hold of its lock.
inline bool look_at_stream(pollfd& f, Stream& s) {
  const Lock g(s.mu);
  take_waiting(s, static_cast<short>(f.events & (POLLIN | POLLPRI)));
  f.revents = queued_events(s, f.events);
  return f.revents != 0;
}

// A poll that may not wait, on streams alone and asking no room to write:
// a look at each stream, with no system poll.
int look_at_streams(const PollSet& p) {
  int count = 0;
  for (nfds_t i = 0; i < p.nfds; ++i) {
    pollfd& f = p.fds[i];
    Stream* s = p.streams[i].get();
    f.revents = 0;  // a negative descriptor, which is ignored
    if (s != nullptr && look_at_stream(f, *s)) ++count;
  }
  return count;
}

// Every other poll: what the streams hold, then the system where that falls
// short or room to write is asked, then what the sockets had. Inlined into
// its two callers, so that for a set of one the loops go.
[[gnu::always_inline]] inline int wait_on_streams(const PollSet& p, const Wait& w) {
  bool first = true;
  for (;;) {
    bool ready = false;     // some stream is ready from what it holds
    bool ask_sys = false;   // the system must be asked even so
    bool all_known = true;  // every stream's asked input is answered
    bool shared = false;    // another thread receives on one of the sockets
    int count = 0;          // descriptors ready from the streams' state alone
    for (nfds_t i = 0; i < p.nfds; ++i) {
      pollfd& f = p.fds[i];
      pollfd& sys = p.sys[i];
      sys = f;
      sys.revents = 0;
      Stream* s = p.streams[i].get();
      if (s == nullptr) {
        ask_sys = ask_sys || f.fd >= 0;
        f.revents = 0;  // what an ignored descriptor gets
        continue;
      }
      Lock g(s->mu);
      const short known = queued_events(*s, f.events);
      f.revents = known;  // the answer when the system is not asked
      if (known != 0) {
        ready = true;
        ++count;
      }
      all_known = all_known && answered_by_queues(*s, f.events);
      shared = shared || s->receiving;
      sys.fd = s->sock;
      sys.events = socket_events(*s, f.events);
      ask_sys = ask_sys || (sys.events & POLLOUT);
    }
    // Every stream answered from its queues, and nothing for the system.
    if (!ask_sys && all_known) return count;
    const int t = ready ? 0 : first ? w.first_ms() : w.left_ms();
    // What a receiving thread files shows in its stream's queues alone.
    const int r = sys::poll(p.sys, p.nfds, shared ? shared_wait_ms(t) : t);
    first = false;  // the rest of the time, not all of it again
    if (r < 0) {
      if (errno != EINTR) return -1;
      continue;
    }
    count = 0;
    for (nfds_t i = 0; i < p.nfds; ++i) {
      pollfd& f = p.fds[i];
      const short got = p.sys[i].revents;
      Stream* s = p.streams[i].get();
      if (s == nullptr) {
        f.revents = got;
      } else {
        Lock g(s->mu);
        // Input on the socket may be a hang-up: all of it is taken before
        // POLLOUT counts; without POLLOUT, only what the events asked need.
        if (got & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
          const short input = static_cast<short>(f.events & (POLLIN | POLLPRI));
          take_waiting(*s, (f.events & POLLOUT) ? short{0} : input, true);
        }
        short events = queued_events(*s, f.events);
        // Room to write counts only on a stream that is not hung up.
        if (!s->hung && (f.events & POLLOUT) && (got & POLLOUT)) events |= POLLOUT;
        f.revents = events;
      }
      if (f.revents != 0) ++count;
    }
    // Woken by something nobody asked for (an answer, a high-priority
    // message when only POLLIN was asked): wait on for the rest of the time.
    if (count > 0 || w.left_ms() == 0) return count;
  }
}

// A poll that may not wait need not ask the system when every descriptor is
// a stream (or ignored) and none asks for room to write.
bool may_look(const PollSet& p, int timeout) {
  if (timeout != 0) return false;
  for (nfds_t i = 0; i < p.nfds; ++i) {
    if (p.streams[i] == nullptr ? p.fds[i].fd >= 0 : (p.fds[i].events & POLLOUT) != 0) return false;
  }
  return true;
}

// Looks every descriptor up into streams: false when none is a stream.
bool find_streams(const pollfd* fds, nfds_t nfds, StreamRef* streams) {
  bool any = false;
  for (nfds_t i = 0; i < nfds; ++i) {
    streams[i] = table_find(fds[i].fd);
    any = any || streams[i] != nullptr;
  }
  return any;
}

int poll_set(const PollSet& p, int timeout) {
  if (may_look(p, timeout)) return look_at_streams(p);
  return wait_on_streams(p, Wait(timeout));
}

// The few descriptors a program mostly polls need no more than the stack,
// and no memory that could be short; a larger set uses the scratch space.
constexpr nfds_t kOnStack = 4;

int poll_few(pollfd* fds, nfds_t nfds, int timeout, std::span<StreamRef, kOnStack> streams) {
  if (!find_streams(fds, nfds, streams.data())) return sys::poll(fds, nfds, timeout);
  std::array<pollfd, kOnStack> sys{};
  return poll_set({fds, nfds, streams.data(), sys.data()}, timeout);
}

// Without memory for its bookkeeping poll fails as the system's does.
int poll_many(pollfd* fds, nfds_t nfds, int timeout, Scratch* sc) {
  if (sc == nullptr || !sc->streams.resize(nfds)) {
    errno = ENOMEM;
    return -1;
  }
  if (!find_streams(fds, nfds, sc->streams.data())) return sys::poll(fds, nfds, timeout);
  if (!sc->sys.resize(nfds)) {
    errno = ENOMEM;
    return -1;
  }
  return poll_set({fds, nfds, sc->streams.data(), sc->sys.data()}, timeout);
}

// A wait on one stream: wait_on_streams made for a set of one, whose loops
// then go.
[[gnu::noinline]] int wait_on_stream(pollfd& fd, StreamRef& stream, int timeout) {
  pollfd sys{};
  return wait_on_streams({&fd, 1, &stream, &sys}, Wait(timeout));
}

// One descriptor, the commonest poll of all, needs no set to build.
int poll_one(pollfd& fd, int timeout) {
  StreamRef stream = table_find(fd.fd);
  if (stream == nullptr) return sys::poll(&fd, 1, timeout);
  if (timeout == 0 && !(fd.events & POLLOUT)) return look_at_stream(fd, *stream) ? 1 : 0;
  return wait_on_stream(fd, stream, timeout);
}

// Two descriptors or more.
[[gnu::noinline]] int poll_several(pollfd* fds, nfds_t nfds, int timeout) {
  if (nfds <= kOnStack) {
    std::array<StreamRef, kOnStack> streams;
    return poll_few(fds, nfds, timeout, streams);
  }
  Scratch* const sc = scratch();
  const int r = poll_many(fds, nfds, timeout, sc);
  if (sc != nullptr) sc->streams.resize(0);  // keeps no stream alive past the call
  return r;
}

}  // namespace

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  const LayerCall in_layer;
  return nfds == 1 ? poll_one(*fds, timeout) : poll_several(fds, nfds, timeout);
}

}  // namespace streams
