// zeb_trace against the simulated card: the trace stream attaches with the
// trace PPA, the trace is switched on (and emptied), and the tool keeps
// reading the empty trace until it is stopped.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

namespace {

/// The frame lines of zeb_trace's output for one unit, without the time of
/// day and the stamp that open each of them.
std::vector<std::string> frame_lines(const std::string& out, const std::string& unit) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t name = line.find(" " + unit + " len=");
    // "hh:mm:ss SSSSSSSS kavN len=...": a frame line has the name after the stamp.
    if (name == 17) lines.push_back(line.substr(name + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

TEST(ZebTraceSim, DecodesAnSdlcExchangeWithTheSimulatedStation) {
  testsupport::TempDir dir;
  kavd::Options o = sim_options(dir.path());
  o.lines = {"kav1=sdlc:0xc1"};
  kavd::BackgroundSimulator sim(o);
  testsupport::ToolProcess tracer(testsupport::tool_path("zeb_trace"), {"-c"}, in_dir(dir.path()));
  std::this_thread::sleep_for(1s);  // the trace is on before the first frame
  const auto sent = testsupport::run_tool("sdlc_send", {"kav1", "0xc1"}, in_dir(dir.path()));
  ASSERT_EQ(sent.status, 0) << sent.err;
  // A later request puts records behind the last frame, so the tool, which
  // flushes before each record, has written every frame line.
  ASSERT_EQ(testsupport::run_tool("zeb_init", {"kav0"}, in_dir(dir.path())).status, 0);
  std::this_thread::sleep_for(1s);
  tracer.kill(SIGTERM);
  const auto r = tracer.wait(10000);
  const std::vector<std::string> want{
      "kav1 len=0002  T: c1930000 00000000 fm: SNRM P/F=1",
      "kav1 len=0002  R: c1730000 00000000 fm: UA P/F=1",
      "kav1 len=0002  T: c1110000 00000000 fm: RR P/F=1 Nr=0",
      "kav1 len=0002  R: c1110000 00000000 fm: RR P/F=1 Nr=0",
      "kav1 len=0007  T: c1106865 6c6c6f00 fm: I-FR P/F=1 Nr=0 Ns=0",
      "kav1 len=0002  R: c1310000 00000000 fm: RR P/F=1 Nr=1",
      "kav1 len=0007  T: c1146167 61696e00 fm: I-FR P/F=1 Nr=0 Ns=2",
      "kav1 len=0002  R: c1390000 00000000 fm: REJ P/F=1 Nr=1",
      "kav1 len=0007  T: c112776f 726c6400 fm: I-FR P/F=1 Nr=0 Ns=1",
      "kav1 len=0002  R: c1510000 00000000 fm: RR P/F=1 Nr=2",
      "kav1 len=0007  T: c1146167 61696e00 fm: I-FR P/F=1 Nr=0 Ns=2",
      "kav1 len=0002  R: c1710000 00000000 fm: RR P/F=1 Nr=3",
      "kav1 len=0006  T: c1f37069 6e670000 fm: TEST P/F=1",
      "kav1 len=0006  R: c1f37069 6e670000 fm: TEST P/F=1",
      "kav1 len=0002  T: c1530000 00000000 fm: RD/DISC P/F=1",
      "kav1 len=0002  R: c1730000 00000000 fm: UA P/F=1",
  };
  EXPECT_EQ(frame_lines(r.out, "kav1"), want) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
