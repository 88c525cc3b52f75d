// A loader that costs the card's host little: it speaks the transport's
// records straight on each port node's socket, with no stream layer,
// sending and taking frames a batch at a time (sendmmsg / recvmmsg) from
// a few threads, each serving its share of the ports through one epoll
// instance. Each port is put in internal loopback with both clocks from
// the baud-rate generator at RATE bit/s, then kept full: a writer is held
// back only by the card's own flow control (the socket stops taking
// records while the port's transmit queue is full). After a warm-up the
// frames that return within SECONDS are counted per port.
// Prints, per port: unit, frames in the window, window seconds, line bits
// of one frame.
// Usage: raw_load DEVDIR SECONDS LENGTH RATE THREADS UNIT...
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/hdlc_bits.h"
#include "bench/msg_batch.h"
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

struct PortLoad {
  int unit = 0;
  int fd = -1;
  std::atomic<long> received{0};
  long at_start = 0;
};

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

/// Sets the mode with one IOCTL and waits for its answer (blocking).
void set_loop_mode(int fd, std::int32_t rate) {
  pa::scc_mode m{};
  m.sm_txc = pa::CLK_BAUD;
  m.sm_rxc = pa::CLK_BAUD;
  m.sm_config = pa::CONN_LOOPBACK;
  m.sm_baud = rate;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&m);
  const auto rec = wire::encode(wire::Header{wire::IOCTL, 1, pa::S_IOCSETMODE, -1, sizeof m}, {p, sizeof m});
  std::vector<std::uint8_t> in(wire::MAX_RECORD);
  if (::send(fd, rec.data(), rec.size(), 0) != static_cast<ssize_t>(rec.size()) ||
      ::recv(fd, in.data(), in.size(), 0) < static_cast<ssize_t>(wire::HEADER_SIZE)) {
    std::perror("set mode");
    std::exit(1);
  }
  wire::Header h;
  std::memcpy(&h, in.data(), sizeof h);
  if (h.type != wire::IOCACK) {
    std::fprintf(stderr, "raw_load: mode refused\n");
    std::exit(1);
  }
}

void serve(std::vector<PortLoad*> ports, const std::vector<std::uint8_t>& record, const std::atomic<bool>& stop) {
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (PortLoad* p : ports) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
    ev.data.ptr = p;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, p->fd, &ev);
  }
  iovec out_iov[BATCH];
  mmsghdr out[BATCH]{};
  for (unsigned i = 0; i < BATCH; ++i) {
    out_iov[i] = {const_cast<std::uint8_t*>(record.data()), record.size()};
    out[i].msg_hdr.msg_iov = &out_iov[i];
    out[i].msg_hdr.msg_iovlen = 1;
  }
  MsgBatch in_batch(BATCH, record.size() + 64);
  mmsghdr* in = in_batch.msgs.data();
  epoll_event evs[64];
  while (!stop.load(std::memory_order_relaxed)) {
    const int n = ::epoll_wait(ep, evs, 64, 50);
    for (int i = 0; i < n; ++i) {
      auto* p = static_cast<PortLoad*>(evs[i].data.ptr);
      // Edge-triggered: each side is drained until the socket says no.
      if (evs[i].events & EPOLLOUT)
        while (::sendmmsg(p->fd, out, BATCH, MSG_DONTWAIT) == static_cast<int>(BATCH)) {
        }
      if (evs[i].events & EPOLLIN) {
        int got;
        while ((got = ::recvmmsg(p->fd, in, BATCH, MSG_DONTWAIT, nullptr)) > 0) {
          for (int k = 0; k < got; ++k) {
            wire::Header h;
            std::memcpy(&h, in_batch.iov[static_cast<std::size_t>(k)].iov_base, sizeof h);
            if (h.type == wire::MSG && h.w2 < 0) p->received.fetch_add(1, std::memory_order_relaxed);
          }
          if (got < static_cast<int>(BATCH)) break;
        }
      }
    }
  }
  ::close(ep);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: raw_load DEVDIR SECONDS LENGTH RATE THREADS UNIT...\n");
    return 2;
  }
  const std::string devdir = argv[1];
  const double seconds = std::strtod(argv[2], nullptr);
  const long length = std::strtol(argv[3], nullptr, 10);
  const long rate = std::strtol(argv[4], nullptr, 10);
  const long threads = std::strtol(argv[5], nullptr, 10);
  if (seconds <= 0 || length <= 0 || length > wire::MAX_PART || rate <= 0 || threads <= 0) {
    std::fprintf(stderr, "raw_load: bad seconds, length, rate or threads\n");
    return 2;
  }
  std::mt19937 gen(20480);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(length));
  for (auto& b : frame) b = static_cast<std::uint8_t>(gen() & 0xff);
  const std::int64_t bits = bench::hdlc_frame_bits(frame);
  const auto record = wire::encode(wire::Header{wire::MSG, 0, -1, static_cast<std::int32_t>(length), 0}, {}, frame);

  std::vector<PortLoad> ports(static_cast<std::size_t>(argc - 6));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    ports[i].unit = std::atoi(argv[6 + i]);
    ports[i].fd = connect_node(devdir + "/kav" + std::to_string(ports[i].unit));
    set_loop_mode(ports[i].fd, static_cast<std::int32_t>(rate));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  const auto nthreads = static_cast<std::size_t>(threads);
  for (std::size_t t = 0; t < nthreads; ++t) {
    std::vector<PortLoad*> mine;
    for (std::size_t i = t; i < ports.size(); i += nthreads) mine.push_back(&ports[i]);
    if (!mine.empty()) pool.emplace_back(serve, mine, std::cref(record), std::cref(stop));
  }
  std::this_thread::sleep_for(WARM_UP);
  for (PortLoad& p : ports) p.at_start = p.received.load();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::vector<long> counted(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) counted[i] = ports[i].received.load();
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& t : pool) t.join();
  for (std::size_t i = 0; i < ports.size(); ++i)
    std::printf("kav%d %ld %.6f %lld\n", ports[i].unit, counted[i] - ports[i].at_start, window,
                static_cast<long long>(bits));
  return 0;
}
