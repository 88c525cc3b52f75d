// The loop test on the simulated card, each test type on a port set up the
// way an administrator sets it up for that type: the full report, the mode
// given back after a complete run and kept after a failed one, the
// diagnoses of a line without a transmit clock or without a way back, a
// far end that talks, and the estimated speed against the line's.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/sim_card.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;

const std::string kMany = "kav0: [ Trying many packets ]\n";
const std::string kNothing = "kav0: poll: nothing to read.\n";
const std::string kTotal =
    "kav0: Loopback has TOTALLY FAILED - kav0: no packets returned after 5 attempts\n";
const std::string kNoClock = "kav0: No packets transmitted - no transmit clock present\n";

std::string config(const char* rest) { return std::string("kav0: speed=64000, ") + rest + "\n"; }

/// A test type on the attachment it needs.
struct TypeCase {
  const char* name;
  const char* line;                 // kav0's attachment, empty for none
  std::vector<std::string> before;  // zeb_init settings made first, if any
  std::vector<std::string> args;    // zeb_loop's options before the port
  std::string config;               // the configuration line
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

const TypeCase kTypes[] = {
    {"internal", "", {}, {"-t", "1"}, config("loopback=yes, nrzi=no, txc=baud, rxc=baud")},
    {"plug", "kav0=plug", {}, {"-t", "2"}, config("loopback=no, nrzi=no, txc=baud, rxc=rxc")},
    {"plug with an earlier mode", "kav0=plug", {"19200", "nrzi=yes"}, {"-t", "2"},
     config("loopback=no, nrzi=yes, txc=baud, rxc=rxc")},
    {"modem loop", "kav0=modem-loop:128000", {}, {"-t", "3"}, config("loopback=no, nrzi=no, txc=txc, rxc=rxc")},
    // Type 4 keeps clock sources no other type would choose, and the loop
    // bit set or clear.
    {"special mode kept, looped inside", "", {"loopback=yes", "txc=sysclk", "rxc=sysclk"}, {"-t", "4"},
     config("loopback=yes, nrzi=no, txc=sysclk, rxc=sysclk")},
    {"special mode kept, through a plug", "kav0=plug", {"txc=sysclk"}, {"-t", "4"},
     config("loopback=no, nrzi=no, txc=sysclk, rxc=rxc")},
};

class SimTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SimTypeTest, FullReportAndModeGivenBack) {
  const TypeCase& c = GetParam();
  SimCard card(*c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  if (!c.before.empty()) {
    std::vector<std::string> set = {"kav0"};
    set.insert(set.end(), c.before.begin(), c.before.end());
    ASSERT_EQ(card.run("zeb_init", set).status, 0);
  }
  const std::string earlier = card.settings();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-s", "64000", "kav0"});
  const ToolResult r = card.run("zeb_loop", args);
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head(c.config) + kMany + count(100) + sent(100, 100));
  expect_progress_sane(s);
  ASSERT_TRUE(s.speed.has_value());
  EXPECT_GT(*s.speed, 0);
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(card.settings(), earlier) << "mode not given back";
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimTypeTest, ::testing::ValuesIn(kTypes), param_name);

/// Type 3 where the line gives nothing back: five waits of eight seconds,
/// then the diagnosis from the transmit counter.
struct FailCase {
  const char* name;
  const char* line;
  std::string end;  // after the five waits
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

const FailCase kFails[] = {
    {"plug gives no transmit clock", "kav0=plug", kTotal + kNoClock},
    {"modem sends but returns nothing", "kav0=modem:64000", kTotal},
};

class SimFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(SimFailTest, TotallyFailedAndModeKept) {
  const FailCase& c = GetParam();
  SimCard card({c.line});
  const std::string cfg = config("loopback=no, nrzi=no, txc=txc, rxc=rxc");
  const ToolResult r = card.run("zeb_loop", {"-t", "3", "-s", "64000", "kav0"}, 100000);
  EXPECT_EQ(r.out, head(cfg) + kNothing + kNothing + kNothing + kNothing + kNothing + c.end);
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 1);
  // Left in the test configuration for a look at what failed.
  EXPECT_EQ(card.settings(),
            "port=kav0 speed=64000, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n"
            "\ttxc=txc, rxc=rxc, txd=txd, rxd=rxd, signal=no.\n");
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimFailTest, ::testing::ValuesIn(kFails), param_name);

TEST(ZebLoopSim, FarEndTalkingDuringTheQuietCheck) {
  // A frame every 1.5 s: whenever a second has passed quiet, the next
  // frame comes within the second look.
  SimCard card({"kav0=talker:1500"});
  const ToolResult r = card.run("zeb_loop", {"-t", "2", "-s", "64000", "kav0"});
  EXPECT_EQ(r.out, "kav0: [ Using /dev/kav0 ]\n" + config("loopback=no, nrzi=no, txc=baud, rxc=rxc") +
                       "kav0: [ checking for quiet line ]\n"
                       "kav0: packet received but none sent!\n"
                       "kav0: quiesce other end before starting zeb_loop\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 1);
}

/// The estimate against what the line carries of the counted bytes.
struct SpeedCase {
  const char* name;
  int rate;
  int length;
  int frames;
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

const SpeedCase kSpeeds[] = {
    {"64000 bit/s", 64000, 100, 200},
    {"2048000 bit/s", 2048000, 100, 5000},
    {"2048000 bit/s, long frames", 2048000, 1000, 1000},
};

class SimSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SimSpeedTest, EstimateNearTheLine) {
  const SpeedCase& c = GetParam();
  SimCard card({"kav0=plug"});
  const std::string rate = std::to_string(c.rate), frames = std::to_string(c.frames);
  const ToolResult r = card.run(
      "zeb_loop", {"-t", "2", "-s", rate, "-l", std::to_string(c.length), "-c", frames, "kav0"});
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, head("kav0: speed=" + rate + ", loopback=no, nrzi=no, txc=baud, rxc=rxc\n") + kMany +
                         count(c.frames) + sent(c.frames, c.frames));
  ASSERT_TRUE(s.speed.has_value()) << r.out;
  // Back to back frames make the estimate the line's rate for the bytes
  // counted; the start of the run and the wait for the first frame can
  // only lower it.
  const double expected = expected_speed(test_frame(c.length), c.rate);
  EXPECT_LT(expected, c.rate);  // random data is stuffed
  EXPECT_GE(*s.speed, expected * 0.95);
  EXPECT_LE(*s.speed, expected * 1.005);
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimSpeedTest, ::testing::ValuesIn(kSpeeds), param_name);

}  // namespace
