/// The transport as the minimal reference clients use it: straight on the
/// socket, one system call per record and nothing kept between calls. A
/// client that knows what its driver sends needs no queues, so these make
/// exactly the calls the exchange itself does. Header only, so that every
/// reference is one source file linked as the tools are.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "streams/wire.h"

namespace bench::raw {

using streams::wire::Header;

/// Connects to device node `name` in $KAV_DEVDIR (else /dev); -1 on failure.
inline int open_node(const char* name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const char* dir = std::getenv("KAV_DEVDIR");
  if (dir == nullptr || *dir == '\0') dir = "/dev";
  const std::size_t dl = std::strlen(dir), nl = std::strlen(name);
  if (dl + 1 + nl >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, dir, dl);
  addr.sun_path[dl] = '/';
  std::memcpy(addr.sun_path + dl + 1, name, nl + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// Sends one record: header, then a, then b. False when it failed.
inline bool send(int fd, const Header& h, const void* a = nullptr, std::size_t alen = 0,
                 const void* b = nullptr, std::size_t blen = 0) {
  iovec iov[3] = {{const_cast<Header*>(&h), sizeof h},
                  {const_cast<void*>(a), alen},
                  {const_cast<void*>(b), blen}};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = 3;
  return ::sendmsg(fd, &m, MSG_NOSIGNAL) >= 0;
}

/// Receives one record, waiting for it: its header into h and its payload
/// into buf (at most n bytes). Returns the payload's length, -1 on failure
/// or when the driver closed its end.
inline ssize_t receive(int fd, Header& h, void* buf, std::size_t n) {
  iovec iov[2] = {{&h, sizeof h}, {buf, n}};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = 2;
  const ssize_t r = ::recvmsg(fd, &m, 0);
  if (r < static_cast<ssize_t>(sizeof h)) return -1;
  return r - static_cast<ssize_t>(sizeof h);
}

/// One I_STR exchange: the request, then its answer into dp (at most len
/// bytes). Returns the answer's w2 (the result, or the error number of an
/// IOCNAK, negated), or -1000 when the transport failed.
inline int request(int fd, std::int32_t id, int cmd, int timout, void* dp, int len) {
  if (!send(fd, Header{streams::wire::IOCTL, id, cmd, timout, len}, dp, static_cast<std::size_t>(len)))
    return -1000;
  Header h{};
  if (receive(fd, h, dp, static_cast<std::size_t>(len)) < 0) return -1000;
  return h.type == streams::wire::IOCACK ? h.w2 : -h.w2;
}

}  // namespace bench::raw
