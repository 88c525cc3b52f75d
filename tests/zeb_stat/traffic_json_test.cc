// zeb_stat -j's samples on a simulated card that carries frames: each
// object's counters follow a talker's rate, its rates and utilisations
// follow its own byte count, and a clear from another process shows as one
// interval of zeros.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_stat/traffic.h"
#include "tests/support/line_settings.h"

namespace zeb_stat_traffic {
namespace {

using nlohmann::json;

constexpr unsigned SPEED = 9600;     ///< the simulated port's default speed
constexpr int PER_SECOND = 20;       ///< frames a talker:50 sends a second
constexpr int FRAMES_SLACK = 2;      ///< frames on either side of an interval's ends

std::vector<json> objects(const std::string& out) {
  std::vector<json> v;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) v.push_back(json::parse(line));
  return v;
}

TEST(TalkerJson, SamplesFollowTheTalkerAndAClearGivesOneQuietInterval) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(
      kavd::Options{.devdir = dir.path(), .cards = {0}, .lines = testsupport::line_settings({"kav0=talker:50"})});
  testsupport::RunOptions o;
  o.devdir = dir.path();
  o.timeout_ms = 60000;
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"-j", "kav0", "1"}, o);
  ASSERT_TRUE(wait_until([&] { return line_count(p.out_so_far()) >= 3; }, 20000));
  // The third object's reading is taken; the clear falls in the fourth's
  // interval.
  const int shown = line_count(p.out_so_far());
  const auto cleared = testsupport::run_tool("zeb_stat", {"-c", "kav0"}, o);
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_TRUE(wait_until([&] { return line_count(p.out_so_far()) >= shown + 3; }, 40000));
  p.kill(SIGTERM);
  const auto r = p.wait(10000);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "");

  const auto objs = objects(r.out);
  ASSERT_GE(objs.size(), static_cast<std::size_t>(shown + 3)) << r.out;
  EXPECT_EQ(objs[0]["interval"], 0);
  // The clear falls in the interval of the object after the ones shown, or,
  // on a busy machine, of the one after that.
  std::size_t quiet = static_cast<std::size_t>(shown);
  if (objs[quiet]["ipack"] != 0) ++quiet;
  for (std::size_t i = 1; i < objs.size(); ++i) {
    SCOPED_TRACE("object " + std::to_string(i));
    const json& j = objs[i];
    EXPECT_EQ(j["interval"], 1);
    EXPECT_EQ(j["opack"], 0);
    const auto ichar = j["ichar"].get<std::uint64_t>();
    EXPECT_EQ(j["ibits"], ichar * 8);
    EXPECT_EQ(j["iutil"], ichar * 8 * 100 / SPEED);
    if (i == quiet) {
      // The counters fell below the last reading: every change is 0.
      EXPECT_EQ(j["ipack"], 0);
      EXPECT_EQ(ichar, 0u);
    } else {
      EXPECT_LE(std::abs(j["ipack"].get<int>() - PER_SECOND), FRAMES_SLACK);
      // Every talker frame of this run is 13 to 15 bytes long.
      EXPECT_GE(ichar, j["ipack"].get<std::uint64_t>() * 13);
      EXPECT_LE(ichar, j["ipack"].get<std::uint64_t>() * 15);
    }
  }
}

}  // namespace
}  // namespace zeb_stat_traffic
