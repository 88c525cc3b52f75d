/*
 * Measures how fast a port node answers a mode request. The constructor starts a thread that calls
 * probe again and again, with a new connection for each, and files the result in figures_ and
 * times_ under mu_. stop joins that thread before it sorts the times and works out the summary.
 * failed_ is atomic, so it can be read without the lock while the thread runs.
 */
#include "tests/stress/chaos_monitor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kavd/unique_fd.h"
#include "portaccess/control.h"
#include "portaccess/scc_mode.h"
#include "streams/wire.h"

namespace stress {

namespace {

namespace wire = streams::wire;
using Clock = std::chrono::steady_clock;

/// The limit an answer must come within.
constexpr auto LIMIT = std::chrono::seconds(1);

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// thread_ is declared last in the class, so the members run uses are built before the thread
// starts; it must stay last.
Monitor::Monitor(std::string node, std::chrono::milliseconds period)
    : node_(std::move(node)), period_(period), start_(Clock::now()), thread_([this] { run(); }) {}

Monitor::~Monitor() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

double Monitor::probe() {
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point end = t0 + LIMIT;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, node_.c_str(), sizeof sa.sun_path - 1);
  const kavd::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return -1;
  const std::int32_t id = 1;
  const wire::Header h{wire::IOCTL, id, portaccess::S_IOCGETMODE, -1,
                       static_cast<std::int32_t>(sizeof(portaccess::scc_mode))};
  const std::vector<std::uint8_t> pkt = wire::encode(h, std::vector<std::uint8_t>(sizeof(portaccess::scc_mode)));
  if (::send(fd.get(), pkt.data(), pkt.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pkt.size())) return -1;
  std::vector<std::uint8_t> buf(wire::MAX_RECORD + 1);
  for (;;) {
    // Rounded up: with 0.4 ms left poll waits 1 ms, where rounding down would give 0 and end the
    // probe early. An answer can so arrive just past the limit, and run then counts it as late.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{fd.get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to work out the time left, so interruptions do
    // not stretch the limit.
    if (::poll(&p, 1, static_cast<int>(left)) != 1) continue;
    const ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    if (n <= 0) return -1;
    const auto r = wire::check({buf.data(), static_cast<std::size_t>(n)});
    if (r && r->type == wire::IOCACK && r->w1 == id) return ms_between(t0, Clock::now());
    if (!r || r->type != wire::MSG) return -1;  // a wrong answer fails as surely as none
  }
}

void Monitor::run() {
  while (!stopping_) {
    const Clock::time_point t = Clock::now();
    const double ms = probe();
    {
      std::lock_guard<std::mutex> g(mu_);
      ++figures_.probes;
      if (ms < 0 || ms > 1000.0) {
        ++failed_;
        ++(ms < 0 ? figures_.unanswered : figures_.late);
        if (figures_.failures.size() < 10) {
          char line[128];
          std::snprintf(line, sizeof line, "at %.1f s: %s", ms_between(start_, t) / 1000.0,
                        ms < 0 ? "no answer within a second" : "answered after more than a second");
          figures_.failures.emplace_back(line);
        }
      }
      // Late answers are kept among the times as well; probes without an answer have no time and
      // show only in the counts.
      if (ms >= 0) times_.push_back(ms);
    }
    // Counted from the start of the probe, so its length does not add to the period; after a probe
    // longer than the period the next starts at once. stopping_ is looked at only after this
    // sleep.
    std::this_thread::sleep_until(t + period_);
  }
}

MonitorFigures Monitor::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(mu_);
  std::sort(times_.begin(), times_.end());
  if (!times_.empty()) {
    figures_.slowest_ms = times_.back();
    figures_.median_ms = times_[times_.size() / 2];
    // With 200 times this is index 198, the second slowest, and the median above is index 100, the
    // upper of the middle two.
    figures_.p99_ms = times_[std::min(times_.size() - 1, times_.size() * 99 / 100)];
  }
  return figures_;
}

}  // namespace stress
