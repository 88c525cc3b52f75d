// The driver dies while a tool waits for the acknowledgement of its attach:
// the wait gets an empty message, which the library's length check refuses
// with status 1 (the alarm's "sigalrm:  TIMEOUT" never comes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/dying_driver.h"
#include "tests/faults/expected.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

struct AttachCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  int ppa;  ///< the attach during which the driver dies
  int nth;
  std::string out;
  std::string err;
};

/// The line zeb_stat's multi-port report prints for an idle port of a card
/// at 9600 bit/s.
std::string idle_line(int unit) {
  return " kav" + std::to_string(unit) +
         "\t   9600       0       0       0       0       0       0       0       0\n";
}

const std::vector<AttachCase> attach_cases = {
    {"Init", "zeb_init", {"kav0"}, 0, 1, "", EMPTY_ACK},
    {"Stat", "zeb_stat", {"kav0"}, 0, 1, "", EMPTY_ACK},
    {"Trace", "zeb_trace", {}, -2, 1, "", EMPTY_ACK},
    {"Loop", "zeb_loop", {"-t", "1", "kav0"}, 0, 1, "", std::string(LOOP_OPENED) + EMPTY_ACK},
    // zeb_stat -a: the probe's own wait for unit 0, then the report's
    // attach of unit 1, then the probe for the next card.
    {"StatAllFirstProbe", "zeb_stat", {"-a"}, 0, 1, STAT_ALL_HEADER, EMPTY_ACK},
    {"StatAllPortOfCard", "zeb_stat", {"-a"}, 1, 1, STAT_ALL_HEADER + idle_line(0), EMPTY_ACK},
    {"StatAllNextProbe", "zeb_stat", {"-a"}, 4, 1,
     STAT_ALL_HEADER + idle_line(0) + idle_line(1) + idle_line(2) + idle_line(3), EMPTY_ACK},
};

class AttachDeath : public ::testing::TestWithParam<std::tuple<AttachCase, Ending>> {};

TEST_P(AttachDeath, TheWaitEndsThroughTheLengthCheck) {
  const auto& [c, ending] = GetParam();
  testsupport::TempDir dir;
  CardScript script;
  script.trigger = {.kind = Trigger::Kind::attach, .code = c.ppa, .nth = c.nth};
  script.ending = ending;
  DyingDriver driver(dir.path(), script);

  const auto r = testsupport::run_tool(c.tool, c.args, on(dir.path()));
  EXPECT_TRUE(driver.dead()) << "the tool never sent that attach";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, AttachDeath,
    ::testing::Combine(::testing::ValuesIn(attach_cases),
                       ::testing::Values(Ending::close, Ending::hangup)),
    EndingCaseName{});

}  // namespace
}  // namespace faults
