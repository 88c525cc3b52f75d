// The test type: the question on standard input, the mode written for each
// type, and the configuration line read back. Each run ends at the first
// S_IOCGETSTATS, which the port refuses, right after the quiet-line check.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "tests/support/temp_dir.h"
#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/loop_driver.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;
using portaccess::scc_mode;

// Standard error of a run stopped by the refused S_IOCGETSTATS: the trace of the open, then the
// system's text for EIO. Different text means the run ended at another step.
const std::string kStatsRefused = "open(/dev/kav0)\nS_IOCGETSTATS: Input/output error\n";

// Compares raw bytes, so sm_retval and any padding count along with the settings.
bool same(const scc_mode& a, const scc_mode& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Serves the failure message, since memcmp does not tell which field differs.
std::string show(const scc_mode& m) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{txc %d rxc %d iflags %d config 0x%02x baud %d retval %d}", m.sm_txc,
                m.sm_rxc, m.sm_iflags, m.sm_config, m.sm_baud, m.sm_retval);
  return buf;
}

// The mode in before is what the port holds when the tool starts, written is the one S_IOCSETMODE
// expected, and config is the line printed from the mode read back afterwards.
struct TypeCase {
  const char* name;
  std::vector<std::string> args;
  scc_mode before;
  scc_mode written;
  std::string config;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's bytes, so it must stay in the namespace of its type.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

constexpr scc_mode kNrziIbm{1, 3, 0x03, 0x1c, 64000, 0};
constexpr scc_mode kEchoLoop{5, 5, 0x00, 0x60, 2048000, 0};
constexpr scc_mode kInternal{2, 2, 0x00, 0x20, 9600, 0};

// Types 1 to 3 replace both clock codes and touch one bit of sm_config, 0x20; type 4 leaves both
// alone. From kNrziIbm, type 1 gives 0x1c | 0x20 = 0x3c. From kEchoLoop, type 2 gives 0x60 without
// 0x20 = 0x40, which still reads back as echo. sm_iflags passes through unchanged, and the speed
// becomes 9600 unless -s names another.
const TypeCase kTypes[] = {
    {"type 1", {"-t", "1", "kav0"}, kNrziIbm, {2, 2, 0x03, 0x3c, 9600, 0},
     "kav0: speed=9600, loopback=yes, nrzi=yes, txc=baud, rxc=baud\n"},
    {"type 2", {"-t", "2", "kav0"}, kNrziIbm, {2, 0, 0x03, 0x1c, 9600, 0},
     "kav0: speed=9600, loopback=no, nrzi=yes, txc=baud, rxc=rxc\n"},
    {"type 3", {"-t", "3", "kav0"}, kNrziIbm, {0, 0, 0x03, 0x1c, 9600, 0},
     "kav0: speed=9600, loopback=no, nrzi=yes, txc=txc, rxc=rxc\n"},
    {"type 4 writes only the speed", {"-t", "4", "kav0"}, kNrziIbm, {1, 3, 0x03, 0x1c, 9600, 0},
     "kav0: speed=9600, loopback=no, nrzi=yes, txc=rxc, rxc=pll\n"},
    {"type 1 keeps echo", {"-s", "56000", "-t", "1", "kav0"}, kEchoLoop, {2, 2, 0, 0x60, 56000, 0},
     "kav0: speed=56000, loopback=echo, nrzi=no, txc=baud, rxc=baud\n"},
    {"type 2 clears loopback", {"-s", "56000", "-t", "2", "kav0"}, kEchoLoop, {2, 0, 0, 0x40, 56000, 0},
     "kav0: speed=56000, loopback=echo, nrzi=no, txc=baud, rxc=rxc\n"},
    {"type 3 clears loopback", {"-s", "56000", "-t", "3", "kav0"}, kEchoLoop, {0, 0, 0, 0x40, 56000, 0},
     "kav0: speed=56000, loopback=echo, nrzi=no, txc=txc, rxc=rxc\n"},
    {"type 4 keeps both", {"-s", "56000", "-t", "4", "kav0"}, kEchoLoop, {5, 5, 0, 0x60, 56000, 0},
     "kav0: speed=56000, loopback=echo, nrzi=no, txc=-txc, rxc=-rxc\n"},
    {"type 1 already set is written", {"-t", "1", "kav0"}, kInternal, kInternal,
     "kav0: speed=9600, loopback=yes, nrzi=no, txc=baud, rxc=baud\n"},
    {"clock code past the tables", {"-t", "4", "kav0"}, {9, -1, 0, 0x10, 1200, 0}, {9, -1, 0, 0x10, 9600, 0},
     "kav0: speed=9600, loopback=no, nrzi=yes, txc=unknown(9), rxc=unknown(-1)\n"},
};

class TypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeTest, WritesTheModeAndShowsItBack) {
  const TypeCase& c = GetParam();
  TempDir dir;
  LoopDriver port(dir.path(), {.mode = c.before, .fail_getstats = 1});
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = dir.path()});
  EXPECT_EQ(r.out, head(c.config));
  EXPECT_EQ(r.err, kStatsRefused);
  EXPECT_EQ(r.status, 1);
  // A failed run leaves the test configuration: no restore.
  const auto written = port.setmodes();
  // Asserted, because the next line reads written[0]. A second entry would mean that the failed
  // run had written the earlier mode back.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(same(written[0], c.written)) << show(written[0]) << " should be " << show(c.written);
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, TypeTest, ::testing::ValuesIn(kTypes), param_name);

std::string prompts(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kPrompt;
  return s;
}

struct Answer {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int asked;        // times the question is shown
  int type;         // the type chosen, 0: none (end of input)
};
void PrintTo(const Answer& c, std::ostream* os) { *os << c.name; }

// The question is shown once per line read. In the second row five answers are refused and " 3 and
// more" is taken as 3, leading blank and trailing words ignored, so it is shown six times. The row
// of 511 blanks expects two questions: the newline left behind by a full buffer must not count as
// a further, empty answer. Input that ends inside a long line is first a bad answer, and the end
// is met at the next question.
const Answer kAnswers[] = {
    {"first answer", {"kav0"}, "2\n", 1, 2},
    {"bad answers asked again", {"kav0"}, "\nabc\n5\n0\n-1\n 3 and more\n", 6, 3},
    {"type 5 on the command line asks", {"-t", "5", "kav0"}, "4\n", 1, 4},
    {"answer without a newline", {"kav0"}, "1", 1, 1},
    {"over-long line is one answer", {"kav0"}, std::string(700, 'x') + "\n2\n", 2, 2},
    {"line filling loopstr exactly", {"kav0"}, std::string(511, ' ') + "\n3\n", 2, 3},
    {"end of input at once", {"kav0"}, "", 1, 0},
    {"end of input after a bad answer", {"kav0"}, "7\n", 2, 0},
    {"end of input inside an over-long line", {"kav0"}, std::string(700, 'x'), 2, 0},
};

class AnswerTest : public ::testing::TestWithParam<Answer> {};

TEST_P(AnswerTest, AsksUntilATypeOrTheEnd) {
  const Answer& c = GetParam();
  TempDir dir;
  LoopDriver port(dir.path(), {.fail_getstats = 1});
  const ToolResult r =
      run_tool("zeb_loop", c.args, {.devdir = dir.path(), .stdin_text = c.input});
  const std::string asked = "kav0: [ Using /dev/kav0 ]\n" + prompts(c.asked);
  // Without a type the tool has to stop before it changes the port, hence the check that no mode
  // was written.
  if (c.type == 0) {
    EXPECT_EQ(r.out, asked);
    EXPECT_EQ(r.err, "open(/dev/kav0)\n\nzeb_loop: no test type given (end of input)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(port.setmodes().empty());
    return;
  }
  // Indexed by the type chosen; entry 0 is a filler, as type 0 has returned above. Type 4 shows
  // the same line as type 2 because it keeps the clocks of the driver's default mode.
  constexpr const char* configs[] = {
      "", "loopback=yes, nrzi=no, txc=baud, rxc=baud", "loopback=no, nrzi=no, txc=baud, rxc=rxc",
      "loopback=no, nrzi=no, txc=txc, rxc=rxc", "loopback=no, nrzi=no, txc=baud, rxc=rxc"};
  const std::string config = std::string("kav0: speed=9600, ") + configs[c.type] + "\n";
  EXPECT_EQ(r.out, asked + config + "kav0: [ checking for quiet line ]\nkav0: [ Trying first packet ]\n");
  EXPECT_EQ(r.err, kStatsRefused);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.setmodes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, AnswerTest, ::testing::ValuesIn(kAnswers), param_name);

TEST(ZebLoopMode, RefusedTestModeEndsTheRun) {
  TempDir dir;
  // The write itself is refused, so the configuration line, which depends on the read-back, must
  // not appear.
  LoopDriver port(dir.path(), {.fail_setmode = 1});
  const ToolResult r = run_tool("zeb_loop", {"-t", "1", "kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "kav0: [ Using /dev/kav0 ]\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\nS_IOCSETMODE: Invalid argument\n"
                   "zeb_loop: can't set sync mode info for /dev/kav0\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ZebLoopMode, RefusedReadBackEndsTheRun) {
  TempDir dir;
  // The first S_IOCGETMODE fetches the mode to change and must succeed; the second is the
  // read-back after the write. That is why one written mode is still expected below, with no
  // restore after it.
  LoopDriver port(dir.path(), {.fail_getmode = 2});
  const ToolResult r = run_tool("zeb_loop", {"-t", "1", "kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "kav0: [ Using /dev/kav0 ]\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\nS_IOCGETMODE: Invalid argument\n"
                   "zeb_loop: can't get sync mode info for /dev/kav0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.setmodes().size(), 1u);
}

}  // namespace
