// zeb_stat's periodic display on a simulated card that carries frames: the
// changes follow a talker's rate and the utilisation its frames' bytes at
// the port's speed; a loop test beside the display moves both directions;
// a clear from another process shows as one quiet interval.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_stat/traffic.h"
#include "tests/support/line_settings.h"

namespace zeb_stat_traffic {
namespace {

constexpr unsigned SPEED = 9600;  ///< the simulated port's default speed
constexpr unsigned PER_SECOND = 20;  ///< frames a talker:50 sends a second
/// A sample interval is a second plus the time the sample takes, and the
/// talker's frames fall on either side of its ends.
constexpr int FRAMES_SLACK = 2;

testsupport::RunOptions in_dir(const testsupport::TempDir& dir) {
  testsupport::RunOptions o;
  o.devdir = dir.path();
  o.timeout_ms = 60000;
  return o;
}

/// Runs "zeb_stat kav0 1" until lines lines (header included) are out, then
/// ends it with SIGTERM; what it printed.
testsupport::ToolResult display(testsupport::ToolProcess& p, int lines) {
  EXPECT_TRUE(wait_until([&] { return line_count(p.out_so_far()) >= lines; }, 40000))
      << p.out_so_far();
  p.kill(SIGTERM);
  return p.wait(10000);
}

/// The display's output rebuilt from the traffic read back from it.
std::string rebuilt(const std::vector<Traffic>& lines) {
  std::string s = DISPLAY_HEADER;
  for (const Traffic& t : lines) s += display_line(SPEED, t);
  return s;
}

/// Utilisation that PER_SECOND frames of len bytes make at SPEED.
unsigned rate_implied(unsigned len) { return PER_SECOND * len * 8 * 100 / SPEED; }

void expect_talker_interval(const Traffic& t, std::size_t line) {
  EXPECT_LE(std::abs(static_cast<int>(t.ipkts) - static_cast<int>(PER_SECOND)), FRAMES_SLACK)
      << "line " << line;
  // Every talker frame of this run is 13 to 15 bytes long.
  EXPECT_GE(t.isize, utilisation(std::uint64_t{t.ipkts} * 13, 1, SPEED)) << "line " << line;
  EXPECT_LE(t.isize, utilisation(std::uint64_t{t.ipkts} * 15, 1, SPEED)) << "line " << line;
  EXPECT_EQ(t.opkts, 0u) << "line " << line;
  EXPECT_EQ(t.osize, 0u) << "line " << line;
}

TEST(TalkerDisplay, ChangesAndUtilisationFollowTheTalker) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0}, .lines = testsupport::line_settings({"kav0=talker:50"})});
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"kav0", "1"}, in_dir(dir));
  const auto r = display(p, 1 + 6);

  const auto got = rows(r.out);
  ASSERT_GE(got.size(), 6u) << r.out;
  EXPECT_EQ(r.out, rebuilt(got));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.signal, SIGTERM);

  // The first line holds the totals; every later one the frames that
  // followed, whose bytes are known from their numbers.
  EXPECT_EQ(got[0].isize, 0u);
  std::uint64_t received = got[0].ipkts;
  for (std::size_t i = 1; i < got.size(); ++i) {
    const Traffic& t = got[i];
    expect_talker_interval(t, i);
    EXPECT_EQ(t.isize, utilisation(talker_bytes(received, t.ipkts), 1, SPEED)) << "line " << i;
    EXPECT_LE(std::abs(static_cast<int>(t.isize) -
                       static_cast<int>(rate_implied(talker_len(received + t.ipkts - 1)))),
              2)
        << "line " << i;
    received += t.ipkts;
  }
}

TEST(TalkerDisplay, ClearBesideTheDisplayShowsOneQuietInterval) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0}, .lines = testsupport::line_settings({"kav0=talker:50"})});
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"kav0", "1"}, in_dir(dir));
  ASSERT_TRUE(wait_until([&] { return line_count(p.out_so_far()) >= 1 + 3; }, 20000));
  // The display has just taken the reading of its fourth line; the clear
  // falls inside the interval of its fifth.
  const int shown = line_count(p.out_so_far()) - 1;
  const auto cleared = testsupport::run_tool("zeb_stat", {"-c", "kav0"}, in_dir(dir));
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  const auto r = display(p, 1 + shown + 4);

  const auto got = rows(r.out);
  ASSERT_GE(got.size(), static_cast<std::size_t>(shown + 3)) << r.out;
  EXPECT_EQ(r.out, rebuilt(got));
  EXPECT_EQ(r.signal, SIGTERM);
  for (std::size_t i = 1; i < got.size(); ++i) {
    if (i == static_cast<std::size_t>(shown) + 1) {
      // The counters fell below the last reading: the changes count as 0.
      EXPECT_EQ(got[i].ipkts, 0u);
      EXPECT_EQ(got[i].isize, 0u);
    } else {
      expect_talker_interval(got[i], i);
    }
  }
}

TEST(LoopBesideDisplay, BothDirectionsMoveWhileTheLoopRuns) {
  constexpr unsigned FRAME = 100;  ///< zeb_loop's frame length
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {0}});
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"kav0", "1"}, in_dir(dir));
  ASSERT_TRUE(wait_until([&] { return line_count(p.out_so_far()) >= 1 + 1; }, 20000));

  const auto loop =
      testsupport::run_tool("zeb_loop", {"-t", "1", "-d", "0", "-c", "40", "kav0"}, in_dir(dir));
  EXPECT_NE(loop.out.find("kav0: 40 packets sent, 40 received\n"), std::string::npos) << loop.out;
  EXPECT_EQ(loop.status, 0) << loop.out << loop.err;
  // A reading after the loop's last frame, and one line more.
  const auto r = display(p, line_count(p.out_so_far()) + 2);

  const auto got = rows(r.out);
  ASSERT_GE(got.size(), 3u) << r.out;
  EXPECT_EQ(r.out, rebuilt(got));
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(got[0].ipkts, 0u);

  // Looped inside the port, a frame is received the moment it has left.
  unsigned sent = 0, busiest = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Traffic& t = got[i];
    EXPECT_EQ(t.opkts, t.ipkts) << "line " << i;
    const unsigned util = i == 0 ? 0 : utilisation(std::uint64_t{t.ipkts} * FRAME, 1, SPEED);
    EXPECT_EQ(t.isize, util) << "line " << i;
    EXPECT_EQ(t.osize, util) << "line " << i;
    sent += t.opkts;
    busiest = std::max(busiest, t.ipkts);
  }
  // The first frame and the forty of the run.
  EXPECT_EQ(sent, 41u);
  // A 100-byte frame of zeros takes 832 bits at 9600 bit/s: eleven or
  // twelve fit in one interval while the loop keeps the line busy.
  EXPECT_GE(busiest, 10u);
  EXPECT_LE(busiest, 12u);

  const auto after = testsupport::run_tool("zeb_stat", {"kav0"}, in_dir(dir));
  EXPECT_EQ(after.out, ONESHOT_HEADER + oneshot_line(SPEED, Traffic{.ipkts = 41, .opkts = 41,
                                                                    .isize = FRAME,
                                                                    .osize = FRAME}));
}

}  // namespace
}  // namespace zeb_stat_traffic
