// The quiet-line check and the first frame: frames that come unasked, the
// test frame's bytes, the five attempts, the transmit clock diagnosis and
// the dump of a damaged frame.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/loop_driver.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;
using namespace std::chrono_literals;

/// How a run that gets past the first frame is cut short: the second
/// S_IOCGETSTATS, at the start of the many-frame phase, is refused.
constexpr int kStopAtManyPackets = 2;
const std::string kPassed = head() + "kav0: [ Trying many packets ]\n";
const std::string kStoppedErr = "open(/dev/kav0)\nS_IOCGETSTATS: Input/output error\n";

TEST(ZebLoopQuiet, FrameAfterAQuietSecondEndsTheRun) {
  TempDir dir;
  LoopDriver port(dir.path(), {});
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "1", "kav0"}, {.devdir = dir.path()});
  ASSERT_TRUE(port.wait_setup_done(10s));
  // The first second passes quiet; this comes within the second one.
  std::this_thread::sleep_for(1500ms);
  port.send_unprompted("kav0", Bytes(10, 0x7e));
  const ToolResult r = tool.wait(20000);
  EXPECT_EQ(r.out, "kav0: [ Using /dev/kav0 ]\n" + kType1Config +
                       "kav0: [ checking for quiet line ]\n"
                       "kav0: packet received but none sent!\n"
                       "kav0: quiesce other end before starting zeb_loop\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.setmodes().size(), 1u);  // left in the test configuration
  EXPECT_EQ(port.frames(), 0);
}

TEST(ZebLoopQuiet, FramesBeforeAQuietSecondAreThrownAway) {
  TempDir dir;
  LoopDriver port(dir.path(), {.fail_getstats = kStopAtManyPackets});
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "1", "kav0"}, {.devdir = dir.path()});
  ASSERT_TRUE(port.wait_setup_done(10s));
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  port.send_unprompted("kav0", Bytes(100, 0x7e));
  port.send_unprompted("kav0", Bytes(3, 0x01));
  const ToolResult r = tool.wait(20000);
  // Thrown away, so the first frame read back is the one written.
  EXPECT_EQ(r.out, kPassed);
  EXPECT_EQ(r.err, kStoppedErr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.frames(), 1);
  // Two quiet periods of a second after the last unasked frame.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2200ms);
}

TEST(ZebLoopQuiet, HungUpStreamIsQuietAndRefusesTheWrite) {
  TempDir dir;
  LoopDriver port(dir.path(), {});
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "1", "kav0"}, {.devdir = dir.path()});
  // The data stream is connected before the clone stream is opened.
  ASSERT_TRUE(port.wait_setup_done(10s));
  port.hang_up_unprompted("kav0");
  const ToolResult r = tool.wait(20000);
  EXPECT_EQ(r.out, head());
  EXPECT_EQ(r.err, "open(/dev/kav0)\npacket write failed, errno 6\n");
  EXPECT_EQ(r.status, 1);
}

/// The test frame's bytes for the fill settings.
struct Fill {
  const char* name;
  std::vector<std::string> args;
  Bytes frame;
};
void PrintTo(const Fill& c, std::ostream* os) { *os << c.name; }

Bytes rand_bytes(int n) {
  // rand() unseeded runs as after srand(1).
  std::srand(1);
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(std::rand() & 0xff));
  return b;
}

const Fill kFills[] = {
    {"pseudo-random by default", {"-t", "1", "kav0"}, rand_bytes(100)},
    {"pseudo-random of length 7", {"-l", "7", "-t", "1", "kav0"}, rand_bytes(7)},
    {"fill byte 55", {"-d", "55", "-t", "1", "kav0"}, Bytes(100, 0x55)},
    {"low 8 bits of 1ff", {"-d", "1ff", "-l", "20", "-t", "1", "kav0"}, Bytes(20, 0xff)},
    {"empty frame", {"-l", "0", "-t", "1", "kav0"}, Bytes{}},
};

class FillTest : public ::testing::TestWithParam<Fill> {};

TEST_P(FillTest, FirstFrameBytes) {
  const Fill& c = GetParam();
  TempDir dir;
  LoopDriver port(dir.path(), {.fail_getstats = kStopAtManyPackets});
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = dir.path()});
  EXPECT_EQ(r.out, kPassed);
  EXPECT_EQ(r.err, kStoppedErr);
  EXPECT_EQ(port.frames(), 1);
  EXPECT_EQ(port.first_frame(), c.frame);
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, FillTest, ::testing::ValuesIn(kFills), param_name);

/// What the five attempts meet, and what the run prints after the head.
struct Attempts {
  const char* name;
  std::vector<std::string> args;
  std::vector<Fate> fates;  // frames 0 to 4; past the list: echoed intact
  std::string after_head;   // standard output after the head
  int status;
  int written = 0;          // frames written; 0: one more than the fates, at most 5
};
void PrintTo(const Attempts& c, std::ostream* os) { *os << c.name; }

Fate damaged() { return {.flip = 5}; }
Fate shortened() { return {.cut = 1}; }
Fate untransmitted_damage() { return {.transmitted = false, .flip = 0}; }

const std::string kCorrupt = "kav0: Received corrupted data packet!\n";
const std::string kShort = "kav0: len 99 should be 100\n";
const std::string kTotal =
    "kav0: Loopback has TOTALLY FAILED - kav0: no packets returned after 5 attempts\n";
const std::string kNoClock = "kav0: No packets transmitted - no transmit clock present\n";
const std::string kMany = "kav0: [ Trying many packets ]\n";

const Attempts kAttempts[] = {
    {"damaged then intact", {"-t", "1", "kav0"}, {damaged()}, kCorrupt + kMany, 1},
    {"short then intact", {"-t", "1", "kav0"}, {shortened()}, kShort + kMany, 1},
    {"frame longer than the length read up to it", {"-t", "1", "kav0"},
     {{.replace = [] { Bytes b = rand_bytes(100); b.push_back(0); return b; }()}}, kMany, 1, 1},
    {"four failures then intact", {"-t", "1", "kav0"},
     {damaged(), shortened(), damaged(), shortened()}, kCorrupt + kShort + kCorrupt + kShort + kMany, 1},
    {"five failures, transmitted", {"-t", "1", "kav0"},
     {damaged(), shortened(), damaged(), damaged(), shortened()},
     kCorrupt + kShort + kCorrupt + kCorrupt + kShort + kTotal, 1},
    {"five failures, nothing transmitted", {"-t", "1", "kav0"},
     {untransmitted_damage(), untransmitted_damage(), untransmitted_damage(), untransmitted_damage(),
      untransmitted_damage()},
     kCorrupt + kCorrupt + kCorrupt + kCorrupt + kCorrupt + kTotal + kNoClock, 1},
    {"one of five transmitted", {"-t", "1", "kav0"},
     {untransmitted_damage(), untransmitted_damage(), damaged(), untransmitted_damage(),
      untransmitted_damage()},
     kCorrupt + kCorrupt + kCorrupt + kCorrupt + kCorrupt + kTotal, 1},
    {"verbose dump", {"-v", "-l", "3", "-d", "55", "-t", "1", "kav0"},
     {{.replace = Bytes{0x01, 0xab, 0xff}}},
     "kav0: Received corrupted data packet!\n           01ABFF\nshould be 555555\n" + kMany, 1},
    {"verbose dump of a short frame", {"-v", "-l", "4", "-d", "a0", "-t", "1", "kav0"},
     {{.replace = Bytes{0x0f, 0x10}}}, "kav0: len 2 should be 4\n" + kMany, 1},
    {"verbose dump of the wrong byte", {"-v", "-l", "4", "-d", "a0", "-t", "1", "kav0"},
     {{.flip = 3}}, kCorrupt + "           A0A0A05F\nshould be A0A0A0A0\n" + kMany, 1},
};

class AttemptsTest : public ::testing::TestWithParam<Attempts> {};

TEST_P(AttemptsTest, FiveAttemptsAtMost) {
  const Attempts& c = GetParam();
  TempDir dir;
  const bool failed = c.after_head.ends_with(kTotal) || c.after_head.ends_with(kNoClock);
  // A run that passes is stopped at the start of the many-frame phase.
  Script script{.fail_getstats = failed ? 0 : kStopAtManyPackets};
  const std::vector<Fate> fates = c.fates;
  script.fate = [fates](int i) { return i < static_cast<int>(fates.size()) ? fates[static_cast<std::size_t>(i)] : Fate{}; };
  LoopDriver port(dir.path(), script);
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = dir.path()});
  const bool verbose = c.args[0] == "-v";
  const std::string prefix = (verbose ? "zeb_loop: verbose mode\n" : "") + head();
  EXPECT_EQ(r.out, prefix + c.after_head);
  EXPECT_EQ(r.err, failed ? "open(/dev/kav0)\n" : kStoppedErr);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(port.frames(), c.written ? c.written : std::min<int>(5, static_cast<int>(c.fates.size()) + 1));
  EXPECT_EQ(port.setmodes().size(), 1u);  // no restore after a failure
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, AttemptsTest, ::testing::ValuesIn(kAttempts), param_name);

/// Nothing ever comes back: five waits of eight seconds.
struct Silent {
  const char* name;
  bool transmitted;
  std::string end;
};
void PrintTo(const Silent& c, std::ostream* os) { *os << c.name; }

const std::string kNothing = "kav0: poll: nothing to read.\n";

const Silent kSilent[] = {
    {"opack still", false, kTotal + kNoClock},
    {"opack moving", true, kTotal},
};

class SilentTest : public ::testing::TestWithParam<Silent> {};

TEST_P(SilentTest, NoFrameEverReturns) {
  const Silent& c = GetParam();
  TempDir dir;
  Script script;
  const bool transmitted = c.transmitted;
  script.fate = [transmitted](int) { return Fate{.echo = false, .transmitted = transmitted}; };
  LoopDriver port(dir.path(), script);
  const ToolResult r = run_tool("zeb_loop", {"-t", "1", "kav0"}, {.devdir = dir.path(), .timeout_ms = 100000});
  EXPECT_EQ(r.out, head() + kNothing + kNothing + kNothing + kNothing + kNothing + c.end);
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.frames(), 5);
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, SilentTest, ::testing::ValuesIn(kSilent), param_name);

}  // namespace
