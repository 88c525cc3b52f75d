/*
 * Connects a blocking sequenced-packet socket to one node and trades whole records on it; a failed
 * constructor leaves fd_ empty, which makes send, and through it ask, fail at once.
 */
#include "tests/stress/probe_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace stress {

namespace wire = streams::wire;

ProbeStream::ProbeStream(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null.
  if (path.size() >= sizeof sa.sun_path) return;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  fd_ = kavd::UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (fd_ && ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) fd_.reset();
}

bool ProbeStream::send(const Bytes& pkt) {
  return fd_ && ::send(fd_.get(), pkt.data(), pkt.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(pkt.size());
}

std::optional<wire::Record> ProbeStream::ask(const Bytes& pkt) {
  if (!send(pkt)) return std::nullopt;
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return std::nullopt;
  // The extra byte keeps an oversized record from being cut to a legal length.
  Bytes buf(wire::MAX_RECORD + 1);
  const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
  if (n <= 0) return std::nullopt;
  return wire::decode({buf.data(), static_cast<std::size_t>(n)});
}

}  // namespace stress
