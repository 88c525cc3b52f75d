// The standard calls, in front of the system's: open, close, read, write,
// poll and ioctl reach the stream layer for the descriptors and device nodes
// of the socket transport and the system for everything else; putmsg,
// getmsg and isastream, which this C library lacks, are the layer's alone.
//
// Definitions of the standard names take the place of the C library's for
// the whole program: linked into a program, or preloaded into one with
// LD_PRELOAD. The layer's own calls of the same names, made inside one of
// these (LayerCall), go on to the system's definitions (system.h).
#include <fcntl.h>
#include <poll.h>
#include <stropts.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

#include "streams/stream.h"
#include "streams/system.h"

// The entry points are what the shared build exports; all else stays inside.
#define ZEB_STREAMS_API extern "C" __attribute__((visibility("default")))

namespace {

// open takes a mode argument only when it may create a file.
bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

}  // namespace

ZEB_STREAMS_API int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = 0;
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the checker loses it on the branch
  if (takes_mode(flags)) mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  if (streams::inside_layer()) return streams::sys::open(path, flags, mode);
  return streams::open(path, flags, mode);
}

// The same call under the name large-file programs link against.
ZEB_STREAMS_API int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = 0;
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the checker loses it on the branch
  if (takes_mode(flags)) mode = static_cast<mode_t>(va_arg(ap, int));
  va_end(ap);
  if (streams::inside_layer()) return streams::sys::open64(path, flags, mode);
  return streams::open(path, flags, mode);
}

ZEB_STREAMS_API int close(int fd) {
  if (streams::inside_layer()) return streams::sys::close(fd);
  return streams::close(fd);
}

ZEB_STREAMS_API ssize_t read(int fd, void* buf, std::size_t n) {
  if (streams::inside_layer()) return streams::sys::read(fd, buf, n);
  return streams::read(fd, buf, n);
}

ZEB_STREAMS_API ssize_t write(int fd, const void* buf, std::size_t n) {
  if (streams::inside_layer()) return streams::sys::write(fd, buf, n);
  return streams::write(fd, buf, n);
}

ZEB_STREAMS_API int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  if (streams::inside_layer()) return streams::sys::poll(fds, nfds, timeout);
  return streams::poll(fds, nfds, timeout);
}

// Declared as the standard has it; the C library's callers pass the request
// as an unsigned long, of which only the low 32 bits are read, as the kernel
// reads them. A stream answers I_STR alone; I_STR on any other descriptor
// fails as the layer fails it (ENOSTR), every other request is the system's.
ZEB_STREAMS_API int ioctl(int fd, int request, ...) {
  va_list ap;
  va_start(ap, request);
  void* const arg = va_arg(ap, void*);
  va_end(ap);
  if (streams::inside_layer() || (request != I_STR && !streams::is_stream(fd)))
    return streams::sys::ioctl(fd, static_cast<unsigned int>(request), arg);
  return streams::ioctl(fd, request, static_cast<strioctl*>(arg));
}

ZEB_STREAMS_API int putmsg(int fd, const strbuf* ctlptr, const strbuf* dataptr, int flags) {
  return streams::putmsg(fd, ctlptr, dataptr, flags);
}

ZEB_STREAMS_API int getmsg(int fd, strbuf* ctlptr, strbuf* dataptr, int* flagsp) {
  return streams::getmsg(fd, ctlptr, dataptr, flagsp);
}

ZEB_STREAMS_API int isastream(int fd) {
  if (streams::is_stream(fd)) return 1;
  return fcntl(fd, F_GETFD) < 0 ? -1 : 0;  // EBADF when fd is not open
}

// The C library's checked forms of read, poll and open, which a program
// built with _FORTIFY_SOURCE calls in place of the plain ones wherever the
// compiler knows the buffer's size. They check as the library does and go
// on to the entry points above, so a fortified program's streams still
// reach the layer.
extern "C" [[noreturn]] void __chk_fail();  // NOLINT(bugprone-reserved-identifier): the C library's

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's names
ZEB_STREAMS_API ssize_t __read_chk(int fd, void* buf, std::size_t n, std::size_t buflen) {
  if (n > buflen) __chk_fail();
  return read(fd, buf, n);
}

ZEB_STREAMS_API int __poll_chk(struct pollfd* fds, nfds_t nfds, int timeout, std::size_t fdslen) {
  if (fdslen / sizeof *fds < nfds) __chk_fail();
  return poll(fds, nfds, timeout);
}

// open's checked form for calls without a mode (so never creating a file).
ZEB_STREAMS_API int __open_2(const char* path, int flags) {
  if (takes_mode(flags)) __chk_fail();
  return open(path, flags);
}

ZEB_STREAMS_API int __open64_2(const char* path, int flags) {
  if (takes_mode(flags)) __chk_fail();
  return open64(path, flags);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
