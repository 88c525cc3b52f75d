/*
 * Lets a test play the driver: a Listener owns a socket node, accept wraps a connection to it, and
 * recv_record decodes what the layer sent there. StreamTest joins the two ends, opening the stream
 * first and then accepting it, both on one thread. The text helpers turn results and errors into
 * strings, so a test can compare either with one expectation.
 */
#include "tests/streams/raw_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace streamtest {

Listener::Listener(std::string path) : path_(std::move(path)) {
  fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, since the copy below includes the
  // terminating zero.
  if (path_.size() >= sizeof a.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
  // The backlog lets a connect finish before accept is called, which open_stream relies on.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("cannot listen on " + path_);
}

Listener::~Listener() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::unique_ptr<FixtureConn> Listener::accept() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) throw std::runtime_error("nobody connected to " + path_);
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) throw std::runtime_error("accept failed");
  return std::make_unique<FixtureConn>(c, 1, path_);
}

std::optional<Record> recv_record(FixtureConn& conn, int timeout_ms) {
  pollfd p{conn.fd(), POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
  // The extra byte keeps a record above MAX_RECORD from being cut to a legal size before decode
  // sees it.
  std::vector<std::uint8_t> buf(streams::wire::MAX_RECORD + 1);
  const ssize_t n = ::recv(conn.fd(), buf.data(), buf.size(), 0);
  if (n <= 0) return std::nullopt;
  auto rec = streams::wire::decode(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
  if (!rec) throw std::runtime_error("the layer sent a malformed record");
  return rec;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string text(const streams::strbuf& sb) {
  return sb.len > 0 ? std::string(sb.buf, static_cast<std::size_t>(sb.len)) : std::string();
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string error_text(int e) { return "error " + std::to_string(e); }

std::string read_text(int fd) {
  char b[32];
  const ssize_t n = streams::read(fd, b, sizeof b);
  return n < 0 ? error_text(errno) : std::string(b, static_cast<std::size_t>(n));
}

std::string request_text(int fd, int seconds) {
  streams::strioctl io{0x7a01, seconds, 0, nullptr};
  const int r = streams::ioctl(fd, I_STR, &io);
  return r < 0 ? error_text(errno) : std::to_string(r);
}

std::string test_name(const char* description) {
  std::string n = description;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

void StreamTest::TearDown() {
  if (fd >= 0) streams::close(fd);
  // Reset so that a second call, as from open_stream and then the fixture's end, does not close
  // the number again.
  fd = -1;
}

void StreamTest::open_stream(int flags) {
  TearDown();
  peer.reset();
  // Kept across reopens, because binding the same path again while its node exists would fail.
  if (!node) node = std::make_unique<Listener>(dir / "kav");
  fd = streams::open(node->path().c_str(), flags);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  peer = node->accept();
}

}  // namespace streamtest
