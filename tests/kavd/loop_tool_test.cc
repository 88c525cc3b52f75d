// The loop test run against the simulated card, as an administrator runs
// it: each test type with the attachment it needs finds its loop, the
// estimated speed comes close to the line's, and a missing transmit clock
// or a loop that returns nothing is diagnosed.
#include <gtest/gtest.h>

#include <string>

#include "tests/kavd/line_harness.h"
#include "tests/support/run_tool.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

using testsupport::run_tool;

/// The figure of "estimated line speed = N bps", -1 when there is none.
long estimated_speed(const std::string& out) {
  const std::string key = "estimated line speed = ";
  const auto at = out.find(key);
  return at == std::string::npos ? -1 : std::stol(out.substr(at + key.size()));
}

struct LoopCase {
  const char* name;
  const char* line;
  std::vector<std::string> args;
  std::int32_t speed;  ///< the line's clock
};

class LoopToolTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopToolTest, LoopsAndEstimatesTheLineSpeed) {
  const LoopCase& c = GetParam();
  kavd::Options o;
  o.lines = testsupport::line_settings({std::string("kav0=") + c.line});
  SimInDir sim(o);
  testsupport::RunOptions env;
  env.devdir = sim.dir();
  auto args = c.args;
  args.emplace_back("kav0");
  const auto r = run_tool("zeb_loop", args, env);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("lost"), std::string::npos) << r.out;
  const long est = estimated_speed(r.out);
  // Random data costs a bit under two percent in stuffing; flags and FCS
  // are the four bytes the estimate counts.
  EXPECT_GT(est, c.speed * 0.96) << r.out;
  EXPECT_LT(est, c.speed * 1.005) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Types, LoopToolTest,
    ::testing::Values(LoopCase{"internal_64000", "none", {"-t", "1", "-s", "64000"}, 64000},
                      LoopCase{"internal_2048000", "none", {"-t", "1", "-s", "2048000", "-c", "3000"}, 2048000},
                      LoopCase{"plug_64000", "plug", {"-t", "2", "-s", "64000"}, 64000},
                      LoopCase{"modem_loop_clock", "modem-loop:128000", {"-t", "3", "-s", "9600", "-c", "200"},
                               128000}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
  const char* name;
  const char* line;
  bool no_clock_line;  ///< the diagnosis of a port that sent nothing
};

class LoopToolFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(LoopToolFailTest, TellsNoClockFromNoReturn) {
  kavd::Options o;
  o.lines = testsupport::line_settings({std::string("kav0=") + GetParam().line});
  SimInDir sim(o);
  testsupport::RunOptions env;
  env.devdir = sim.dir();
  const auto r = run_tool("zeb_loop", {"-t", "3", "-s", "64000", "kav0"}, env);
  EXPECT_EQ(r.status, 1);
  const std::string failed = "kav0: Loopback has TOTALLY FAILED - kav0: no packets returned after 5 attempts\n";
  const std::string no_clock = "kav0: No packets transmitted - no transmit clock present\n";
  EXPECT_TRUE(r.out.ends_with(GetParam().no_clock_line ? failed + no_clock : failed)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Lines, LoopToolFailTest,
                         ::testing::Values(FailCase{"plug_gives_no_transmit_clock", "plug", true},
                                           FailCase{"modem_absorbs", "modem:64000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavdtest
