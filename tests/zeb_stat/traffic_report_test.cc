// zeb_stat's reports on a simulated card that carries frames: a far end
// talking on a port moves its received counters, the average size is the
// talker's frame size, a clear zeroes what the card counted, and the
// multi-port report shows the traffic on that port's line alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/param_name.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_stat/traffic.h"
#include "tests/support/line_settings.h"

namespace zeb_stat_traffic {
namespace {

constexpr unsigned DEFAULT_SPEED = 9600;

testsupport::ToolResult zeb_stat(const testsupport::TempDir& dir,
                                 const std::vector<std::string>& args) {
  testsupport::RunOptions o;
  o.devdir = dir.path();
  o.timeout_ms = 30000;
  return testsupport::run_tool("zeb_stat", args, o);
}

/// Runs zeb_stat with args until its first line shows at least frames
/// received (for at most 10 s); the last run.
testsupport::ToolResult report_once_received(const testsupport::TempDir& dir,
                                             const std::vector<std::string>& args,
                                             unsigned frames) {
  testsupport::ToolResult r;
  wait_until(
      [&] {
        r = zeb_stat(dir, args);
        const auto got = rows(r.out);
        return !got.empty() && got[0].ipkts >= frames;
      },
      10000);
  return r;
}

/// What the card counted for the talker's first n frames, no data stream
/// being open to take them.
Traffic talker_traffic(unsigned n) {
  const auto bytes = talker_bytes(0, n);
  return Traffic{.ipkts = n,
                 .isize = n == 0 ? 0u : static_cast<unsigned>(bytes / n),
                 .ierror = n};
}

struct TalkerCase {
  const char* name;
  const char* line;       ///< the port's attachment
  unsigned frames;        ///< received before the report is checked
  bool full;              ///< -f
};

void PrintTo(const TalkerCase& c, std::ostream* os) { *os << c.name; }

const TalkerCase TALKER_CASES[] = {
    // Frames 0 to 9 are all 13 bytes long.
    {"FewFramesOfOneSize", "kav0=talker:100", 3, false},
    // 13, 14 and 15 bytes; the average drops its fraction. No stream takes
    // the frames, so each one counts in ierror too.
    {"FramesOfThreeSizesFull", "kav0=talker:10", 150, true},
};

class TalkerReport : public testing::TestWithParam<TalkerCase> {};

TEST_P(TalkerReport, CountsRiseWithTheTalkersFrameSize) {
  const TalkerCase& c = GetParam();
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0}, .lines = testsupport::line_settings({c.line})});
  std::vector<std::string> args = {"kav0"};
  if (c.full) args.insert(args.begin(), "-f");

  const auto first = report_once_received(dir, args, c.frames);
  const auto got = rows(first.out);
  ASSERT_EQ(got.size(), 1u) << first.out;
  const unsigned n = got[0].ipkts;
  ASSERT_GE(n, c.frames);
  EXPECT_EQ(first.out, (c.full ? ONESHOT_FULL_HEADER : ONESHOT_HEADER) +
                           oneshot_line(DEFAULT_SPEED, talker_traffic(n), c.full));
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);

  // The counters go on rising while the far end talks.
  const auto later = report_once_received(dir, args, n + 1);
  const auto again = rows(later.out);
  ASSERT_EQ(again.size(), 1u) << later.out;
  EXPECT_GT(again[0].ipkts, n);
  EXPECT_EQ(later.out, (c.full ? ONESHOT_FULL_HEADER : ONESHOT_HEADER) +
                           oneshot_line(DEFAULT_SPEED, talker_traffic(again[0].ipkts), c.full));
  EXPECT_EQ(later.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Talker, TalkerReport, testing::ValuesIn(TALKER_CASES),
                         testsupport::param_name);

TEST(TalkerClear, ClearZeroesWhatTheCardCountedThenTrafficResumes) {
  constexpr auto PERIOD = std::chrono::milliseconds(500);
  testsupport::TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0}, .lines = testsupport::line_settings({"kav0=talker:500"})});

  const auto before = report_once_received(dir, {"kav0"}, 2);
  const auto counted = rows(before.out);
  ASSERT_EQ(counted.size(), 1u) << before.out;
  ASSERT_GE(counted[0].ipkts, 2u);

  // Clear half-way between two frames, so that none arrives between the
  // clear and the reading after it.
  const auto periods = (std::chrono::steady_clock::now() - start) / PERIOD + 1;
  std::this_thread::sleep_until(start + periods * PERIOD + PERIOD / 2);
  const auto cleared_at = std::chrono::steady_clock::now();
  const auto cleared = zeb_stat(dir, {"-c", "kav0"});
  EXPECT_EQ(cleared.out, ONESHOT_HEADER + oneshot_line(DEFAULT_SPEED, Traffic{}));
  EXPECT_EQ(cleared.err, "");
  EXPECT_EQ(cleared.status, 0);

  // The talker goes on from where it was; its first ten frames are 13 bytes.
  const auto resumed = report_once_received(dir, {"kav0"}, 1);
  const auto now = rows(resumed.out);
  ASSERT_EQ(now.size(), 1u) << resumed.out;
  ASSERT_GE(now[0].ipkts, 1u);
  // Only the frames since the clear: a talker frame every period.
  const auto since = (std::chrono::steady_clock::now() - cleared_at) / PERIOD;
  EXPECT_LE(now[0].ipkts, static_cast<unsigned>(since) + 1) << "the counters were not cleared";
  EXPECT_EQ(resumed.out,
            ONESHOT_HEADER + oneshot_line(DEFAULT_SPEED, Traffic{.ipkts = now[0].ipkts,
                                                                 .isize = talker_len(0)}));
  EXPECT_EQ(resumed.status, 0);
}

struct AllPortsCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> units;  ///< the lines of the report
  int talking;             ///< the port with a talker
};

void PrintTo(const AllPortsCase& c, std::ostream* os) { *os << c.name; }

const AllPortsCase ALL_PORTS_CASES[] = {
    {"AllOnFirstCard", {"-a"}, {0, 1, 2, 3, 8, 9, 10, 11}, 0},
    {"AllOnSecondCard", {"-a"}, {0, 1, 2, 3, 8, 9, 10, 11}, 9},
    {"LastPortOfAll", {"-a"}, {0, 1, 2, 3, 8, 9, 10, 11}, 11},
    {"SixPorts", {"6"}, {0, 1, 2, 3, 8, 9}, 9},
};

class TalkerAllPorts : public testing::TestWithParam<AllPortsCase> {};

TEST_P(TalkerAllPorts, TrafficShowsOnItsPortsLineOnly) {
  const AllPortsCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string port = "kav" + std::to_string(c.talking);
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0, 8}, .lines = testsupport::line_settings({port + "=talker:20"})});
  report_once_received(dir, {port}, 5);

  const auto r = zeb_stat(dir, c.args);
  const auto got = rows(r.out);
  ASSERT_EQ(got.size(), c.units.size()) << r.out;
  std::string expected = ALL_HEADER;
  for (std::size_t i = 0; i < c.units.size(); ++i) {
    Traffic t;
    if (c.units[i] == c.talking) {
      EXPECT_GE(got[i].ipkts, 5u);
      t = talker_traffic(got[i].ipkts);
    }
    expected += all_line(c.units[i], DEFAULT_SPEED, t);
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Talker, TalkerAllPorts, testing::ValuesIn(ALL_PORTS_CASES),
                         testsupport::param_name);

}  // namespace
}  // namespace zeb_stat_traffic
