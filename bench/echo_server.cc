// The least a driver on this transport can do for a looping load: listen
// on port nodes, answer every IOCTL with an IOCACK carrying its data back,
// and send every frame straight back, a batch at a time (recvmmsg, then
// one sendmmsg), from one thread. The reference for kavd's processor time
// per frame: the same system calls without a line behind them.
// Usage: echo_server DEVDIR UNIT...   (serves until killed)
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/msg_batch.h"
#include "streams/wire.h"

namespace {

namespace wire = streams::wire;

constexpr unsigned BATCH = 64;
// Frames of the load are small; a record past this ends the connection.
constexpr std::size_t SLOT = 4096;

int listen_on(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: echo_server DEVDIR UNIT...\n");
    return 2;
  }
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> listeners;
  for (int i = 2; i < argc; ++i) {
    listeners.push_back(listen_on(std::string(argv[1]) + "/kav" + argv[i]));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<std::uint64_t>(listeners.back()) | (1ull << 32);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listeners.back(), &ev);
  }
  bench::MsgBatch batch(BATCH, SLOT);
  iovec* iov = batch.iov.data();
  mmsghdr* msgs = batch.msgs.data();
  epoll_event evs[64];
  while (true) {
    const int n = ::epoll_wait(ep, evs, 64, -1);
    for (int e = 0; e < n; ++e) {
      const int fd = static_cast<int>(evs[e].data.u64 & 0xffffffffu);
      if (evs[e].data.u64 >> 32) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<std::uint64_t>(c);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &ev);
        continue;
      }
      const int got = ::recvmmsg(fd, msgs, BATCH, MSG_DONTWAIT, nullptr);
      if (got == 0 || (got > 0 && msgs[0].msg_len == 0) || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        continue;
      }
      if (got < 0) continue;
      for (int i = 0; i < got; ++i) {
        // A frame goes back as it came; an IOCTL's answer is its own
        // record turned round: IOCACK, the same id, return value 0, the
        // data as it came.
        std::uint32_t type;
        std::memcpy(&type, iov[i].iov_base, sizeof type);
        if (type == wire::IOCTL) {
          wire::Header h;
          std::memcpy(&h, iov[i].iov_base, sizeof h);
          const wire::Header ack{wire::IOCACK, h.w1, 0, h.w4, 0};
          std::memcpy(iov[i].iov_base, &ack, sizeof ack);
        }
        iov[i].iov_len = msgs[i].msg_len;
      }
      // Blocking: the load takes what comes back as it sends.
      for (int sent = 0; sent < got;) {
        const int r = ::sendmmsg(fd, msgs + sent, static_cast<unsigned>(got - sent), MSG_NOSIGNAL);
        if (r <= 0) break;
        sent += r;
      }
      // Only the slots this batch used are set back to their whole size.
      for (int i = 0; i < got; ++i) iov[i].iov_len = SLOT;
    }
  }
}
