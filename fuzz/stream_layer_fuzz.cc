// Fuzz target: the stream layer facing a hostile driver. Each input is a
// script run on one fresh stream: one end of a socketpair is registered in
// the layer's table as a non-blocking stream (as open() registers a
// connected node), the other end plays the driver. The script sends raw or
// shaped records from the driver's end and calls getmsg, read, write,
// putmsg, poll and ioctl(I_STR) on the stream with buffers of exactly the
// size the call is told, so any copy past them is a heap overflow.
//
// Besides memory faults the target checks what the layer promises: lengths
// it reports lie within the caller's maxlen and n, result bits are only
// MORECTL and MOREDATA, POLLHUP never comes with POLLOUT, and every record
// it sends towards the driver is well formed (an IOCTL carries exactly the
// request given). A broken promise aborts.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "streams/stream.h"
#include "streams/stream_table.h"
#include "streams/wire.h"

namespace {

namespace wire = streams::wire;
using Bytes = std::vector<std::uint8_t>;

/// Script steps, chosen by one byte each.
enum Op : std::uint8_t { RAW, SHAPED, GETMSG, READ, WRITE, PUTMSG, POLL, IOCTL, PEER_SHUT, OP_COUNT };

/// Most script steps one input runs, so no input takes long.
constexpr int MAX_STEPS = 64;
/// Largest caller buffer: past the largest part, without allocating what
/// a 32-bit length could ask for.
constexpr std::int32_t MAX_BUFFER = 2 * wire::MAX_PART + 2;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "stream layer: %s\n", what);
  std::abort();
}

/// Payload bytes: what the input still holds, then a fixed pattern.
Bytes payload(fuzz::Input& in, std::size_t n) {
  Bytes out(n);
  const auto given = in.bytes(n);
  std::copy(given.begin(), given.end(), out.begin());
  for (std::size_t i = given.size(); i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

std::size_t part_bytes(std::int32_t len) { return len < 0 ? 0 : static_cast<std::size_t>(len); }

/// A record from the driver's end whose header is shaped like the type it
/// names, with lengths at the edges and now and then a payload one byte
/// off, so the fuzzer reaches past the layer's record check as well as
/// into it. It may be larger than the largest record.
Bytes shaped_record(fuzz::Input& in) {
  constexpr std::uint32_t types[] = {wire::MSG, wire::MSG, wire::IOCTL, wire::IOCACK,
                                     wire::IOCNAK, wire::HANGUP, 0, 6};
  constexpr std::int32_t firsts[] = {0, 1, 2, -1};
  wire::Header h{};
  h.type = in.pick(types);
  h.w1 = in.byte() < 200 ? in.pick(firsts) : in.value<std::int32_t>();
  const std::int32_t a = fuzz::part_length(in);
  std::size_t n = part_bytes(a);
  switch (h.type) {
    case wire::MSG:
      h.w2 = a;
      h.w3 = fuzz::part_length(in);
      n += part_bytes(h.w3);
      break;
    case wire::IOCTL:
      h.w4 = a;
      break;
    case wire::IOCACK:
    case wire::IOCNAK:
      h.w2 = in.value<std::int32_t>();
      h.w3 = a;
      break;
    case wire::HANGUP:
      n = 0;
      break;
    default:
      h.w2 = in.value<std::int32_t>();
      break;
  }
  const std::uint8_t skew = in.byte();
  if (skew % 8 == 0) n = n + skew / 8 % 3 - (n > 0 ? 1 : 0);
  n = std::min(n, wire::MAX_RECORD + 16 - wire::HEADER_SIZE);
  const Bytes body = payload(in, n);
  return wire::encode(h, body);
}

/// A record as the script gives it: either raw bytes or a shaped one.
Bytes driver_record(fuzz::Input& in, bool raw) {
  if (!raw) return shaped_record(in);
  const auto b = in.bytes(in.value<std::uint16_t>() % 4097);
  return Bytes(b.begin(), b.end());
}

/// Sends one record without blocking; a full socket or a closed stream
/// simply loses it, as a driver's burst might.
void send_quietly(int peer, const Bytes& pkt) {
  [[maybe_unused]] const ssize_t n = ::send(peer, pkt.data(), pkt.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

/// Checks one record the layer sent towards the driver.
wire::Header checked(std::span<const std::uint8_t> pkt) {
  const auto h = wire::check(pkt);
  if (!h) broken("sent a malformed record");
  if (h->type != wire::MSG && h->type != wire::IOCTL) broken("sent a record only a driver sends");
  return *h;
}

/// One part descriptor for getmsg or putmsg, with storage of exactly the
/// size it claims.
struct Part {
  bool given = false;
  std::vector<char> buf;
  streams::strbuf sb{};
  streams::strbuf* ptr() { return given ? &sb : nullptr; }
};

/// A part to receive into: absent, or with a maxlen at the edges.
Part receive_part(fuzz::Input& in) {
  Part p;
  p.given = in.byte() % 5 != 0;
  const std::int32_t maxlen = std::min(fuzz::part_length(in), MAX_BUFFER);
  p.buf.resize(part_bytes(maxlen));
  p.sb = {maxlen, 0x5a5a5a5a, p.buf.data()};
  return p;
}

/// A part to send: absent, or with a len at the edges (-1 leaves it out).
Part send_part(fuzz::Input& in) {
  Part p;
  p.given = in.byte() % 5 != 0;
  const std::int32_t len = std::min(fuzz::part_length(in), MAX_BUFFER);
  const Bytes b = payload(in, part_bytes(len));
  p.buf.assign(b.begin(), b.end());
  p.sb = {0, len, p.buf.data()};
  return p;
}

void do_getmsg(int fd, fuzz::Input& in) {
  Part ctl = receive_part(in);
  Part data = receive_part(in);
  constexpr int flag_choices[] = {0, RS_HIPRI, 0, 2, -1};
  int flags = in.pick(flag_choices);
  const bool no_flags = in.byte() % 16 == 0;
  const int r = streams::getmsg(fd, ctl.ptr(), data.ptr(), no_flags ? nullptr : &flags);
  if (r == -1) return;
  if (r < 0 || (r & ~(MORECTL | MOREDATA)) != 0) broken("getmsg result bits");
  if (flags != 0 && flags != RS_HIPRI) broken("getmsg flags");
  for (const Part* p : {&ctl, &data}) {
    if (!p->given || p->sb.maxlen < 0) continue;
    if (p->sb.len < -1 || p->sb.len > p->sb.maxlen) broken("getmsg len outside maxlen");
  }
}

void do_read(int fd, fuzz::Input& in) {
  const std::size_t n = part_bytes(std::min(fuzz::part_length(in), MAX_BUFFER));
  std::vector<char> buf(n);
  const ssize_t r = streams::read(fd, buf.data(), n);
  if (r < -1 || r > static_cast<ssize_t>(n)) broken("read length outside n");
}

void do_write(int fd, fuzz::Input& in) {
  const std::size_t n = part_bytes(std::min(fuzz::part_length(in), MAX_BUFFER));
  const Bytes b = payload(in, n);
  const ssize_t r = streams::write(fd, b.data(), n);
  if (r != -1 && r != static_cast<ssize_t>(n)) broken("write length");
}

void do_putmsg(int fd, fuzz::Input& in) {
  Part ctl = send_part(in);
  Part data = send_part(in);
  constexpr int flag_choices[] = {0, RS_HIPRI, 2};
  const int r = streams::putmsg(fd, ctl.ptr(), data.ptr(), in.pick(flag_choices));
  if (r != 0 && r != -1) broken("putmsg result");
}

void do_poll(int fd, fuzz::Input& in) {
  constexpr short event_choices[] = {POLLIN, POLLPRI, POLLOUT, POLLIN | POLLPRI | POLLOUT, 0};
  pollfd p{fd, in.byte() < 200 ? in.pick(event_choices) : in.value<short>(), 0};
  const int r = streams::poll(&p, 1, 0);
  if (r < -1 || r > 1) broken("poll count");
  if ((p.revents & POLLHUP) && (p.revents & POLLOUT)) broken("POLLHUP with POLLOUT");
}

/// A record the driver's end sends once the I_STR request has come; those
/// marked answer carry the request's id (plus delta) in w1.
struct Scripted {
  Bytes pkt;
  bool answer = false;
  std::int32_t delta = 0;
};

/// The driver's side of one I_STR request: takes records until the IOCTL
/// comes (checking every one), checks it is the request given, then sends
/// the script. Gives up when `done` is set (the call has returned).
void respond(int peer, const wire::Header& want, const Bytes& want_data,
             std::vector<Scripted> script, const std::atomic<bool>& done) {
  Bytes buf(wire::MAX_RECORD + 1);
  std::int32_t id = 0;
  for (;;) {
    if (done) return;
    pollfd p{peer, POLLIN, 0};
    ::poll(&p, 1, 20);
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    const std::span<const std::uint8_t> pkt(buf.data(), static_cast<std::size_t>(n));
    const wire::Header h = checked(pkt);
    if (h.type != wire::IOCTL) continue;
    if (h.w2 != want.w2 || h.w3 != want.w3 || h.w4 != want.w4 ||
        !std::equal(want_data.begin(), want_data.end(), pkt.begin() + wire::HEADER_SIZE))
      broken("IOCTL record differs from the request");
    id = h.w1;
    break;
  }
  for (Scripted& s : script) {
    if (s.answer && s.pkt.size() >= 8) {
      const std::int32_t w1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) + s.delta);
      std::memcpy(s.pkt.data() + 4, &w1, sizeof w1);
    }
    for (;;) {
      if (::send(peer, s.pkt.data(), s.pkt.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) break;
      if (errno != EAGAIN && errno != EINTR) return;  // stream gone or record refused
      if (done) return;
      pollfd p{peer, POLLOUT, 0};
      ::poll(&p, 1, 20);
    }
  }
}

/// The last record of a script, so the request always ends: its answer
/// (IOCACK or IOCNAK, well formed) or a hang-up.
Scripted terminator(fuzz::Input& in) {
  const std::uint8_t kind = in.byte() % 3;
  if (kind == 2) return {wire::encode(wire::Header{wire::HANGUP, 0, 0, 0, 0}), false, 0};
  const std::int32_t n = std::clamp(fuzz::part_length(in), 0, wire::MAX_PART);
  const std::int32_t w2 = in.value<std::int32_t>();
  const wire::Header h{kind == 0 ? wire::IOCACK : wire::IOCNAK, 0, w2, n, 0};
  return {wire::encode(h, payload(in, static_cast<std::size_t>(n))), true, 0};
}

void do_ioctl(int fd, int peer, fuzz::Input& in) {
  constexpr std::int32_t timeouts[] = {-1, 0, 1, 3600};
  streams::strioctl sio{};
  sio.ic_cmd = in.value<std::int32_t>();
  sio.ic_timout = in.byte() < 240 ? in.pick(timeouts) : in.value<std::int32_t>();
  sio.ic_len = std::min(fuzz::part_length(in), MAX_BUFFER);
  Bytes sent = payload(in, part_bytes(sio.ic_len));
  std::vector<char> dp(sent.begin(), sent.end());
  sio.ic_dp = dp.data();

  std::vector<Scripted> script;
  for (int i = in.byte() % 4; i > 0; --i) {
    const std::uint8_t how = in.byte();
    Scripted s{driver_record(in, how % 4 == 0), how % 2 == 1, 0};
    s.delta = how < 224 ? 0 : static_cast<std::int8_t>(in.byte());
    script.push_back(std::move(s));
  }
  script.push_back(terminator(in));

  const wire::Header want{wire::IOCTL, 0, sio.ic_cmd, sio.ic_timout, sio.ic_len};
  std::atomic<bool> done{false};
  std::thread driver(respond, peer, want, std::cref(sent), std::move(script), std::cref(done));
  errno = 0;
  const int r = streams::ioctl(fd, I_STR, &sio);
  done = true;
  driver.join();
  if (r == -1 && errno == 0) broken("ioctl failed without an error");
}

/// Everything the layer sent that nobody took must be well formed too.
void drain_peer(int peer) {
  Bytes buf(wire::MAX_RECORD + 1);
  for (;;) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n <= 0) return;
    checked({buf.data(), static_cast<std::size_t>(n)});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) broken("socketpair");
  const int fd = sv[0];
  const int peer = sv[1];
  // As open() leaves a node's socket: non-blocking underneath, registered.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  streams::table_forget(fd);
  if (!streams::table_add(streams::Stream::create(fd, true))) std::abort();

  fuzz::Input in{data, size};
  for (int step = 0; step < MAX_STEPS && !in.empty(); ++step) {
    switch (in.byte() % OP_COUNT) {
      case RAW:
        send_quietly(peer, driver_record(in, true));
        break;
      case SHAPED:
        send_quietly(peer, shaped_record(in));
        break;
      case GETMSG:
        do_getmsg(fd, in);
        break;
      case READ:
        do_read(fd, in);
        break;
      case WRITE:
        do_write(fd, in);
        break;
      case PUTMSG:
        do_putmsg(fd, in);
        break;
      case POLL:
        do_poll(fd, in);
        break;
      case IOCTL:
        do_ioctl(fd, peer, in);
        break;
      case PEER_SHUT:
        ::shutdown(peer, SHUT_WR);
        break;
    }
  }
  drain_peer(peer);
  streams::close(fd);
  ::close(peer);
  return 0;
}
