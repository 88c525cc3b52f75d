// A driver for the trace benchmarks: it serves the clone node "kav" of a
// device directory, attaches any stream, answers S_IOCGETMODE, S_IOCSETTRACE
// and S_IOCCLRTRACE, and hands every stream COUNT trace records through
// S_IOCGETTRACE before refusing with EIO, which ends zeb_trace with status 0.
// Usage: trace_driver DEVDIR COUNT. Runs until killed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/scc_mode.h"
#include "portaccess/trace_rec.h"
#include "streams/wire.h"

namespace {

namespace pa = portaccess;
namespace wire = streams::wire;

struct Stream {
  int fd;
  long left;               ///< records still to hand out
  std::int32_t stamp = 0;  ///< stamp of the last record handed out
};

void send_record(int fd, const wire::Header& h, const void* payload, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(payload);
  const auto pkt = wire::encode(h, std::span<const std::uint8_t>(p, n));
  // A peer that went away is noticed by the next recv.
  (void)::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL);
}

void answer_msg(int fd, const wire::Header& h, const std::uint8_t* payload) {
  std::uint32_t prim = 0;
  if (h.w2 >= 4) std::memcpy(&prim, payload, 4);
  if (prim == DL_ATTACH_REQ) {
    const dl_ok_ack_t ack{DL_OK_ACK, DL_ATTACH_REQ};
    send_record(fd, {wire::MSG, 1, sizeof ack, -1, 0}, &ack, sizeof ack);
    return;
  }
  if (h.w2 < 0) return;  // a frame: nothing to carry it to
  const dl_error_ack_t nak{DL_ERROR_ACK, prim, DL_BADPRIM, 0};
  send_record(fd, {wire::MSG, 1, sizeof nak, -1, 0}, &nak, sizeof nak);
}

void answer_ioctl(Stream& s, const wire::Header& h, const std::uint8_t* payload) {
  auto ack = [&](const void* data, std::size_t n) {
    send_record(s.fd, {wire::IOCACK, h.w1, 0, static_cast<std::int32_t>(n), 0}, data, n);
  };
  auto nak = [&](int error) { send_record(s.fd, {wire::IOCNAK, h.w1, error, 0, 0}, nullptr, 0); };
  switch (h.w2) {
    case pa::S_IOCGETMODE: {
      const pa::scc_mode m{pa::CLK_BAUD, pa::CLK_LINE, 0, 0, 9600, 0};
      return ack(&m, sizeof m);
    }
    case pa::S_IOCSETTRACE:
    case pa::S_IOCCLRTRACE:
      return ack(payload, static_cast<std::size_t>(h.w4));
    case pa::S_IOCGETTRACE: {
      if (s.left <= 0) return nak(EIO);
      --s.left;
      // "Rcvd IOCTL" events on the card's ports, with a stamp that moves on.
      const std::int32_t stamp = ++s.stamp;
      const pa::trace_rec r{0, stamp, 21, static_cast<std::uint16_t>(stamp % 64),
                            static_cast<std::uint32_t>(stamp % 64), pa::S_IOCGETTRACE, 0, 0};
      return ack(&r, sizeof r);
    }
    default:
      return nak(EINVAL);
  }
}

/// Serves one record of stream s; false when the stream is gone.
bool serve(Stream& s, std::vector<std::uint8_t>& buf) {
  const ssize_t n = ::recv(s.fd, buf.data(), buf.size(), 0);
  if (n <= 0) return false;
  const auto h = wire::check(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  if (!h) return false;
  const std::uint8_t* payload = buf.data() + wire::HEADER_SIZE;
  if (h->type == wire::MSG) answer_msg(s.fd, *h, payload);
  if (h->type == wire::IOCTL) answer_ioctl(s, *h, payload);
  return true;
}

int listen_on(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return -1;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  if (bound) ::chmod(path.c_str(), 0660);
  if (!bound || ::listen(fd, 64) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trace_driver DEVDIR COUNT\n");
    return 2;
  }
  const std::string node = std::string(argv[1]) + "/kav";
  const long count = std::strtol(argv[2], nullptr, 10);
  const int lfd = listen_on(node);
  if (lfd < 0) {
    std::perror(node.c_str());
    return 1;
  }
  std::vector<Stream> streams;
  std::vector<std::uint8_t> buf(wire::MAX_RECORD);
  while (true) {
    std::vector<pollfd> fds{{lfd, POLLIN, 0}};
    for (const Stream& s : streams) fds.push_back({s.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("trace_driver: poll");
      return 1;
    }
    for (std::size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents == 0) continue;
      Stream& s = streams[i - 1];
      if (!serve(s, buf)) {
        ::close(s.fd);
        streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i - 1));
      }
    }
    if (fds[0].revents & POLLIN) {
      const int c = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) streams.push_back({c, count, 0});
    }
  }
}
