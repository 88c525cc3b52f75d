/*
 * Plays the driver side for the zeb_stat tests and supplies the waits they use. Each record the
 * tool sends reaches handle, which first ties a stream to a unit by its attach and then answers
 * control requests from that unit's ScriptedPort, putting the next scripted reading in place when
 * there is one. The mutex covers only the request list and the stream maximum, which tests may
 * read while the tool runs; ports and readings must be set before it starts. The wait helpers poll
 * the tool's output or the driver's log until a deadline.
 */
#include "tests/zeb_stat/stat_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "portaccess/control.h"

namespace zeb_stat_test {

using testsupport::bytes_of;
using testsupport::FixtureConn;
using testsupport::IoctlAnswer;
using testsupport::Record;
using testsupport::words;
namespace wire = streams::wire;

namespace {

// The first word of a message record is compared with this code; the word after it carries the
// unit number.
constexpr std::uint32_t ATTACH = 0x0b;
constexpr std::uint32_t OK_ACK = 0x06;
constexpr std::uint32_t ERROR_ACK = 0x05;
constexpr std::uint32_t BADPPA = 0x08;

/// A /proc file's text; empty when it cannot be read (the process is gone).
std::string read_small_file(const std::string& path) {
  // Close-on-exec keeps the descriptor from being inherited by a tool started from another thread
  // meanwhile.
  const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f < 0) return {};
  char text[1024];
  const ssize_t n = ::read(f, text, sizeof text);
  ::close(f);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

/// The process whose parent is this test process (the tool under test).
pid_t child_pid() {
  DIR* d = opendir("/proc");
  if (d == nullptr) return -1;
  pid_t found = -1;
  // The first match is taken, so the result is only definite while the test process has a single
  // child.
  while (dirent* e = readdir(d)) {
    // Names that are not numbers give 0 and are skipped with the next line.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = read_small_file("/proc/" + std::string(e->d_name) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so parsing
    // starts after the last one: from "42 (a) b) S 7" the rest is " S 7", state S and parent 7.
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) {
      found = pid;
      break;
    }
  }
  closedir(d);
  return found;
}

/// How many sockets a process holds.
int open_sockets(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  // A process that has already gone counts as holding none.
  if (d == nullptr) return 0;
  int n = 0;
  while (dirent* e = readdir(d)) {
    char target[256];
    // Descriptor entries are links, and a socket's reads "socket:[number]". readlink adds no
    // terminating zero, so its length is carried along; "." and ".." are not links and fail here.
    const ssize_t len = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (len > 0 && std::string_view(target, static_cast<std::size_t>(len)).starts_with("socket:"))
      ++n;
  }
  closedir(d);
  return n;
}

// Reads the word at byte offset at. A payload too short gives 0xffffffff, which equals none of the
// codes above, so a cut-off message is not taken for an attach.
std::uint32_t first_word(const Record& r, std::size_t at) {
  std::uint32_t w = 0xffffffff;
  if (r.payload.size() >= at + 4) std::memcpy(&w, r.payload.data() + at, 4);
  return w;
}

}  // namespace

// Besides the speed, sm_txc and sm_rxc are set to 2; the remaining fields are zero.
scc_mode mode_at(int baud) {
  scc_mode m{};
  m.sm_txc = 2;
  m.sm_rxc = 2;
  m.sm_baud = baud;
  return m;
}

CardDriver::CardDriver(const std::vector<int>& units) {
  for (int u : units) {
    testsupport::ScriptedPort& p = ports_[u];
    p.ioctl[portaccess::S_IOCGETMODE] = IoctlAnswer{.data = bytes_of(mode_at(9600))};
    p.ioctl[portaccess::S_IOCCLRSTATS] = IoctlAnswer{};
    port_stats s{};
    // A different count per unit lets a test see which port a line came from: unit 3 shows 1003.
    s.ipack = 1000 + static_cast<std::uint32_t>(u);
    p.ioctl[portaccess::S_IOCGETSTATS] = IoctlAnswer{.data = bytes_of(s)};
  }
  // The fixture comes after the ports are filled, because its handler looks them up.
  fixture_ = std::make_unique<testsupport::DriverFixture>(dir_.path());
  fixture_->set_handler([this](FixtureConn& c, const Record& r) { handle(c, r); });
}

// The fixture goes first, since its handler calls back into this object's maps and mutex.
CardDriver::~CardDriver() { fixture_.reset(); }

void CardDriver::set_mode(int u, const scc_mode& m) {
  // Throws std::out_of_range for a unit not given to the constructor.
  ports_.at(u).ioctl[portaccess::S_IOCGETMODE] = IoctlAnswer{.data = bytes_of(m)};
}

void CardDriver::set_stats(int u, const port_stats& s) {
  // Has no effect on a unit that also has readings, as handle overwrites this answer at each read.
  ports_.at(u).ioctl[portaccess::S_IOCGETSTATS] = IoctlAnswer{.data = bytes_of(s)};
}

void CardDriver::set_readings(int u, std::vector<Reading> readings) {
  // The list must not be empty: handle indexes with size() - 1.
  readings_[u] = std::move(readings);
  next_reading_[u] = 0;
}

void CardDriver::handle(FixtureConn& c, const Record& r) {
  {
    // Sampled at every record, before the reply. The walk through /proc is done outside the lock
    // so that test threads are not held up by it.
    const pid_t pid = child_pid();
    const int open = pid > 0 ? open_sockets(pid) : 0;
    std::lock_guard<std::mutex> g(mu_);
    max_open_ = std::max(max_open_, open);
  }
  if (r.h.type == wire::MSG && first_word(r, 0) == ATTACH) {
    const std::uint32_t ppa = first_word(r, 4);
    const auto it = ports_.find(static_cast<int>(ppa));
    if (it == ports_.end()) {
      // The reply names the failed request, then the error and a UNIX errno of 0. The stream gets
      // no unit, so its later control requests are refused.
      c.send_msg(1, words({ERROR_ACK, ATTACH, BADPPA, 0}));
      return;
    }
    conn_unit_[c.id()] = it->first;
    // Gone before the tool hears of the attach, so its next open fails.
    if (vanish_ && !vanished_) {
      vanished_ = true;
      ::unlink((dir_.path() + "/kav").c_str());
    }
    c.send_msg(1, words({OK_ACK, ATTACH}));
    return;
  }
  if (r.h.type != wire::IOCTL) return;
  const auto unit = conn_unit_.find(c.id());
  if (unit == conn_unit_.end()) {
    // A request before any attach is refused and stays out of unit_ioctls_, though ioctls() still
    // lists it from the log.
    c.send_iocnak(r.h.w1, EINVAL);
    return;
  }
  const int u = unit->second;
  const int cmd = r.h.w2;
  {
    std::lock_guard<std::mutex> g(mu_);
    unit_ioctls_.emplace_back(u, cmd);
  }
  testsupport::ScriptedPort& port = ports_.at(u);
  if (cmd == portaccess::S_IOCGETSTATS && readings_.contains(u)) {
    const auto& seq = readings_[u];
    // The index stops at the last entry: three readings are served as 0, 1, 2, 2, 2 and so on.
    const Reading& now = seq[std::min(next_reading_[u]++, seq.size() - 1)];
    port.ioctl[cmd] =
        now ? IoctlAnswer{.data = bytes_of(*now)} : IoctlAnswer{.ok = false, .error = EIO};
  }
  // Worked out before the reply. The contains test comes first because operator[] would add an
  // entry for a code the test had removed.
  const bool clears = cmd == portaccess::S_IOCCLRSTATS && port.ioctl.contains(cmd) &&
                      port.ioctl[cmd].ok && !readings_.contains(u);
  port.handler()(c, r);
  // A clear that succeeded leaves the unit's counters at zero (a refused
  // read stays refused).
  if (clears && port.ioctl[portaccess::S_IOCGETSTATS].ok)
    port.ioctl[portaccess::S_IOCGETSTATS].data = bytes_of(port_stats{});
}

std::vector<std::vector<std::uint32_t>> CardDriver::attaches() const {
  // Keyed by stream id, which fixes the order of the result. Refused attaches are included;
  // streams that sent none do not appear.
  std::map<int, std::vector<std::uint32_t>> by_conn;
  for (const auto& l : log())
    if (l.rec.h.type == wire::MSG && first_word(l.rec, 0) == ATTACH)
      by_conn[l.conn].push_back(first_word(l.rec, 4));
  std::vector<std::vector<std::uint32_t>> out;
  out.reserve(by_conn.size());
  for (auto& [conn, ppas] : by_conn) out.push_back(ppas);
  return out;
}

std::vector<int> CardDriver::ioctls() const {
  std::vector<int> out;
  for (const auto& l : log())
    if (l.rec.h.type == wire::IOCTL) out.push_back(l.rec.h.w2);
  return out;
}

std::vector<std::pair<int, int>> CardDriver::unit_ioctls() const {
  std::lock_guard<std::mutex> g(mu_);
  return unit_ioctls_;
}

int CardDriver::max_open_streams() const {
  std::lock_guard<std::mutex> g(mu_);
  return max_open_;
}

testsupport::ToolResult run_stat(const std::vector<std::string>& args, const std::string& devdir) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  o.timeout_ms = 30000;
  return testsupport::run_tool("zeb_stat", args, o);
}

std::string wait_for_lines(testsupport::ToolProcess& p, std::size_t n, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A fresh copy of all output is searched on each pass, so a line half written last time is
    // found whole later.
    const std::string out = p.out_so_far();
    std::size_t end = 0;
    std::size_t lines = 0;
    while (lines < n) {
      const auto nl = out.find('\n', end);
      if (nl == std::string::npos) break;
      end = nl + 1;
      ++lines;
    }
    // Only whole lines are returned: for n = 2, "a\nb\nc" gives "a\nb\n". After a timeout the
    // result is shorter, and the caller's comparison then shows what is absent.
    if (lines == n || std::chrono::steady_clock::now() >= deadline) return out.substr(0, end);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool wait_for_ioctls(const CardDriver& d, int cmd, std::size_t n, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto all = d.ioctls();
    // Counts from the driver's start, not from this call, so requests already received are
    // included.
    if (static_cast<std::size_t>(std::count(all.begin(), all.end(), cmd)) >= n) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zeb_stat_test
