/*
 * Answers a tool's stream records from scripted card state until one chosen record arrives, then
 * acts out the driver's death. Each record goes through handle(), which holds one lock throughout:
 * fires() counts the record and tests it against the trigger, and then either serve() answers it
 * or die() replaces the device nodes and ends the stream. The counters that fires() advances are
 * also read by frame(), so fires() has to run exactly once per record, before serving. Mode,
 * counters and trace position are shared by all units and streams.
 */
#include "tests/faults/dying_driver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "portaccess/control.h"

namespace faults {

namespace {

using testsupport::Bytes;
using testsupport::bytes_of;
using testsupport::FixtureConn;
using testsupport::Record;
using testsupport::words;
namespace wire = streams::wire;
namespace pa = portaccess;

constexpr std::uint32_t DL_ATTACH_REQ = 0x0b;
constexpr std::uint32_t DL_OK_ACK = 0x06;
constexpr std::uint32_t DL_ERROR_ACK = 0x05;
constexpr std::uint32_t DL_BADPPA = 0x08;
// The unsigned 32-bit form of -2. A trigger code of -2 is cast the same way in fires(), so it
// matches this PPA.
constexpr std::int64_t TRACE_PPA = 0xfffffffe;

/// A socket file bound at path that nobody listens on: a connection to it is
/// refused, as to the node of a driver that was killed.
void leave_dead_socket(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  (void)::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(s);
}

/// The unit a port node serves ("kav12": 12); -1 for the clone node.
std::int64_t node_unit(const std::string& node) {
  return node.size() > 3 ? std::stoll(node.substr(3)) : -1;
}

}  // namespace

std::vector<std::string> card_nodes(const std::vector<int>& units) {
  std::vector<std::string> nodes{"kav"};
  for (int u : units) nodes.push_back("kav" + std::to_string(u));
  return nodes;
}

// fixture_ is initialized after script_, so the node list has to come from the member; the
// parameter has been moved from by then.
DyingDriver::DyingDriver(const std::string& devdir, CardScript script)
    : devdir_(devdir), script_(std::move(script)), fixture_(devdir, card_nodes(script_.units)) {
  fixture_.set_handler([this](FixtureConn& c, const Record& r) { handle(c, r); });
}

// The lock is held until die() has finished, so true also means the nodes are already replaced and
// the triggering stream is closed.
bool DyingDriver::dead() const {
  std::lock_guard<std::mutex> g(mu_);
  return dead_;
}

std::vector<int> DyingDriver::requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

void DyingDriver::handle(FixtureConn& c, const Record& r) {
  // The helpers below rely on this lock and must not take it again: std::mutex is not recursive.
  std::lock_guard<std::mutex> g(mu_);
  // A dead driver answers nothing: each stream that still speaks finds it
  // gone.
  if (dead_) {
    c.close();
    return;
  }
  if (!unit_of_.contains(c.id()) && c.node() != "kav") unit_of_[c.id()] = node_unit(c.node());
  if (fires(c, r)) {
    die(c, r);
    return;
  }
  serve(c, r);
}

void DyingDriver::serve(FixtureConn& c, const Record& r) {
  if (r.h.type == wire::IOCTL) {
    request(c, r);
  } else if (r.h.type == wire::MSG && r.h.w2 >= 8) {
    attach(c, r);
  } else if (r.h.type == wire::MSG && r.h.w2 < 0) {
    frame(c, r);
  }
}

bool DyingDriver::fires(const FixtureConn& c, const Record& r) {
  const Trigger& t = script_.trigger;
  if (r.h.type == wire::IOCTL) {
    const auto unit = unit_of_.contains(c.id()) ? unit_of_[c.id()] : -1;
    requests_.push_back(r.h.w2);
    // With a trigger for any unit, all streams share the key -1 and nth counts across them;
    // otherwise each unit has its own count.
    const int n = ++seen_[{r.h.w2, t.unit < 0 ? -1 : static_cast<int>(unit)}];
    return t.kind == Trigger::Kind::request && t.code == r.h.w2 &&
           (t.unit < 0 || t.unit == unit) && n == t.nth;
  }
  if (r.h.type != wire::MSG) return false;
  if (r.h.w2 >= 8) {
    std::uint32_t w[2];
    std::memcpy(w, r.payload.data(), sizeof w);
    if (w[0] != DL_ATTACH_REQ) return false;
    // Counted before attach() checks the unit, so a trigger can also name a PPA the card lacks.
    const int n = ++attaches_[w[1]];
    return t.kind == Trigger::Kind::attach && static_cast<std::uint32_t>(t.code) == w[1] &&
           n == t.nth;
  }
  if (r.h.w2 >= 0) return false;
  const int index = frames_[c.id()]++;
  return t.kind == Trigger::Kind::frame && t.code == index;
}

void DyingDriver::die(FixtureConn& c, const Record& r) {
  dead_ = true;
  // The nodes go first: once the tool has the last answer it may open
  // again at once, and must find no driver.
  for (const auto& node : card_nodes(script_.units)) {
    // The old file has to go even when a dead socket replaces it, since bind fails on an existing
    // path.
    const std::string path = devdir_ + "/" + node;
    ::unlink(path.c_str());
    if (script_.nodes == Nodes::left_over) leave_dead_socket(path);
  }
  // Calls serve() directly, because handle() would now only close the stream.
  if (script_.trigger.served) serve(c, r);
  if (script_.ending == Ending::hangup) c.send_hangup();
  c.close();
}

void DyingDriver::attach(FixtureConn& c, const Record& r) {
  std::uint32_t w[2];
  std::memcpy(w, r.payload.data(), sizeof w);
  if (w[0] != DL_ATTACH_REQ) return;
  bool present = w[1] == TRACE_PPA;
  for (int u : script_.units) present = present || static_cast<std::uint32_t>(u) == w[1];
  if (!present) {
    c.send_msg(1, words({DL_ERROR_ACK, DL_ATTACH_REQ, DL_BADPPA, 0}));
    return;
  }
  // Later requests on this stream count for the attached unit; a refused attach leaves the earlier
  // entry alone.
  unit_of_[c.id()] = w[1] == TRACE_PPA ? -2 : static_cast<std::int64_t>(w[1]);
  c.send_msg(1, words({DL_OK_ACK, DL_ATTACH_REQ}));
}

void DyingDriver::request(FixtureConn& c, const Record& r) {
  const std::int32_t id = r.h.w1;
  switch (r.h.w2) {
    case pa::S_IOCGETMODE:
      c.send_iocack(id, 0, bytes_of(script_.mode));
      return;
    case pa::S_IOCSETMODE:
      if (r.payload.size() == sizeof script_.mode)
        std::memcpy(&script_.mode, r.payload.data(), sizeof script_.mode);
      c.send_iocack(id, 0, bytes_of(script_.mode));
      return;
    case pa::S_IOCZEBRESET: {
      // Changes a copy, so a later S_IOCGETMODE still reports the mode from before the reset.
      pa::scc_mode reset = script_.mode;
      reset.sm_config = 0x80;
      c.send_iocack(id, 0, bytes_of(reset));
      return;
    }
    case pa::S_IOCGETSTATS:
      c.send_iocack(id, 0, bytes_of(script_.stats));
      return;
    case pa::S_IOCCLRSTATS:
      script_.stats = {};
      c.send_iocack(id, 0, bytes_of(script_.stats));
      return;
    case pa::S_IOCGETMTU:
      c.send_iocack(id, 0, bytes_of(script_.mtu));
      return;
    case pa::S_IOCGETMRU:
      c.send_iocack(id, 0, bytes_of(script_.mru));
      return;
    case pa::S_IOCSETMTU:
    case pa::S_IOCSETMRU:
    case pa::S_IOCSETTRACE:
    case pa::S_IOCCLRTRACE:
      // Echoes the request without storing it: S_IOCGETMTU and S_IOCGETMRU keep giving the
      // scripted values.
      c.send_iocack(id, 0, r.payload);
      return;
    case pa::S_IOCGETTRACE:
      if (trace_next_ < script_.trace.size())
        c.send_iocack(id, 0, bytes_of(script_.trace[trace_next_++]));
      else
        c.send_iocnak(id, ENODATA);
      return;
    default:
      c.send_iocnak(id, EINVAL);
  }
}

void DyingDriver::frame(FixtureConn& c, const Record& r) {
  // fires() has already counted this frame, hence the -1. With echo_frames 2, frames 0 and 1 come
  // back and the third (3 - 1 = 2) is dropped silently.
  if (frames_[c.id()] - 1 < script_.echo_frames) c.send_msg(0, std::nullopt, r.payload);
}

}  // namespace faults
