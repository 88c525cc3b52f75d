// Fuzz target: the simulated driver decoding hostile records. One simulator
// serves a temporary device directory for the whole run (one card, units 0
// to 3). Each input is a script of steps on up to MAX_CONNS connections of
// its own to the clone node and the port nodes: raw records, IOCTL and MSG
// records shaped like the driver's requests (known commands and DLPI
// primitives with lengths at the edges), reading what came back, waiting
// for a stream's earlier requests to be answered, and abrupt closes. After
// every input a fresh stream of port 0 must still have its S_IOCGETMODE
// answered, with a well-formed record; a simulator that is stuck, dead or
// speaking out of turn aborts the run.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kavd/simulator.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "streams/wire.h"

namespace {

namespace pa = portaccess;
namespace wire = streams::wire;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

/// Script steps, chosen by one byte each.
enum Op : std::uint8_t { CONNECT, RAW, IOCTL, DLPI, DRAIN, SYNC, CLOSE, OP_COUNT };

constexpr int MAX_STEPS = 64;
constexpr std::size_t MAX_CONNS = 8;
/// How long an answer may take before the simulator counts as stuck.
constexpr auto ANSWER_WAIT = std::chrono::seconds(5);
/// How long a sync waits on a stream that has carried frames. Such a
/// stream is read only as fast as its port's line sends what it holds (the
/// transport's flow control), and not at all while the port has no
/// transmit clock, so a request behind its frames may wait for ever: its
/// sync only gives the simulator time to catch up, and proves nothing.
constexpr auto FLOW_CONTROLLED_WAIT = std::chrono::milliseconds(100);
/// Id of the requests the target itself makes (syncs and the final check).
constexpr std::int32_t PROBE_ID = 0x7fff0001;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "kavd: %s\n", what);
  std::abort();
}

/// The simulator and its directory, made once; removed when the run ends.
struct Card {
  std::filesystem::path dir;
  std::unique_ptr<kavd::BackgroundSimulator> sim;

  Card() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavfuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) broken("no temporary directory");
    dir = pattern;
    kavd::Options opts;
    opts.devdir = dir.string();
    sim = std::make_unique<kavd::BackgroundSimulator>(opts);
  }
  ~Card() {
    sim.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Card& card() {
  static Card c;
  return c;
}

/// A connection to a node, or -1 when the node is not there.
int connect_node(const std::string& name) {
  const std::string path = (card().dir / name).string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) broken("device directory path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) broken("socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Bytes payload(fuzz::Input& in, std::size_t n) {
  Bytes out(n);
  const auto given = in.bytes(n);
  std::copy(given.begin(), given.end(), out.begin());
  for (std::size_t i = given.size(); i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return out;
}

std::size_t part_bytes(std::int32_t len) { return len < 0 ? 0 : static_cast<std::size_t>(len); }

/// Sends without blocking: a stream the simulator has dropped, or one whose
/// socket is full, loses the record, as a hostile peer would not care.
void send_quietly(int fd, const Bytes& pkt) {
  [[maybe_unused]] const ssize_t n = ::send(fd, pkt.data(), pkt.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

/// Checks one record the simulator sent: well formed, and of a type a
/// driver sends.
wire::Header checked(std::span<const std::uint8_t> pkt) {
  const auto h = wire::check(pkt);
  if (!h) broken("sent a malformed record");
  if (h->type == wire::IOCTL) broken("sent an IOCTL record");
  return *h;
}

/// An IOCTL shaped like a request the driver knows: a command from its
/// tables (or any), the length that command takes (or one at the edges).
Bytes shaped_ioctl(fuzz::Input& in) {
  struct Command {
    std::int32_t cmd;
    std::int32_t len;
  };
  constexpr Command commands[] = {
      {pa::S_IOCGETMODE, sizeof(pa::scc_mode)},   {pa::S_IOCSETMODE, sizeof(pa::scc_mode)},
      {pa::S_IOCGETSTATS, sizeof(pa::port_stats)}, {pa::S_IOCCLRSTATS, sizeof(pa::port_stats)},
      {pa::S_IOCGETSPEED, 4},                      {pa::S_IOCGETMRU, 4},
      {pa::S_IOCSETMRU, 4},                        {pa::S_IOCGETMTU, 4},
      {pa::S_IOCSETMTU, 4},                        {pa::S_IOCGETMCTL, 4},
      {pa::S_IOCCLRTRACE, 80},                     {pa::S_IOCGETTRACE, 24},
      {pa::S_IOCZEBRESET, sizeof(pa::scc_mode)},   {pa::S_IOCSETTRACE, 4},
      {pa::S_IOCREGS, 4},
  };
  Command c = in.pick(commands);
  const std::uint8_t how = in.byte();
  if (how % 8 == 0) c.cmd = in.value<std::int32_t>();
  if (how % 5 == 0) c.len = std::clamp(fuzz::part_length(in), 0, wire::MAX_PART);
  const wire::Header h{wire::IOCTL, in.value<std::int32_t>(), c.cmd, in.value<std::int32_t>(), c.len};
  return wire::encode(h, payload(in, static_cast<std::size_t>(c.len)));
}

/// A MSG shaped like a DLPI request: a primitive the driver handles (or
/// any), a PPA among the units, the trace and beyond, lengths at the edges.
Bytes shaped_dlpi(fuzz::Input& in) {
  constexpr std::uint32_t prims[] = {DL_ATTACH_REQ, DL_ATTACH_REQ, DL_DETACH_REQ,
                                     DL_INFO_REQ,   DL_BIND_REQ,   DL_UNITDATA_REQ};
  constexpr std::uint32_t ppas[] = {0, 1, 2, 3, 4, 149, 150, pa::TRACE_PPA, 0xffffffff};
  constexpr std::int32_t firsts[] = {0, 1, 1, 2};
  const std::uint8_t how = in.byte();
  const std::uint32_t prim = how % 8 == 0 ? in.value<std::uint32_t>() : in.pick(prims);
  const std::uint32_t ppa = how % 7 == 0 ? in.value<std::uint32_t>() : in.pick(ppas);
  std::int32_t ctl_len = 8;
  if (how % 3 == 0) ctl_len = std::min(fuzz::part_length(in), wire::MAX_PART);
  const std::int32_t data_len = how % 4 == 0 ? std::min(fuzz::part_length(in), 4096) : -1;
  Bytes ctl = payload(in, part_bytes(ctl_len));
  if (!ctl.empty()) std::memcpy(ctl.data(), &prim, std::min<std::size_t>(4, ctl.size()));
  if (ctl.size() >= 8) std::memcpy(ctl.data() + 4, &ppa, 4);
  const wire::Header h{wire::MSG, in.pick(firsts), ctl_len, data_len, 0};
  return wire::encode(h, ctl, payload(in, part_bytes(data_len)));
}

Bytes raw_record(fuzz::Input& in) {
  const auto b = in.bytes(in.value<std::uint16_t>() % 4097);
  return Bytes(b.begin(), b.end());
}

/// Takes what the simulator has sent on fd, checking each record; true when
/// an answer with id came. Waits up to the deadline for it (not at all when
/// id is 0); false also when the simulator dropped the stream. A deadline
/// passed is a fault when the answer must come, else false.
bool take_answers(int fd, std::int32_t id, Clock::time_point until, bool must_answer = true) {
  Bytes buf(wire::MAX_RECORD + 1);
  for (;;) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
      const wire::Header h = checked({buf.data(), static_cast<std::size_t>(n)});
      if (id != 0 && (h.type == wire::IOCACK || h.type == wire::IOCNAK) && h.w1 == id) return true;
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;  // dropped
    if (id == 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) {
      if (must_answer) broken("no answer to S_IOCGETMODE within 5 seconds");
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()) + 1);
  }
}

/// Sends a well-formed S_IOCGETMODE and waits for its answer; true when it
/// came. Unless the simulator has dropped the stream, the answer must come
/// within ANSWER_WAIT; on a stream that carried frames it may not come at
/// all (see FLOW_CONTROLLED_WAIT).
bool probe(int fd, bool carried_frames = false) {
  const Bytes mode(sizeof(pa::scc_mode));
  const auto len = static_cast<std::int32_t>(mode.size());
  const Bytes pkt = wire::encode(wire::Header{wire::IOCTL, PROBE_ID, pa::S_IOCGETMODE, 0, len}, mode);
  const bool must_answer = !carried_frames;
  const auto until = Clock::now() + (must_answer ? Clock::duration(ANSWER_WAIT) : FLOW_CONTROLLED_WAIT);
  for (;;) {
    if (::send(fd, pkt.data(), pkt.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) break;
    if (errno != EAGAIN && errno != EINTR) return false;  // dropped earlier
    // The simulator is not reading: take its answers so it can go on.
    take_answers(fd, 0, until);
    if (Clock::now() >= until) {
      if (must_answer) broken("simulator stopped reading a stream");
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return take_answers(fd, PROBE_ID, until, must_answer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  card();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* nodes[] = {"kav", "kav", "kav0", "kav1", "kav2", "kav3", "kav4"};
  std::vector<int> conns;
  std::set<int> carried_frames;  // streams a MSG or raw record went out on
  fuzz::Input in{data, size};
  auto current = [&]() { return conns.empty() ? -1 : conns[in.byte() % conns.size()]; };

  for (int step = 0; step < MAX_STEPS && !in.empty(); ++step) {
    const Op op = static_cast<Op>(in.byte() % OP_COUNT);
    if (op == CONNECT || conns.empty()) {
      if (conns.size() == MAX_CONNS) {
        ::close(conns.front());
        carried_frames.erase(conns.front());
        conns.erase(conns.begin());
      }
      const int fd = connect_node(in.pick(nodes));
      if (fd >= 0) conns.push_back(fd);
      continue;
    }
    const int fd = current();
    switch (op) {
      case RAW:
        send_quietly(fd, raw_record(in));
        carried_frames.insert(fd);
        break;
      case IOCTL:
        send_quietly(fd, shaped_ioctl(in));
        break;
      case DLPI:
        send_quietly(fd, shaped_dlpi(in));
        carried_frames.insert(fd);
        break;
      case DRAIN:
        take_answers(fd, 0, Clock::now());
        break;
      case SYNC:
        probe(fd, carried_frames.count(fd) != 0);
        break;
      case CLOSE:
        // Half or whole: the simulator must cope with a peer gone mid-request.
        if (in.byte() % 2 == 0) {
          ::shutdown(fd, SHUT_WR);
        } else {
          ::close(fd);
          conns.erase(std::find(conns.begin(), conns.end(), fd));
          carried_frames.erase(fd);
        }
        break;
      default:
        break;
    }
  }
  for (const int fd : conns) ::close(fd);

  const int check = connect_node("kav0");
  if (check < 0) broken("port node kav0 refuses connections");
  if (!probe(check)) broken("dropped a well-formed S_IOCGETMODE");
  ::close(check);
  return 0;
}
