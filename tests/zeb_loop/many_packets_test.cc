// The many-frame run and its report: lost and damaged frames, the counter
// table, the lock-up through a hung-up data stream, the endless mode, the
// estimated line speed, and the restore of the port's mode.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <cstring>

#include "tests/support/temp_dir.h"
#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/loop_driver.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;
using portaccess::port_stats;
using portaccess::scc_mode;

const std::string kMany = "kav0: [ Trying many packets ]\n";
const std::string kLocked = "kav0: OUTPUT HAS LOCKED UP!!!\n";

/// One run to its end. fate sees the index of the frame in the many-frame
/// phase (from 1; 0 is the first frame, always echoed intact).
struct ManyCase {
  const char* name;
  std::vector<std::string> args;
  std::function<Fate(int)> fate;
  std::string report;  // output after the phase's start line, progress and speed taken out
  bool speed = true;   // a speed line closes the report
  int timeout_ms = 60000;
};
void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

Fate echo(int) { return {}; }

port_stats errors_per_frame() {
  port_stats e{};
  e.crc = 1;
  e.abort = 2;
  e.over = 3;
  e.under = 4;
  e.ierror = 5;
  e.oerror = 6;
  return e;
}

const ManyCase kMany_[] = {
    {"defaults", {"-t", "1", "kav0"}, echo, count(100) + sent(100, 100)},
    {"one frame", {"-c", "1", "-t", "1", "kav0"}, echo, count(1) + sent(1, 1)},
    {"empty frames", {"-c", "10", "-l", "0", "-t", "1", "kav0"}, echo, count(10) + sent(10, 10)},
    {"longest frames", {"-c", "50", "-l", "1600", "-t", "1", "kav0"}, echo, count(50) + sent(50, 50)},
    {"outbound losses", {"-t", "1", "kav0"},
     [](int i) { return Fate{.transmitted = i < 1 || i > 5}; },
     count(100) + "kav0: 5 packets lost in outbound queueing\n" + sent(100, 100)},
    {"inbound losses", {"-t", "1", "kav0"},
     [](int i) { return Fate{.echo = i != 10 && i != 20 && i != 30}; },
     count(97) + "kav0: 3 packets lost in inbound queueing\n" + sent(100, 97)},
    {"port counted more but all read", {"-t", "1", "kav0"},
     [](int i) { return Fate{.errors = {.ipack = i <= 3 ? 1u : 0u}}; }, count(100) + sent(100, 100)},
    {"frames lost both ways", {"-c", "20", "-t", "1", "kav0"},
     [](int i) { return Fate{.echo = i != 4, .transmitted = i != 7}; },
     count(19) + "kav0: 1 packets lost in outbound queueing\n"
                 "kav0: 1 packets lost in inbound queueing\n" + sent(20, 19)},
    {"damaged and short frames", {"-t", "1", "kav0"},
     [](int i) { return i == 3 ? Fate{.flip = 0} : i == 7 ? Fate{.cut = 1} : Fate{}; },
     "kav0: Received corrupted data packet!\nkav0: len 99 should be 100\n" + count(100) +
         "kav0: 2 packets with wrong data received!\n" + sent(100, 100)},
    {"damaged frame dumped", {"-v", "-c", "4", "-l", "2", "-d", "c3", "-t", "1", "kav0"},
     [](int i) { return i == 2 ? Fate{.flip = 1} : Fate{}; },
     "kav0: Received corrupted data packet!\n           C33C\nshould be C3C3\n" + count(4) +
         "kav0: 1 packets with wrong data received!\n" + sent(4, 4)},
    {"error counters", {"-t", "1", "kav0"},
     [](int i) { return i == 0 ? Fate{} : Fate{.errors = errors_per_frame()}; },
     count(100) + "kav0: 100 packets sent, 100 received\n" + counter_table(100, 200, 300, 400, 500, 600)},
    {"pauses", {"-D", "5", "-W", "3", "-t", "1", "kav0"}, echo, count(100) + sent(100, 100)},
    {"pause with a window of 0", {"-D", "3", "-W", "0", "-t", "1", "kav0"}, echo, count(100) + sent(100, 100)},
    {"negative pause", {"-D", "-1", "-t", "1", "kav0"}, echo, count(100) + sent(100, 100)},
    {"nothing returns in the run", {"-c", "30", "-t", "1", "kav0"},
     [](int i) { return Fate{.echo = i == 0}; },
     count(0) + "kav0: 30 packets lost in inbound queueing\n" + sent(30, 0), false},
    // A message that read refuses is taken off once and counts as one bad
    // frame, in the sending loop and in the collecting loop.
    {"control message among the echoes", {"-t", "1", "kav0"},
     [](int i) { return Fate{.control = i == 3 ? 0 : -1}; },
     "kav0: len -1 should be 100\n" + count(100) + "kav0: 1 packets with wrong data received!\n" +
         sent(100, 100)},
    {"high-priority message while collecting", {"-t", "1", "kav0"},
     [](int i) { return Fate{.control = i == 97 ? 1 : -1, .hold_ms = i == 97 ? 2000 : 0}; },
     "kav0: len -1 should be 100\n" + count(100) + "kav0: 1 packets with wrong data received!\n" +
         sent(100, 100)},
    {"stalled line", {"-c", "5000", "-t", "1", "kav0"},
     [](int i) { return Fate{.hold_ms = i == 1 ? 9000 : 0}; },
     "kav0: poll: nothing to read or write.\n" + count(5000) + sent(5000, 5000), true, 90000},
};

/// Runs a case against whatever driver serves devdir and checks its output:
/// the part every driver shares (the simulator's port once it carries frames
/// runs the rows whose fate is echo).
void expect_run(const std::string& devdir, const ManyCase& c, const std::string& config) {
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = devdir, .timeout_ms = c.timeout_ms});
  const Split s = split_run(r.out);
  const std::string verbose = c.args[0] == "-v" ? "zeb_loop: verbose mode\n" : "";
  EXPECT_EQ(s.fixed, verbose + head(config) + kMany + c.report);
  expect_progress_sane(s);
  EXPECT_EQ(s.speed.has_value(), c.speed);
  if (s.speed) {
    EXPECT_GT(*s.speed, 0);
  }
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 0);
}

/// The report of a run that was checked whole, and the mode given back.
class ManyTest : public ::testing::TestWithParam<ManyCase> {};

TEST_P(ManyTest, Report) {
  const ManyCase& c = GetParam();
  TempDir dir;
  const scc_mode before{2, 0, 0, 0x10, 64000, 0};
  Script script{.mode = before};
  auto fate = c.fate;
  script.fate = [fate](int i) { return i == 0 ? Fate{} : fate(i); };
  LoopDriver port(dir.path(), script);
  expect_run(dir.path(), c, "kav0: speed=9600, loopback=yes, nrzi=yes, txc=baud, rxc=baud\n");
  const auto modes = port.setmodes();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(std::memcmp(&modes[1], &before, sizeof before), 0) << "mode not restored";
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, ManyTest, ::testing::ValuesIn(kMany_), param_name);

TEST(ZebLoopMany, CountersSubtractAcrossTheirWrap) {
  TempDir dir;
  Script script;
  script.stats.ipack = 0xfffffff0u;
  script.stats.opack = 0xffffffe0u;
  script.stats.crc = INT_MAX - 10;
  script.stats.oerror = -5;
  script.fate = [](int i) { return i == 0 ? Fate{} : Fate{.errors = errors_per_frame()}; };
  LoopDriver port(dir.path(), script);
  const ToolResult r = run_tool("zeb_loop", {"-c", "40", "-t", "1", "kav0"}, {.devdir = dir.path()});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head() + kMany + count(40) + "kav0: 40 packets sent, 40 received\n" +
                         counter_table(40, 80, 120, 160, 200, 240));
  EXPECT_EQ(r.status, 0);
}

TEST(ZebLoopMany, SpeedFromTheLastFramesArrival) {
  TempDir dir;
  Script script;
  // Frames 50 and 100 are held a second each: the last one comes back two
  // seconds after the run began.
  script.fate = [](int i) { return Fate{.hold_ms = i == 50 || i == 100 ? 1000 : 0}; };
  LoopDriver port(dir.path(), script);
  const ToolResult r = run_tool("zeb_loop", {"-t", "1", "kav0"}, {.devdir = dir.path()});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head() + kMany + count(100) + sent(100, 100));
  // 100 frames of 104 bytes counted in a little over 2 s: 41600 bps at most.
  ASSERT_TRUE(s.speed.has_value());
  EXPECT_LE(*s.speed, 41600);
  EXPECT_GE(*s.speed, 37000);
  // Frame 50 came in a later second than frame 49: the collecting loop
  // shows the count before it takes frame 51.
  EXPECT_NE(std::find(s.progress.begin(), s.progress.end(), "\r kav0: 50 "), s.progress.end());
  expect_progress_sane(s);
  EXPECT_EQ(r.status, 0);
}

/// The driver hangs the data stream up while the tool waits for room to
/// write: the lock-up ends the sending, then the report follows.
struct LockUp {
  const char* name;
  std::vector<std::string> args;
  int hang_after;      // frames of the run echoed before the hang-up
  std::string report;  // after the lock-up line
};
void PrintTo(const LockUp& c, std::ostream* os) { *os << c.name; }

const LockUp kLockUps[] = {
    {"counted run", {"-c", "100000", "-t", "1", "kav0"}, 50,
     count(50) + "kav0: 99950 packets lost in outbound queueing\n" + sent(100000, 50)},
    {"endless run", {"-c", "0", "-t", "1", "kav0"}, 20,
     count(20) + "kav0: 8172 packets lost in outbound queueing\n" + sent(8192, 20)},
    {"endless run past the wrap", {"-c", "-3", "-t", "1", "kav0"}, 10000, count(10000) + sent(8192, 10000)},
};

class LockUpTest : public ::testing::TestWithParam<LockUp> {};

TEST_P(LockUpTest, ReportAfterTheHangUp) {
  const LockUp& c = GetParam();
  TempDir dir;
  Script script;
  const int n = c.hang_after;
  script.fate = [n](int i) {
    // Held long enough for the tool to fill its stream and wait in poll.
    return i == n ? Fate{.hold_ms = 1000, .hangup = true} : Fate{};
  };
  LoopDriver port(dir.path(), script);
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = dir.path()});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head() + kMany + kLocked + c.report);
  expect_progress_sane(s);
  EXPECT_TRUE(s.speed.has_value());
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(port.setmodes().size(), 2u);  // a complete run: restored
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, LockUpTest, ::testing::ValuesIn(kLockUps), param_name);

/// Failures in the run end it at once and leave the test configuration.
TEST(ZebLoopMany, StatisticsRefusedAfterTheRun) {
  TempDir dir;
  LoopDriver port(dir.path(), {.fail_getstats = 3});
  const ToolResult r = run_tool("zeb_loop", {"-c", "10", "-t", "1", "kav0"}, {.devdir = dir.path()});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head() + kMany + count(10));
  EXPECT_EQ(r.err, "open(/dev/kav0)\nS_IOCGETSTATS: Input/output error\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.setmodes().size(), 1u);
}

TEST(ZebLoopMany, RestoreRefused) {
  TempDir dir;
  LoopDriver port(dir.path(), {.fail_setmode = 2});
  const ToolResult r = run_tool("zeb_loop", {"-c", "10", "-t", "1", "kav0"}, {.devdir = dir.path()});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head() + kMany + count(10) + sent(10, 10));
  EXPECT_EQ(r.err, "open(/dev/kav0)\nS_IOCSETMODE: Invalid argument\n"
                   "zeb_loop: can't set sync mode info for /dev/kav0\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
