// The scripted driver behind the tools' fuzz targets: every stream call the
// tools make, answered from the input (see scripted_driver.h).
#include "fuzz/scripted_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sanitizer/asan_interface.h>
#include <stropts.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "portaccess/dlpi.h"
#include "streams/stream.h"

namespace fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

/// Stream descriptors the driver hands out start here, well above any
/// descriptor the process has, so none is taken for a file.
constexpr int FIRST_FD = 4000;
/// Frames written and not yet read back that a stream keeps.
constexpr std::size_t MAX_ECHOED = 32;
/// Calls a tool may make once the driver has gone; a tool that handles a
/// dead driver ends long before.
constexpr long MAX_CALLS_AFTER_END = 10000;

/// The errors a failing call reports, the ones a stream and a driver give.
constexpr int CALL_ERRORS[] = {ENXIO, EIO, EINTR, EAGAIN, ETIME, EPROTO, EINVAL, ENODATA, EBADMSG, ENOSR};

[[noreturn]] void fault(const char* what) {
  // Standard error is the tool's own while it runs; this goes to the terminal.
  static constexpr char head[] = "scripted driver: ";
  (void)!::write(STDERR_FILENO, head, sizeof head - 1);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, "\n", 1);
  std::abort();
}

/// The whole of [p, p + n) must be memory the tool owns: a claimed length
/// beyond its buffer is a fault even when the answer would be short.
void claim(const void* p, std::size_t n, const char* what) {
  if (n == 0) return;
  if (p == nullptr) fault(what);
  if (__asan_region_is_poisoned(const_cast<void*>(p), n) != nullptr) fault(what);
}

/// The bytes of a part the tool sends, as the stream layer reads them.
Bytes take(const void* p, std::size_t n, const char* what) {
  claim(p, n, what);
  const auto* b = static_cast<const std::uint8_t*>(p);
  return n == 0 ? Bytes{} : Bytes(b, b + n);
}

struct Stream {
  std::deque<Bytes> echoed;     ///< frames written, on their way back
  std::uint32_t last_prim = 0;  ///< primitive of the last control part sent
};

/// One message the driver sends up: parts absent when empty optionals.
struct Message {
  std::optional<Bytes> ctl;
  std::optional<Bytes> data;
  bool hipri = false;
};

struct Driver {
  Input script{nullptr, 0};
  std::map<int, Stream> streams;
  int next_fd = FIRST_FD;
  long calls_after_end = 0;
};

Driver driver;

/// True while the script lasts. Past its end the driver has gone, and each
/// call counts towards the bound.
bool alive() {
  if (!driver.script.empty()) return true;
  if (++driver.calls_after_end > MAX_CALLS_AFTER_END)
    fault("the tool goes on calling a driver that has gone");
  return false;
}

Stream* find(int fd) {
  const auto it = driver.streams.find(fd);
  return it == driver.streams.end() ? nullptr : &it->second;
}

int fail(int e) {
  errno = e;
  return -1;
}

int scripted_error() { return driver.script.pick(CALL_ERRORS); }

/// A length from the script, cut to what the transport carries; -1 stays
/// -1 (no such part).
int scripted_length() {
  const std::int32_t n = part_length(driver.script);
  if (n < 0) return -1;
  return std::min<std::int32_t>(n, streams::MAX_PART);
}

/// n bytes from the script, zeros once it is spent.
Bytes scripted_bytes(std::size_t n) {
  Bytes b(n, 0);
  const auto from = driver.script.bytes(n);
  std::copy(from.begin(), from.end(), b.begin());
  return b;
}

template <typename T>
Bytes record_bytes(const T& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

/// The driver's answer to the control part last sent on s.
Message reply(const Stream& s) {
  const std::uint8_t kind = driver.script.byte() % 8;
  if (kind <= 3) return {record_bytes(dl_ok_ack_t{DL_OK_ACK, s.last_prim}), std::nullopt, true};
  if (kind == 4) {
    const dl_error_ack_t e{DL_ERROR_ACK, s.last_prim, driver.script.byte(),
                               driver.script.byte()};
    return {record_bytes(e), std::nullopt, true};
  }
  if (kind == 5) {
    // The acknowledgement on the ordinary band, or cut short.
    Bytes ack = record_bytes(dl_ok_ack_t{DL_OK_ACK, s.last_prim});
    const bool cut = (driver.script.byte() & 1) != 0;
    if (cut) ack.resize(driver.script.byte() % ack.size());
    return {ack, std::nullopt, cut};
  }
  // Any control part, sometimes with a data part.
  Message m;
  const std::uint8_t shape = driver.script.byte();
  if (const int n = scripted_length(); n >= 0) m.ctl = scripted_bytes(static_cast<std::size_t>(n));
  if ((shape & 2) != 0)
    if (const int n = scripted_length(); n >= 0) m.data = scripted_bytes(static_cast<std::size_t>(n));
  m.hipri = (shape & 1) != 0 && m.ctl;
  return m;
}

/// One part into the tool's buffer as getmsg delivers it; `more` when some
/// of it stays undelivered (it is dropped: the next call is a new message).
int deliver(const std::optional<Bytes>& part, strbuf* sb, int more) {
  if (!part) {
    if (sb != nullptr) sb->len = -1;
    return 0;
  }
  if (sb == nullptr || sb->maxlen < 0) return more;
  claim(sb->buf, static_cast<std::size_t>(sb->maxlen), "getmsg: maxlen beyond the buffer");
  const std::size_t n = std::min(part->size(), static_cast<std::size_t>(sb->maxlen));
  if (n > 0) std::memcpy(sb->buf, part->data(), n);
  sb->len = static_cast<int>(n);
  return n < part->size() ? more : 0;
}

/// The frame a read returns: the oldest one written, intact or damaged, or
/// one the driver makes up when none is on its way.
Bytes next_frame(Stream& s, bool damaged) {
  Bytes f;
  if (s.echoed.empty()) {
    const int n = scripted_length();
    f = scripted_bytes(static_cast<std::size_t>(std::max(n, 0)));
  } else {
    f = std::move(s.echoed.front());
    s.echoed.pop_front();
  }
  if (damaged) {
    const std::uint8_t how = driver.script.byte();
    const std::uint16_t at = driver.script.value<std::uint16_t>();
    if (how % 3 == 0 && !f.empty()) f[at % f.size()] ^= static_cast<std::uint8_t>(how | 1);
    if (how % 3 == 1) f.resize(f.empty() ? 0 : at % f.size());
    if (how % 3 == 2) f.resize(f.size() + 1 + at % 64, how);
  }
  return f;
}

}  // namespace

void driver_start(Input script) {
  driver = Driver{};
  driver.script = script;
}

}  // namespace fuzz

// The tools' calls of the standard names come here. The target is linked
// with --wrap for open, close, read, write, poll and ioctl: a call on one of
// the driver's streams (or, for open, on a device node) is the driver's, any
// other goes on to the system, as the fuzzer's own calls do. putmsg and
// getmsg, which the C library lacks, are the driver's alone.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
int __real_open(const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_read(int fd, void* buf, std::size_t n);
ssize_t __real_write(int fd, const void* buf, std::size_t n);
int __real_poll(struct pollfd* fds, nfds_t nfds, int timeout);
int __real_ioctl(int fd, unsigned long request, ...);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}

namespace {

using fuzz::alive;
using fuzz::driver;
using fuzz::fail;

/// True when any of the descriptors is one of the driver's streams.
bool any_stream(const pollfd* fds, nfds_t nfds) {
  for (nfds_t i = 0; i < nfds; ++i)
    if (fuzz::find(fds[i].fd) != nullptr) return true;
  return false;
}

int scripted_open(const char* path) {
  (void)std::strlen(path);  // the whole name is read, as a path lookup does
  if (!alive()) return fail(ENXIO);
  const std::uint8_t b = driver.script.byte() % 8;
  if (b == 6) return fail(ENOENT);
  if (b == 7) return fail(fuzz::scripted_error());
  const int fd = driver.next_fd++;
  driver.streams[fd] = {};
  return fd;
}


ssize_t scripted_read(fuzz::Stream* s, void* buf, std::size_t n) {
  fuzz::claim(buf, n, "read: length beyond the buffer");
  fuzz::Bytes f;
  if (!alive()) {
    // A hung-up stream still gives what came before the hang-up, then end
    // of file.
    if (s->echoed.empty()) return 0;
    f = std::move(s->echoed.front());
    s->echoed.pop_front();
  } else {
    const std::uint8_t b = driver.script.byte() % 8;
    if (b == 6) return fail(fuzz::scripted_error());
    if (b == 7) {
      // An empty frame, in place of the next one.
      if (!s->echoed.empty()) s->echoed.pop_front();
      return 0;
    }
    f = fuzz::next_frame(*s, b == 5);
  }
  const std::size_t k = std::min(n, f.size());
  if (k > 0) std::memcpy(buf, f.data(), k);
  return static_cast<ssize_t>(k);
}

ssize_t scripted_write(fuzz::Stream* s, const void* buf, std::size_t n) {
  if (n > static_cast<std::size_t>(streams::MAX_PART)) return fail(ERANGE);
  fuzz::Bytes frame = fuzz::take(buf, n, "write: length beyond the buffer");
  if (!alive()) return fail(ENXIO);
  if (driver.script.byte() % 8 == 7) return fail(fuzz::scripted_error());
  if (s->echoed.size() == fuzz::MAX_ECHOED) s->echoed.pop_front();
  s->echoed.push_back(std::move(frame));
  return static_cast<ssize_t>(n);
}

int scripted_poll(struct pollfd* fds, nfds_t nfds) {
  fuzz::claim(fds, nfds * sizeof *fds, "poll: more descriptors than the array holds");
  const bool up = alive();
  std::uint8_t b = 0;
  if (up) {
    b = driver.script.byte() % 8;
    if (b == 7) return fail(EINTR);
    if (b == 6) driver.script = fuzz::Input{nullptr, 0};  // the driver dies now
  }
  const bool hung = !up || b == 6;
  int ready = 0;
  for (nfds_t i = 0; i < nfds; ++i) {
    pollfd& p = fds[i];
    p.revents = 0;
    const fuzz::Stream* s = fuzz::find(p.fd);
    if (s == nullptr) {
      p.revents = POLLNVAL;
    } else if (b != 5) {  // 5: nothing happens before the time-out
      if ((p.events & POLLIN) && !s->echoed.empty()) p.revents |= POLLIN;
      if (hung)
        p.revents |= POLLHUP;
      else if (p.events & POLLOUT)
        p.revents |= POLLOUT;
    }
    if (p.revents != 0) ++ready;
  }
  return ready;
}

}  // namespace

extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

int putmsg(int fd, const strbuf* ctlptr, const strbuf* dataptr, int flags) {
  fuzz::Stream* s = fuzz::find(fd);
  if (s == nullptr) return fail(EBADF);
  if (flags != 0 && flags != RS_HIPRI) return fail(EINVAL);
  for (const strbuf* sb : {ctlptr, dataptr})
    if (sb != nullptr && (sb->len < -1 || sb->len > streams::MAX_PART)) return fail(ERANGE);
  if (ctlptr != nullptr && ctlptr->len > 0) {
    const fuzz::Bytes ctl = fuzz::take(ctlptr->buf, static_cast<std::size_t>(ctlptr->len),
                                       "putmsg: control length beyond the buffer");
    s->last_prim = 0;
    if (ctl.size() >= sizeof s->last_prim) std::memcpy(&s->last_prim, ctl.data(), sizeof s->last_prim);
  }
  if (dataptr != nullptr && dataptr->len > 0)
    (void)fuzz::take(dataptr->buf, static_cast<std::size_t>(dataptr->len),
                     "putmsg: data length beyond the buffer");
  if (!alive()) return fail(ENXIO);
  if (driver.script.byte() % 8 == 7) return fail(fuzz::scripted_error());
  return 0;
}

int getmsg(int fd, strbuf* ctlptr, strbuf* dataptr, int* flagsp) {
  const fuzz::Stream* s = fuzz::find(fd);
  if (s == nullptr) return fail(EBADF);
  if (flagsp == nullptr || (*flagsp != 0 && *flagsp != RS_HIPRI)) return fail(EINVAL);
  if (!alive()) {
    // A hung-up stream: end of file, both parts empty.
    if (ctlptr != nullptr) ctlptr->len = 0;
    if (dataptr != nullptr) dataptr->len = 0;
    *flagsp = 0;
    return 0;
  }
  if (driver.script.byte() % 8 == 7) return fail(fuzz::scripted_error());
  const fuzz::Message m = fuzz::reply(*s);
  const int more = fuzz::deliver(m.ctl, ctlptr, MORECTL) | fuzz::deliver(m.data, dataptr, MOREDATA);
  *flagsp = m.hipri ? RS_HIPRI : 0;
  return more;
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  auto* const arg = va_arg(ap, strioctl*);
  va_end(ap);
  if (fuzz::find(fd) == nullptr) return __real_ioctl(fd, request, arg);
  if (static_cast<int>(request) != I_STR || arg == nullptr || arg->ic_len < 0) return fail(EINVAL);
  if (arg->ic_len > streams::MAX_PART) return fail(ERANGE);
  const auto len = static_cast<std::size_t>(arg->ic_len);
  const fuzz::Bytes sent = fuzz::take(arg->ic_dp, len, "ioctl: ic_len beyond the buffer");
  if (!alive()) return fail(ENXIO);

  const std::uint8_t kind = driver.script.byte() % 8;
  if (kind == 7) return fail(driver.script.byte() % 2 == 0 ? ETIME : ENXIO);
  fuzz::Bytes answer;
  int result = 0;
  if (kind <= 3) {
    answer = fuzz::scripted_bytes(len);  // a record of the size asked
  } else if (kind == 4) {
    answer = sent;  // the record given back as it came
  } else {
    const int n = fuzz::scripted_length();
    answer = fuzz::scripted_bytes(static_cast<std::size_t>(std::max(n, 0)));
    if (kind == 5) result = driver.script.value<std::int32_t>();
  }
  // At most the bytes given on entry go back; ic_len tells what the driver
  // returned all the same.
  const std::size_t n = std::min(answer.size(), len);
  if (n > 0) std::memcpy(arg->ic_dp, answer.data(), n);
  if (kind == 6) {
    if (!answer.empty()) arg->ic_len = static_cast<int>(answer.size());
    return fail(fuzz::scripted_error());
  }
  arg->ic_len = static_cast<int>(answer.size());
  return result;
}

int __wrap_open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int mode = 0;
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the checker loses it on the branch
  if ((flags & O_CREAT) != 0) mode = va_arg(ap, int);
  va_end(ap);
  if (path == nullptr) return fail(EFAULT);
  if (std::strncmp(path, "/dev/", 5) != 0) return __real_open(path, flags, mode);
  return scripted_open(path);
}

int __wrap_close(int fd) {
  if (driver.streams.erase(fd) == 0) return __real_close(fd);
  return 0;
}

ssize_t __wrap_read(int fd, void* buf, std::size_t n) {
  fuzz::Stream* s = fuzz::find(fd);
  return s == nullptr ? __real_read(fd, buf, n) : scripted_read(s, buf, n);
}

ssize_t __wrap_write(int fd, const void* buf, std::size_t n) {
  fuzz::Stream* s = fuzz::find(fd);
  return s == nullptr ? __real_write(fd, buf, n) : scripted_write(s, buf, n);
}

int __wrap_poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  if (fds == nullptr || !any_stream(fds, nfds)) return __real_poll(fds, nfds, timeout);
  return scripted_poll(fds, nfds);
}

// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}  // extern "C"
