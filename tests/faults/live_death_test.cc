// The simulated card dies under a running tool, killed with SIGKILL as a
// process or stopped in this process: every stream it served hangs up, and
// each tool ends by itself with the outcome its manual gives for a failed
// request. Also the tools started after the death, against what is left of
// the device nodes.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/expected.h"
#include "tests/faults/live_driver.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

using namespace std::chrono_literals;
using testsupport::ToolProcess;
using testsupport::tool_path;

class LiveDeath : public ::testing::TestWithParam<Death> {
 protected:
  testsupport::TempDir dir_;
};

/// Waits until the tool's standard output holds at least n lines.
bool wait_for_lines(const ToolProcess& p, std::size_t n) {
  for (int i = 0; i < 1000; ++i) {
    const std::string out = p.out_so_far();
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= n) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The periodic display flushes before each line, so the test sees the
// first line come; then the next reading fails and ends the display with 1.
TEST_P(LiveDeath, ZebStatPeriodicDisplay) {
  LiveDriver driver(GetParam(), dir_.path());
  ASSERT_TRUE(driver.ready());
  ToolProcess tool(tool_path("zeb_stat"), {"kav0", "1"}, on(dir_.path()));
  ASSERT_TRUE(wait_for_lines(tool, 2)) << tool.out_so_far();
  driver.die();
  const auto r = tool.wait(BOUND_MS);
  EXPECT_EQ(r.signal, 0);
  // One line or more of an idle port, however many came before the death.
  const std::string idle = "    9600       0       0       0       0       0       0      0%      0%\n";
  ASSERT_EQ(r.out.rfind(STAT_SAMPLE_HEADER, 0), 0u) << r.out;
  const std::string lines = r.out.substr(sizeof STAT_SAMPLE_HEADER - 1);
  const std::size_t n = lines.size() / idle.size();
  EXPECT_GE(n, 1u);
  std::string expected;
  for (std::size_t i = 0; i < n; ++i) expected += idle;
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(r.err, syserr("S_IOCGETSTATS", NXIO) + "zeb_stat: can't get stats for kav0\n");
  EXPECT_EQ(r.status, 1);
}

// The trace read loop meets the hang-up at its next read, after a pause of
// 2 seconds on the empty trace: the error line, and status 0.
TEST_P(LiveDeath, ZebTraceReadLoop) {
  LiveDriver driver(GetParam(), dir_.path());
  ASSERT_TRUE(driver.ready());
  ToolProcess tool(tool_path("zeb_trace"), {"-c"}, on(dir_.path()));
  // Longer than the start-up, shorter than the first pause.
  std::this_thread::sleep_for(1s);
  driver.die();
  const auto r = tool.wait(BOUND_MS);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out.rfind("zeb_trace: option = c\nStarting tracing...\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, syserr("S_IOCGETTRACE", NXIO));
  EXPECT_EQ(r.status, 0);
}

// The quiet-line check sees POLLHUP without input and ends at once, and the
// first-frame check's statistics request fails.
TEST_P(LiveDeath, ZebLoopQuietLine) {
  LiveDriver driver(GetParam(), dir_.path());
  ASSERT_TRUE(driver.ready());
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "1", "kav0"}, on(dir_.path()));
  // Test type 1 is in force: the tool reads it back and starts the check,
  // which lasts 2 seconds.
  ASSERT_TRUE(wait_for_mode(
      dir_.path(), 0,
      [](const portaccess::scc_mode& m) {
        return (m.sm_config & 0x20) && m.sm_txc == 2 && m.sm_rxc == 2;
      },
      10s));
  std::this_thread::sleep_for(300ms);
  driver.die();
  const auto r = tool.wait(BOUND_MS);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, std::string(LOOP_SETUP) + "kav0: [ Trying first packet ]\n");
  EXPECT_EQ(r.err, std::string(LOOP_OPENED) + syserr("S_IOCGETSTATS", NXIO));
  EXPECT_EQ(r.status, 1);
}

struct AfterCase {
  const char* tool;
  std::vector<std::string> args;
  /// Expected output and error, given the error text of the failed open
  /// and its number.
  std::string (*out)(int);
  std::string (*err)(const std::string&);
};

const std::vector<AfterCase> after_cases = {
    {"zeb_init", {"kav0"}, [](int) { return std::string("probably device name is not at the beginning\n"); },
     [](const std::string& t) { return syserr("zeb_init: open", t); }},
    {"zeb_stat", {"kav0"}, [](int) { return std::string(); },
     [](const std::string& t) { return syserr("zeb_stat: /dev/kav0", t); }},
    {"zeb_stat", {"-a"},
     [](int e) {
       return STAT_ALL_HEADER + std::string("Can't open device:/dev/kav, errno=") +
              std::to_string(e) + ".\n";
     },
     [](const std::string& t) { return syserr("Can't open device because:", t); }},
    {"zeb_trace", {}, [](int) { return std::string(); },
     [](const std::string& t) { return syserr("zeb_trace: /dev/", t); }},
    {"zeb_loop", {"-t", "1", "kav0"}, [](int) { return std::string(); },
     [](const std::string& t) {
       return LOOP_OPENED + syserr("zeb_loop", t) + "zeb_loop: cannot open data path /dev/kav0\n";
     }},
};

// A killed driver leaves its sockets, so the open is refused (ENXIO); a
// stopped one removes them (ENOENT).
TEST_P(LiveDeath, ToolsStartedAfterTheDeath) {
  LiveDriver driver(GetParam(), dir_.path());
  ASSERT_TRUE(driver.ready());
  driver.die();
  const bool killed = GetParam() == Death::killed;
  for (const auto& c : after_cases) {
    SCOPED_TRACE(c.tool + (" " + (c.args.empty() ? "" : c.args[0])));
    const auto r = testsupport::run_tool(c.tool, c.args, on(dir_.path()));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out(killed ? 6 : 2));
    EXPECT_EQ(r.err, c.err(killed ? NXIO : NOENT));
    EXPECT_EQ(r.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, LiveDeath, ::testing::Values(Death::killed, Death::stopped),
                         [](const auto& info) { return death_name(info.param); });

}  // namespace
}  // namespace faults
