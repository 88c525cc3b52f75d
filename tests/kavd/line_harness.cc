/*
 * Drives a simulated port from a test over two kinds of socket: a RawStream for frames and ioctls,
 * and a control socket opened anew for each command. Modes and counters travel as the raw bytes of
 * the portaccess structs in ioctl payloads, while a frame is the data of one MSG record, whose
 * header is added on sending and stripped on receiving. The helpers that read a figure repeatedly
 * return the last reading even when time runs out, so the caller has to check it.
 */
#include "tests/kavd/line_harness.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "portaccess/control.h"

namespace kavdtest {

namespace wire = streams::wire;

pa::scc_mode line_mode(int txc, int rxc, int config, std::int32_t baud) { return mode(txc, rxc, 0, config, baud); }

void set_mode(RawStream& s, const pa::scc_mode& m) {
  Bytes b(sizeof m);
  std::memcpy(b.data(), &m, sizeof m);
  const auto r = s.ioctl(pa::S_IOCSETMODE, b);
  ASSERT_TRUE(r.has_value());
  // An ASSERT ends only this function, so the calling test goes on after a refused mode, though it
  // is marked failed.
  ASSERT_EQ(r->h.type, wire::IOCACK) << "mode refused";
}

pa::port_stats stats(RawStream& s) {
  const auto r = s.ioctl(pa::S_IOCGETSTATS, Bytes(80));
  EXPECT_TRUE(r.has_value() && r->h.type == wire::IOCACK);
  return r ? record_from<pa::port_stats>(r->payload) : pa::port_stats{};
}

pa::port_stats stats_when(RawStream& s, const std::function<bool(const pa::port_stats&)>& done, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pa::port_stats st = stats(s);
  while (!done(st) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    st = stats(s);
  }
  return st;
}

bool send_frame(RawStream& s, const Bytes& frame, bool wait) {
  const Bytes pkt = wire::encode(Header{wire::MSG, 0, -1, static_cast<std::int32_t>(frame.size()), 0}, frame);
  const ssize_t n = ::send(s.fd(), pkt.data(), pkt.size(), MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
  if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  EXPECT_EQ(n, static_cast<ssize_t>(pkt.size())) << std::strerror(errno);
  return n == static_cast<ssize_t>(pkt.size());
}

std::uint32_t send_until_held(RawStream& s, const std::function<Bytes(std::uint32_t)>& frame_of,
                              std::uint32_t limit) {
  std::uint32_t sent = 0;
  while (sent < limit) {
    if (send_frame(s, frame_of(sent), false)) {
      ++sent;
      continue;
    }
    pollfd p{s.fd(), POLLOUT, 0};
    // Only a wait that times out ends the loop. Otherwise the same frame number is tried again, so
    // the frames that went are 0 to sent - 1 with no gap.
    if (::poll(&p, 1, 300) == 0) break;
  }
  return sent;
}

std::optional<Bytes> recv_frame(RawStream& s, int timeout_ms) {
  pollfd p{s.fd(), POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
  // Reused: the long runs read many thousands of frames.
  static thread_local Bytes buf(wire::HEADER_SIZE + wire::MAX_PART);
  const ssize_t n = ::recv(s.fd(), buf.data(), buf.size(), 0);
  if (n <= 0) return std::nullopt;
  const auto h = wire::check({buf.data(), static_cast<std::size_t>(n)});
  EXPECT_TRUE(h && h->type == wire::MSG && h->w1 == 0 && h->w2 == -1) << "not a frame";
  if (!h || h->type != wire::MSG || h->w2 != -1) return std::nullopt;
  // A record of just the header gives empty Bytes, which keeps a zero-length frame apart from no
  // frame, given as nullopt.
  return Bytes(buf.begin() + wire::HEADER_SIZE, buf.begin() + n);
}

CtlAnswer ctl(const std::string& dir, const std::string& command) {
  const std::string path = dir + "/kavd.ctl";
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  CtlAnswer a;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ADD_FAILURE() << "connect " << path << ": " << std::strerror(errno);
    ::close(fd);
    return a;
  }
  EXPECT_EQ(::send(fd, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
  pollfd p{fd, POLLIN, 0};
  std::string buf(1 << 20, '\0');
  const ssize_t n = ::poll(&p, 1, 5000) > 0 ? ::recv(fd, buf.data(), buf.size(), 0) : -1;
  ::close(fd);
  if (n <= 0) {
    ADD_FAILURE() << "no answer to '" << command << "'";
    return a;
  }
  // The first byte is the status and the rest the text: an answer of "0abc" has n = 4 and gives ok
  // and "abc".
  a.ok = buf[0] == '0';
  a.text = buf.substr(1, static_cast<std::size_t>(n) - 1);
  return a;
}

long shown_txq(const std::string& dir, int unit) {
  const std::string text = ctl(dir, "show kav" + std::to_string(unit)).text;
  const std::size_t at = text.find(" txq=");
  // The key is five characters with its leading space, and stol stops at the first character after
  // the number: " txq=64 " gives 64.
  return at == std::string::npos ? -1 : std::stol(text.substr(at + 5));
}

long shown_txq_once(const std::string& dir, int unit, long frames) {
  long shown = shown_txq(dir, unit);
  // At 50 ms a round, 200 rounds make the 10 s limit. A figure of -1 ends the wait at once.
  for (int i = 0; i < 200 && shown >= 0 && shown < frames; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = shown_txq(dir, unit);
  }
  return shown;
}

}  // namespace kavdtest
