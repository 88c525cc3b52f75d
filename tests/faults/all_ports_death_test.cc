// zeb_stat's multi-port report when the driver dies between its probes or
// during one port's requests: the port's failure passes over the rest of its
// card, the next probe cannot open the clone device and the walk ends, and
// the program ends with its status 1 after what it printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portaccess/control.h"
#include "tests/faults/dying_driver.h"
#include "tests/faults/expected.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

namespace pa = portaccess;

/// Counters of every port: 12 frames of 100 bytes in, 34 of 100 out.
pa::port_stats some_counters() {
  pa::port_stats st{};
  st.ipack = 12;
  st.opack = 34;
  st.ichar = 1200;
  st.ochar = 3400;
  st.crc = 4;
  return st;
}

std::string line(int unit) {
  return " kav" + std::to_string(unit) +
         "\t   9600      12      34       0       0       0       4     100     100\n";
}

/// What the failed open of the next probe prints, by what the driver left.
struct Leftover {
  Nodes nodes;
  const char* name;
  int errnum;
  const char* text;
};
constexpr Leftover leftovers[] = {
    {Nodes::left_over, "NodesLeftOver", 6, NXIO},
    {Nodes::removed, "NodesRemoved", 2, NOENT},
};

std::string probe_open_out(const Leftover& l) {
  return "Can't open device:/dev/kav, errno=" + std::to_string(l.errnum) + ".\n";
}
std::string probe_open_err(const Leftover& l) {
  return syserr("Can't open device because:", l.text);
}

struct AllCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> units;
  Trigger trigger;
  /// Expected output, given what the failed probe open prints.
  std::string (*out)(const Leftover&);
  std::string (*err)(const Leftover&);
};

const std::vector<AllCase> all_cases = {
    // The last port of the card is reported; the driver is gone before
    // the probe for the next card.
    {"BetweenProbes",
     {"-a"},
     {0, 1, 2, 3},
     {.kind = Trigger::Kind::request, .code = pa::S_IOCGETSTATS, .unit = 3, .served = true},
     [](const Leftover& l) {
       return STAT_ALL_HEADER + line(0) + line(1) + line(2) + line(3) + probe_open_out(l);
     },
     probe_open_err},
    // Two cards: the second one is never reached.
    {"BetweenCards",
     {"-a"},
     {0, 1, 2, 3, 8, 9, 10, 11},
     {.kind = Trigger::Kind::request, .code = pa::S_IOCGETSTATS, .unit = 3, .served = true},
     [](const Leftover& l) {
       return STAT_ALL_HEADER + line(0) + line(1) + line(2) + line(3) + probe_open_out(l);
     },
     probe_open_err},
    {"DuringModeOfSecondPort",
     {"-a"},
     {0, 1, 2, 3},
     {.kind = Trigger::Kind::request, .code = pa::S_IOCGETMODE, .unit = 1},
     [](const Leftover& l) { return STAT_ALL_HEADER + line(0) + probe_open_out(l); },
     [](const Leftover& l) {
       return syserr("S_IOCGETMODE", NXIO) + "zeb_stat: can't get mode for /dev/kav1\n" +
              probe_open_err(l);
     }},
    {"DuringStatsOfThirdPort",
     {"6"},
     {0, 1, 2, 3},
     {.kind = Trigger::Kind::request, .code = pa::S_IOCGETSTATS, .unit = 2},
     [](const Leftover& l) { return STAT_ALL_HEADER + line(0) + line(1) + probe_open_out(l); },
     [](const Leftover& l) {
       return syserr("S_IOCGETSTATS", NXIO) + "zeb_stat: can't get stats for /dev/kav2\n" +
              probe_open_err(l);
     }},
    // The clear walk fails, then the report's probe from unit 0 fails too.
    {"DuringClear",
     {"-c", "-a"},
     {0, 1, 2, 3},
     {.kind = Trigger::Kind::request, .code = pa::S_IOCCLRSTATS, .unit = 2},
     [](const Leftover& l) { return probe_open_out(l) + STAT_ALL_HEADER + probe_open_out(l); },
     [](const Leftover& l) {
       return syserr("S_IOCCLRSTATS", NXIO) + "zeb_stat: can't clear stats for /dev/kav2\n" +
              probe_open_err(l) + probe_open_err(l);
     }},
};

class AllPortsDeath : public ::testing::TestWithParam<std::tuple<AllCase, Leftover>> {};

TEST_P(AllPortsDeath, TheWalkEndsAfterWhatWasPrinted) {
  const auto& [c, left] = GetParam();
  testsupport::TempDir dir;
  CardScript script;
  script.units = c.units;
  script.stats = some_counters();
  script.trigger = c.trigger;
  script.nodes = left.nodes;
  DyingDriver driver(dir.path(), script);

  const auto r = testsupport::run_tool("zeb_stat", c.args, on(dir.path()));
  EXPECT_TRUE(driver.dead());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, c.out(left));
  EXPECT_EQ(r.err, c.err(left));
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Walks, AllPortsDeath,
                         ::testing::Combine(::testing::ValuesIn(all_cases),
                                            ::testing::ValuesIn(leftovers)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

// While the probe walks past the absent units between two cards, one attach
// meets the hang-up: the program ends in the library's check.
TEST(AllPortsDeath, DuringTheProbeWalk) {
  testsupport::TempDir dir;
  CardScript script;
  script.units = {0, 1, 2, 3, 8, 9, 10, 11};
  script.stats = some_counters();
  script.trigger = {.kind = Trigger::Kind::attach, .code = 6};
  DyingDriver driver(dir.path(), script);

  const auto r = testsupport::run_tool("zeb_stat", {"-a"}, on(dir.path()));
  EXPECT_TRUE(driver.dead());
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, STAT_ALL_HEADER + line(0) + line(1) + line(2) + line(3));
  EXPECT_EQ(r.err, EMPTY_ACK);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace faults
