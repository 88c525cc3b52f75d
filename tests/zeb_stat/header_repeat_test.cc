// The periodic display's header opens it and comes again before the 21st
// line. With the shortest interval, one second, that takes some 20 seconds.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

TEST(ZebStatSample, HeaderAgainBeforeTheTwentyFirstLine) {
  CardDriver d({0});
  d.set_stats(0, port_stats{.ipack = 7, .ichar = 70});
  testsupport::RunOptions o;
  o.devdir = d.devdir();
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"kav0", "1"}, o);

  const std::string header =
      "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil\n";
  const std::string idle =
      "    9600       0       0       0       0       0       0      0%      0%\n";
  std::string expected =
      header + "    9600       7       0       0       0       0       0      0%      0%\n";
  for (int line = 2; line <= 20; ++line) expected += idle;
  expected += header + idle;

  EXPECT_EQ(wait_for_lines(p, 23, 60000), expected);
  p.kill(SIGTERM);
  EXPECT_EQ(p.wait(10000).signal, SIGTERM);
}

}  // namespace
}  // namespace zeb_stat_test
