/*
 * Ranks the allowed processors by the busy ticks each gains between two /proc/stat snapshots, and
 * hands the idlest to the measured programs and their drivers. The snapshot reader also serves the
 * machine-wide busy time, kept under key -1. Pinning and priority changes save the old state on
 * construction and restore it on destruction. The choice has to be made before the process is
 * pinned, since pinning narrows the very set it chooses from.
 */
#include "bench/placement.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "bench/process.h"
#include "bench/report.h"

namespace bench {

namespace {

/// Busy ticks of one /proc/stat line's counters: all but idle and iowait
/// (user nice system idle iowait irq softirq steal, guest time being in
/// user already).
long long busy_ticks(std::istringstream& fields) {
  long long total = 0;
  long long v = 0;
  // A line with fewer than eight fields just ends the sum early. For example, "100 5 50 900 20 1 4
  // 0" gives 160, leaving out 900 and 20.
  for (int i = 0; i < 8 && fields >> v; ++i)
    if (i != 3 && i != 4) total += v;
  return total;
}

/// Busy ticks per processor ("cpuN" lines) and, under -1, of the machine
/// ("cpu" line).
std::map<int, long long> busy_by_processor() {
  std::map<int, long long> busy;
  std::istringstream lines(read_file("/proc/stat"));
  for (std::string line; std::getline(lines, line);) {
    // The processor lines come first in /proc/stat, so the first other line ends the scan.
    if (line.rfind("cpu", 0) != 0) break;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    const int cpu = name == "cpu" ? -1 : std::atoi(name.c_str() + 3);
    busy[cpu] = busy_ticks(fields);
  }
  return busy;
}

double seconds_of(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

}  // namespace

std::vector<int> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

Placement choose_placement() {
  Placement p;
  std::vector<int> cpus = allowed_processors();
  p.allowed = static_cast<int>(cpus.size());
  if (cpus.size() < 2) return p;
  const auto before = busy_by_processor();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto after = busy_by_processor();
  const auto busy = [&](int c) {
    const auto a = after.find(c), b = before.find(c);
    return a == after.end() || b == before.end() ? 0 : a->second - b->second;
  };
  // Ties keep ascending processor order. With gains of 5, 0, 2, 0 on processors 0 to 3 the order
  // is 1, 3, 2, 0: program on 1, driver on 3, second pair on 2 and 0.
  std::stable_sort(cpus.begin(), cpus.end(), [&](int x, int y) { return busy(x) < busy(y); });
  p.program = {cpus[0]};
  p.driver = {cpus[1]};
  const bool four = cpus.size() >= 4;
  p.program2 = {cpus[four ? 2 : 0]};
  p.driver2 = {cpus[four ? 3 : 1]};
  return p;
}

std::string Placement::describe() const {
  const char* nice = raised ? ", nice -20" : "";
  if (program.empty() || driver.empty())
    return fmt("not pinned (%d processor%s)%s", allowed, allowed == 1 ? "" : "s", nice);
  return fmt("program on processor %d, driver on %d (of %d)%s", program[0], driver[0], allowed, nice);
}

std::string Placement::describe_pairs() const {
  if (program.empty() || driver.empty() || program2 == program) return describe();
  return fmt("programs on processors %d and %d, drivers on %d and %d (of %d)%s", program[0], program2[0], driver[0],
             driver2[0], allowed, raised ? ", nice -20" : "");
}

RaisePriority::RaisePriority() {
  // -1 is a valid nice value, so only errno, cleared first, tells a failed read. Without a known
  // old value the priority is left alone.
  errno = 0;
  before_ = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) raised_ = ::setpriority(PRIO_PROCESS, 0, -20) == 0;
}

RaisePriority::~RaisePriority() {
  if (raised_) ::setpriority(PRIO_PROCESS, 0, before_);
}

bool set_processors(const std::vector<int>& cpus) {
  if (cpus.empty()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus)
    if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

PinSelf::PinSelf(const std::vector<int>& cpus) {
  if (cpus.empty()) return;
  // Read before the change and kept only if it succeeds; an empty before_ makes the destructor's
  // call a no-op.
  std::vector<int> now = allowed_processors();
  if (set_processors(cpus)) before_ = std::move(now);
}

PinSelf::~PinSelf() { set_processors(before_); }

double machine_busy_seconds() {
  const auto busy = busy_by_processor();
  const auto all = busy.find(-1);
  if (all == busy.end()) return 0;
  // The counters are in clock ticks: 250 ticks at 100 per second are 2.5 s.
  return static_cast<double>(all->second) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double own_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds_of(self.ru_utime) + seconds_of(self.ru_stime) + seconds_of(children.ru_utime) +
         seconds_of(children.ru_stime);
}

}  // namespace bench
