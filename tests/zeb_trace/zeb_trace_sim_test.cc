// zeb_trace against the simulated card: the trace stream attaches with the
// trace PPA, the trace is switched on (and emptied), and the tool keeps
// reading the empty trace until it is stopped.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "kavd/simulator.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

kavd::Options sim_options(const std::string& devdir) {
  kavd::Options o;
  o.devdir = devdir;
  return o;
}

testsupport::RunOptions in_dir(const std::string& devdir) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  return o;
}

// Longer than one empty-trace pause, so the tool has read at least twice.
constexpr auto POLLING = 3s;

TEST(ZebTraceSim, KeepsReadingAnEmptyTraceUntilStopped) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(sim_options(dir.path()));
  testsupport::ToolProcess tool(testsupport::tool_path("zeb_trace"), {"-c", "-v"},
                                in_dir(dir.path()));
  std::this_thread::sleep_for(POLLING);
  tool.kill(SIGTERM);
  const testsupport::ToolResult res = tool.wait(10000);
  EXPECT_EQ(res.signal, SIGTERM) << "the tool ended on its own: " << res.err;
  EXPECT_EQ(res.err, "");
}

// When the driver goes away the next read fails: the tool ends with status
// 0, and only then is its start line flushed out of the stdio buffer.
TEST(ZebTraceSim, EndsWithStatusZeroWhenTheDriverGoesAway) {
  testsupport::TempDir dir;
  std::optional<kavd::BackgroundSimulator> sim;
  sim.emplace(sim_options(dir.path()));
  testsupport::ToolProcess tool(testsupport::tool_path("zeb_trace"), {},
                                in_dir(dir.path()));
  std::this_thread::sleep_for(POLLING);
  sim.reset();
  const testsupport::ToolResult res = tool.wait(10000);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "Starting tracing...\n");
  EXPECT_EQ(res.err.rfind("S_IOCGETTRACE: ", 0), 0u) << res.err;
}

}  // namespace
