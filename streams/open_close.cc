// Opening and closing streams, and telling them from other descriptors.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "streams/device_path.h"
#include "streams/heap_array.h"
#include "streams/stream.h"
#include "streams/stream_table.h"

namespace streams {

namespace {

// Connects to a device node; the socket, or -1 with connect's errno.
int connect_node(const char* path, int flags) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path, len + 1);
  const int type = SOCK_SEQPACKET | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
  const int sock = ::socket(AF_UNIX, type, 0);
  if (sock < 0) return -1;
  int r;
  do {
    r = ::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int e = errno;
    ::close(sock);
    errno = e;
    return -1;
  }
  // The socket stays blocking: a call that has to wait receives on it
  // directly, every other receive and send says MSG_DONTWAIT. O_NONBLOCK of
  // the caller only decides whether a stream call waits (Stream::nonblock).
  return sock;
}

// A path the system opens (or creates, or refuses); a descriptor it hands
// out anew is no stream, whatever the table still holds for its number.
int system_open(const char* path, int flags, mode_t mode) {
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) table_forget(fd);
  return fd;
}

// What path names when it is no stream: `where` (its mapping) refused a
// connection with `refused`. A socket node whose driver is gone answers as
// a device without its driver; anything else is the system's to open.
int open_no_stream(const char* path, const char* where, int refused, int flags, mode_t mode) {
  struct stat st {};
  const bool present = ::stat(where, &st) == 0;
  if (present && S_ISSOCK(st.st_mode)) {
    errno = refused == ECONNREFUSED ? ENXIO : refused;
    return -1;
  }
  // Anything but a socket node is the system's to open (or to create, or to
  // refuse); a /dev name the device directory does not have keeps its own
  // meaning, so /dev/null and /dev/full stay the system's.
  return system_open(present ? where : path, flags, mode);
}

// A mapped path too long for a socket's address: no driver can answer
// there (connecting would fail with ENAMETOOLONG), so it is looked at as
// any other path. One longer than the system takes names nothing there,
// and the path goes to the system as given.
int open_long_mapped(const char* path, int flags, mode_t mode) {
  HeapArray<char> room;
  if (!room.resize(PATH_MAX)) {
    errno = ENOMEM;
    return -1;
  }
  const char* const where = device_path(path, {room.data(), room.size()});
  if (where == nullptr) return system_open(path, flags, mode);
  return open_no_stream(path, where, ENAMETOOLONG, flags, mode);
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  const LayerCall in_layer;
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // Room for what a socket's address holds, which a device node's path
  // must fit; a longer mapped path is taken apart (no 4 KiB on the stack of
  // every open).
  char room[sizeof(sockaddr_un{}.sun_path)];
  const char* const where = device_path(path, room);
  if (where == nullptr) return open_long_mapped(path, flags, mode);
  // A device node is tried first: only when that fails does the path need
  // a closer look, so opening a stream costs no stat.
  const int sock = connect_node(where, flags);
  if (sock >= 0) {
    table_forget(sock);
    StreamRef s = Stream::create(sock, (flags & O_NONBLOCK) != 0);
    // Without memory for its state the stream cannot be kept: the socket
    // goes (with the stream, when there is one) and open fails.
    if (!s) ::close(sock);
    if (!s || !table_add(std::move(s))) {
      errno = ENOMEM;
      return -1;
    }
    return sock;
  }
  return open_no_stream(path, where, errno, flags, mode);
}

int close(int fd) {
  const LayerCall in_layer;
  StreamRef s = table_remove(fd);
  if (!s) return ::close(fd);
  // Another thread still in a call on this stream is woken; the socket
  // itself closes when the last user lets go of the stream (here, when
  // nobody else holds it).
  if (s.use_count() > 1) ::shutdown(s->sock, SHUT_RDWR);
  return 0;
}

bool is_stream(int fd) { return table_find(fd) != nullptr; }

}  // namespace streams
