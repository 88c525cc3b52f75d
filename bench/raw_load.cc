// A loader that costs the card's host little: it speaks the transport's
// records straight on each port node's socket, with no stream layer,
// sending and taking frames a batch at a time (sendmmsg / recvmmsg) from
// a few threads, each serving its share of the ports through one epoll
// instance. Each port is put in internal loopback with both clocks from
// the baud-rate generator at RATE bit/s. After a warm-up the frames that
// return within SECONDS are counted per port.
//
// Two ways to offer frames:
// - flood (the default): every socket is kept full, a writer held back only
//   by the driver's flow control (the socket stops taking records while the
//   port's transmit queue is full);
// - paced (-p): each port is offered its line's frame rate (RATE over the
//   frame's bits on the line) and 1 % more, on a tick of 1 ms: at each tick
//   a port is sent, with one sendmmsg, the frames that have come due. What
//   the socket does not take is owed and sent at a later tick; at most
//   MAX_OWED frames are owed, the rest of a stall is given up. At the start
//   each socket is filled once (at most PRIME frames), so that a driver
//   with a line behind it has its transmit queue and its socket full from
//   then on and its flow control, not the pacing, sets its rate; a driver
//   without a line sends that back at once and then carries the paced rate.
//
// -c PID reads the processor time of process PID (the driver) over the
// same window as the frames.
// Prints "cpu SECONDS" first when -c is given (the driver's processor time
// in the window), then per port: unit, frames back in the window, window
// seconds, line bits of one frame, frames the socket took in the window.
// Usage: raw_load [-p] [-c PID] DEVDIR SECONDS LENGTH RATE THREADS UNIT...
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/hdlc_bits.h"
#include "bench/msg_batch.h"
#include "bench/process.h"
#include "portaccess/control.h"
#include "portaccess/scc_mode.h"
#include "streams/wire.h"

namespace {

using bench::MsgBatch;
namespace wire = streams::wire;
namespace pa = portaccess;
using Clock = std::chrono::steady_clock;

constexpr auto WARM_UP = std::chrono::milliseconds(500);
constexpr unsigned BATCH = 64;
constexpr long TICK_NS = 1'000'000;
constexpr double MARGIN = 1.01;
// Two batches: a stall of a few ticks is made up, a long one is not.
constexpr long MAX_OWED = 2L * BATCH;
// More than a transmit queue and a socket hold.
constexpr long PRIME = 16L * BATCH;

struct PortLoad {
  int unit = 0;
  int fd = -1;
  std::atomic<long> received{0};
  std::atomic<long> sent{0};
  long owed = 0;  ///< paced: frames due and not yet taken by the socket
  long received_at_start = 0;
  long sent_at_start = 0;
};

/// One run: its command line, the frame's record, its ports.
struct Load {
  bool paced = false;
  pid_t driver = -1;  ///< whose processor time is read; -1: none
  std::string devdir;
  double seconds = 0;
  long length = 0;
  long rate = 0;
  long threads = 0;
  std::vector<std::uint8_t> record;
  std::int64_t bits = 0;         ///< line bits of one frame
  double frames_per_second = 0;  ///< paced: offered to each port
  std::vector<PortLoad> ports;
  std::atomic<bool> stop{false};
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: raw_load [-p] [-c PID] DEVDIR SECONDS LENGTH RATE THREADS UNIT...\n");
  std::exit(2);
}

int connect_node(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

/// Sets the mode with one IOCTL and waits for its answer (blocking). Frames
/// a port still had queued from an earlier load may come first: they are
/// passed over.
void set_loop_mode(int fd, std::int32_t rate) {
  pa::scc_mode m{};
  m.sm_txc = pa::CLK_BAUD;
  m.sm_rxc = pa::CLK_BAUD;
  m.sm_config = pa::CONN_LOOPBACK;
  m.sm_baud = rate;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&m);
  const auto rec = wire::encode(wire::Header{wire::IOCTL, 1, pa::S_IOCSETMODE, -1, sizeof m}, {p, sizeof m});
  std::vector<std::uint8_t> in(wire::MAX_RECORD);
  if (::send(fd, rec.data(), rec.size(), 0) != static_cast<ssize_t>(rec.size())) {
    std::perror("set mode");
    std::exit(1);
  }
  wire::Header h{};
  do {
    if (::recv(fd, in.data(), in.size(), 0) < static_cast<ssize_t>(wire::HEADER_SIZE)) {
      std::perror("set mode");
      std::exit(1);
    }
    std::memcpy(&h, in.data(), sizeof h);
  } while (h.type == wire::MSG);
  if (h.type != wire::IOCACK) {
    std::fprintf(stderr, "raw_load: mode refused\n");
    std::exit(1);
  }
}

/// Takes what has come back on the port until the socket has no more.
void drain(PortLoad& p, MsgBatch& in) {
  int got;
  while ((got = ::recvmmsg(p.fd, in.msgs.data(), BATCH, MSG_DONTWAIT, nullptr)) > 0) {
    long frames = 0;
    for (int k = 0; k < got; ++k) {
      wire::Header h;
      std::memcpy(&h, in.iov[static_cast<std::size_t>(k)].iov_base, sizeof h);
      if (h.type == wire::MSG && h.w2 < 0) ++frames;
    }
    p.received.fetch_add(frames, std::memory_order_relaxed);
    if (got < static_cast<int>(BATCH)) break;
  }
}

/// Flood: sends until the socket takes no more.
void fill(PortLoad& p, mmsghdr* out) {
  int r;
  while ((r = ::sendmmsg(p.fd, out, BATCH, MSG_DONTWAIT)) > 0) {
    p.sent.fetch_add(r, std::memory_order_relaxed);
    if (r < static_cast<int>(BATCH)) break;
  }
}

/// Paced, at the start: sends until the socket takes no more or PRIME
/// frames are taken.
void prime(PortLoad& p, mmsghdr* out) {
  long taken = 0;
  int r;
  while (taken < PRIME && (r = ::sendmmsg(p.fd, out, BATCH, MSG_DONTWAIT)) > 0) {
    taken += r;
    if (r < static_cast<int>(BATCH)) break;
  }
  p.sent.fetch_add(taken, std::memory_order_relaxed);
}

/// Paced: one sendmmsg of what is owed (at most a batch).
void send_due(PortLoad& p, mmsghdr* out) {
  if (p.owed == 0) return;
  const int r = ::sendmmsg(p.fd, out, static_cast<unsigned>(std::min<long>(p.owed, BATCH)), MSG_DONTWAIT);
  if (r <= 0) return;
  p.owed -= r;
  p.sent.fetch_add(r, std::memory_order_relaxed);
}

int start_ticks() {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  const itimerspec every{{0, TICK_NS}, {0, TICK_NS}};
  if (fd < 0 || ::timerfd_settime(fd, 0, &every, nullptr) != 0) {
    std::perror("raw_load: timer");
    std::exit(1);
  }
  return fd;
}

void serve(Load& load, const std::vector<PortLoad*>& ports) {
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (PortLoad* p : ports) {
    epoll_event ev{};
    // Edge-triggered: each side is drained until the socket says no. Paced
    // sends wait for the tick, not for room.
    ev.events = EPOLLIN | EPOLLET | (load.paced ? 0u : static_cast<unsigned>(EPOLLOUT));
    ev.data.ptr = p;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, p->fd, &ev);
  }
  const int ticks = load.paced ? start_ticks() : -1;
  if (load.paced) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, ticks, &ev);
  }
  iovec out_iov[BATCH];
  mmsghdr out[BATCH]{};
  for (unsigned i = 0; i < BATCH; ++i) {
    out_iov[i] = {load.record.data(), load.record.size()};
    out[i].msg_hdr.msg_iov = &out_iov[i];
    out[i].msg_hdr.msg_iovlen = 1;
  }
  MsgBatch in(BATCH, load.record.size() + 64);
  if (load.paced)
    for (PortLoad* p : ports) prime(*p, out);
  // Paced: frames come due continuously; the whole ones are handed out.
  double credit = 0;
  auto last = Clock::now();
  epoll_event evs[64];
  while (!load.stop.load(std::memory_order_relaxed)) {
    const int n = ::epoll_wait(ep, evs, 64, 50);
    for (int i = 0; i < n; ++i) {
      auto* p = static_cast<PortLoad*>(evs[i].data.ptr);
      if (p == nullptr) {
        std::uint64_t expired;
        if (::read(ticks, &expired, sizeof expired) < 0) continue;
        const auto now = Clock::now();
        credit += std::chrono::duration<double>(now - last).count() * load.frames_per_second;
        last = now;
        const double whole = std::floor(credit);
        credit -= whole;
        for (PortLoad* q : ports) {
          q->owed = std::min(q->owed + static_cast<long>(whole), MAX_OWED);
          send_due(*q, out);
        }
        continue;
      }
      if (evs[i].events & EPOLLOUT) fill(*p, out);
      if (evs[i].events & EPOLLIN) drain(*p, in);
    }
  }
  if (ticks >= 0) ::close(ticks);
  ::close(ep);
}

void parse(Load& load, int argc, char** argv) {
  int opt;
  while ((opt = ::getopt(argc, argv, "pc:")) != -1) {
    if (opt == 'p')
      load.paced = true;
    else if (opt == 'c')
      load.driver = static_cast<pid_t>(std::strtol(optarg, nullptr, 10));
    else
      usage();
  }
  if (argc - optind < 6) usage();
  load.devdir = argv[optind];
  load.seconds = std::strtod(argv[optind + 1], nullptr);
  load.length = std::strtol(argv[optind + 2], nullptr, 10);
  load.rate = std::strtol(argv[optind + 3], nullptr, 10);
  load.threads = std::strtol(argv[optind + 4], nullptr, 10);
  if (load.seconds <= 0 || load.length <= 0 || load.length > wire::MAX_PART || load.rate <= 0 || load.threads <= 0) {
    std::fprintf(stderr, "raw_load: bad seconds, length, rate or threads\n");
    std::exit(2);
  }
  load.ports = std::vector<PortLoad>(static_cast<std::size_t>(argc - optind - 5));
  for (std::size_t i = 0; i < load.ports.size(); ++i) load.ports[i].unit = std::atoi(argv[optind + 5 + static_cast<int>(i)]);
}

}  // namespace

int main(int argc, char** argv) {
  Load load;
  parse(load, argc, argv);
  std::mt19937 gen(20480);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(load.length));
  for (auto& b : frame) b = static_cast<std::uint8_t>(gen() & 0xff);
  load.bits = bench::hdlc_frame_bits(frame);
  load.frames_per_second = static_cast<double>(load.rate) / static_cast<double>(load.bits) * MARGIN;
  load.record = wire::encode(wire::Header{wire::MSG, 0, -1, static_cast<std::int32_t>(load.length), 0}, {}, frame);

  for (PortLoad& p : load.ports) {
    p.fd = connect_node(load.devdir + "/kav" + std::to_string(p.unit));
    set_loop_mode(p.fd, static_cast<std::int32_t>(load.rate));
  }
  std::vector<std::thread> pool;
  const auto nthreads = static_cast<std::size_t>(load.threads);
  for (std::size_t t = 0; t < nthreads; ++t) {
    std::vector<PortLoad*> mine;
    for (std::size_t i = t; i < load.ports.size(); i += nthreads) mine.push_back(&load.ports[i]);
    if (!mine.empty()) pool.emplace_back(serve, std::ref(load), mine);
  }
  std::this_thread::sleep_for(WARM_UP);
  for (PortLoad& p : load.ports) {
    p.received_at_start = p.received.load();
    p.sent_at_start = p.sent.load();
  }
  const double cpu_at_start = load.driver > 0 ? bench::cpu_seconds(load.driver) : 0;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(load.seconds));
  std::vector<long> received(load.ports.size());
  std::vector<long> sent(load.ports.size());
  for (std::size_t i = 0; i < load.ports.size(); ++i) {
    received[i] = load.ports[i].received.load() - load.ports[i].received_at_start;
    sent[i] = load.ports[i].sent.load() - load.ports[i].sent_at_start;
  }
  const double cpu = load.driver > 0 ? bench::cpu_seconds(load.driver) - cpu_at_start : 0;
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  load.stop = true;
  for (auto& t : pool) t.join();
  if (load.driver > 0) std::printf("cpu %.6f\n", cpu);
  for (std::size_t i = 0; i < load.ports.size(); ++i)
    std::printf("kav%d %ld %.6f %lld %ld\n", load.ports[i].unit, received[i], window,
                static_cast<long long>(load.bits), sent[i]);
  return 0;
}
