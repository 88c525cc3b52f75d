// zeb_init with a port name only: the name, the open, the attach and the
// settings report, against the simulator and a scripted driver.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kavd/simulator.h"
#include "portaccess/dlpi.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_init/zeb_init_cases.h"

namespace {

using namespace testsupport;
using namespace zeb_init_test;
using portaccess::scc_mode;

// Compared byte for byte, including the tabs, the backslashes and the space before the last
// newline.
const std::string kUsage =
    "Usage: zeb_init port \\\n"
    "\t[baudrate] [loopback=[no|yes]] [nrzi=[yes|no]] \\\n"
    "\t[txc=[txc|-txc|baud|rxc]] [rxc=[rxc|-rxc|baud]] \\\n"
    "\t[mode=[fdx|ibm-fdx|ibm-hdx|ibm-mpt] [signal=[yes|no]] \\\n"
    "\t[external|sender|stop|reset] \\\n"
    "\t[mtu=<mtu_size>] [mru=<mru_size>] \\\n"
    "\t[txd=[txd|-txd]] [rxd=[rxd|-rxd]] \n";

TEST(ZebInitReport, DefaultPortOfTheSimulator) {
  TempDir dir;
  // Declared after dir, so the simulator is destroyed while its directory still exists.
  kavd::BackgroundSimulator sim({.devdir = dir.path()});
  const ToolResult r = run_tool("zeb_init", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, report({}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(ZebInitReport, EveryUnitOfTwoCards) {
  TempDir dir;
  // With cards at 0 and 8, kav3 tests the first card, and kav8 and kav11 the second.
  kavd::BackgroundSimulator sim({.devdir = dir.path(), .cards = {0, 8}});
  for (const char* name : {"kav3", "kav8", "kav11"}) {
    Shown s;
    s.port = name;
    const ToolResult r = run_tool("zeb_init", {name}, {.devdir = dir.path()});
    EXPECT_EQ(r.out, report(s)) << name;
    EXPECT_EQ(r.status, 0) << name;
  }
}

TEST(ZebInitReport, RefusedAttachPrintsTheErrorAck) {
  TempDir dir;
  kavd::BackgroundSimulator sim({.devdir = dir.path()});
  // The units share the node "kav", so the open succeeds and the missing unit 5 shows only in the
  // answer to the attach. The tool prints the acknowledgement on standard output and its own
  // complaint on standard error.
  const ToolResult r = run_tool("zeb_init", {"kav5"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n");
  EXPECT_EQ(r.err, "expected DL_OK_ACK got DL_ERROR_ACK\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ZebInitReport, NoDriverRunning) {
  TempDir dir;
  // The directory is empty, so the open fails with ENOENT. The hint about the name goes to
  // standard output, the system error to standard error.
  const ToolResult r = run_tool("zeb_init", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "probably device name is not at the beginning\n");
  EXPECT_EQ(r.err, "zeb_init: open: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ZebInitReport, LeftOverNodeWithoutDriver) {
  TempDir dir;
  // A socket file nobody listens on: the node of a driver that is gone.
  const std::string node = dir / "kav";
  // bind creates the node, and closing the socket without unlink leaves it behind. The tool must
  // report this as "No such device or address", unlike the missing node of the test before.
  const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, node.c_str(), sizeof a.sun_path - 1);
  // The result is kept so that the socket is closed before the assertion can leave the function.
  const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(s);
  ASSERT_EQ(0, bound);
  const ToolResult r = run_tool("zeb_init", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "probably device name is not at the beginning\n");
  EXPECT_EQ(r.err, "zeb_init: open: No such device or address\n");
  EXPECT_EQ(r.status, 1);
}

// Runs without a driver: the tool must end before it opens anything, or
// because the open fails.
struct NameCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

class ZebInitName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ZebInitName, EndsAsDocumented) {
  TempDir dir;
  const NameCase& c = GetParam();
  const ToolResult r = run_tool("zeb_init", c.args, {.devdir = dir.path()});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// The two length limits are tested apart. "kav" with 17 digits has 20 characters, one more than
// the 19 allowed. "abcdefghijklmnop1" has 17, which fits, but its prefix of 16 exceeds 14. A name
// without a number ends with status 0, even when a setting follows it, while a missing name prints
// the usage and gives 1. "/dev/kav0" passes the name checks and fails at the open.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebInitName,
    ::testing::Values(
        NameCase{{}, "", kUsage, 1},
        NameCase{{"kav"}, "zeb_init: missing minor\n", "", 0},
        NameCase{{"kav", "64000"}, "zeb_init: missing minor\n", "", 0},
        NameCase{{"/dev/kav0"}, "probably device name is not at the beginning\n",
                 "zeb_init: open: No such file or directory\n", 1},
        NameCase{{"kav12345678901234567"}, "",
                 "zeb_init: port name too long (at most 19 characters): kav12345678901234567\n", 1},
        NameCase{{"abcdefghijklmnop1"}, "",
                 "zeb_init: device prefix too long (at most 14 characters): abcdefghijklmnop\n",
                 1}));

// The unit number read from the name, seen as the PPA of the attach.
struct UnitCase {
  const char* name;
  std::uint32_t ppa;
  // The port name the report must print, rebuilt from the number read and not copied from the
  // argument.
  const char* shown;
};

class ZebInitUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(ZebInitUnit, AttachesTheUnitAndReportsIt) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  answer_report(port, default_mode());
  f.set_handler(port.handler());
  const UnitCase& c = GetParam();
  const ToolResult r = run_tool("zeb_init", {c.name}, {.devdir = dir.path()});
  Shown s;
  s.port = c.shown;
  EXPECT_EQ(r.out, report(s));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const auto log = f.log();
  ASSERT_FALSE(log.empty());
  // The attach must be the first record on the stream, ahead of the report's control requests.
  const Record& attach = log.front().rec;
  ASSERT_EQ(attach.h.type, streams::wire::MSG);
  EXPECT_EQ(attach.h.w1, 0);  // ordinary priority
  // Two 32-bit words, the primitive and the PPA, with no data part (-1). For kav12 they are 0x0b
  // and 12.
  EXPECT_EQ(attach.h.w2, 8);
  EXPECT_EQ(attach.h.w3, -1);
  EXPECT_EQ(attach.payload, words({0x0b, c.ppa}));
}

// Numbers are read as C literals are, up to the first character that does not fit. "2b" stops at b
// and gives 2; "010" is octal and gives 8; "0x1f" is hexadecimal and gives 31. "08" is octal too,
// but 8 is no octal digit, so only the 0 counts.
INSTANTIATE_TEST_SUITE_P(Cases, ZebInitUnit,
                         ::testing::Values(UnitCase{"kav0", 0, "kav0"}, UnitCase{"kav12", 12, "kav12"},
                                           UnitCase{"kav2b", 2, "kav2"}, UnitCase{"kav010", 8, "kav8"},
                                           UnitCase{"kav0x1f", 31, "kav31"},
                                           UnitCase{"kav08", 0, "kav0"}));

TEST(ZebInitReport, OtherBoardFamiliesAreRefusedAfterTheAttach) {
  for (const char* name : {"zeb3", "wem0"}) {
    TempDir dir;
    // The first three characters serve as the node's name, so the open succeeds and the refusal
    // has to come later.
    const std::string prefix(name, 3);
    DriverFixture f(dir.path(), {prefix});
    ScriptedPort port;
    // The report's requests would be answered, so a tool that failed to stop after the attach
    // would show it in both its output and the log.
    answer_report(port, default_mode());
    f.set_handler(port.handler());
    const ToolResult r = run_tool("zeb_init", {name}, {.devdir = dir.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zeb_init: can't support zeb boards\n");
    EXPECT_EQ(r.status, 1);
    const auto log = f.log();
    ASSERT_EQ(log.size(), 1u) << "only the attach is sent";
    EXPECT_EQ(log[0].rec.h.type, streams::wire::MSG);
  }
}

// Reports of modes the simulator does not produce by itself.
struct ModeCase {
  // In order: transmit clock, receive clock, data line inversion, flags, speed and a last field
  // that is 0 in all cases here.
  scc_mode sm;
  std::string out;
};

class ZebInitShowsMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ZebInitShowsMode, AsTheTablesName) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  // The two sizes differ from each other and from the default 1600, so a tool that swapped them or
  // ignored the answers would fail.
  answer_report(port, GetParam().sm, 1500, 4096);
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Puts the sizes answered in the test above into the expected report.
Shown sized(Shown s) {
  s.mtu = 1500;
  s.mru = 4096;
  return s;
}

// In the flags, the low three bits select the mode: 0 is fdx, 4 ibm-fdx, 5 ibm-hdx, 7 ibm-mpt, and
// 3 is shown as invalid. So 0x25 is 0x20 (loopback) plus 5, and 0x60 adds 0x40 to turn "yes" into
// "echo". 0x80 alone means reset and replaces the whole report, but 0x84 and 0x98, which also
// contain it, get a normal one. Clock codes outside the tables, such as 9 and -1, are printed as
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebInitShowsMode,
    ::testing::Values(
        ModeCase{{2, 0, 0, 0x80, 9600, 0}, "kav0 reset\n"},
        ModeCase{{2, 0, 0, 0x60, 9600, 0}, report(sized({.loop = "echo"}))},
        ModeCase{{2, 0, 0, 0x25, 9600, 0}, report(sized({.mode = "ibm-hdx", .loop = "yes"}))},
        ModeCase{{2, 0, 0, 0x03, 9600, 0}, report(sized({.mode = "invalid!?"}))},
        ModeCase{{2, 0, 0, 0x98, 9600, 0}, report(sized({.nrzi = "yes", .signal = "yes"}))},
        ModeCase{{2, 0, 0, 0x84, 9600, 0}, report(sized({.mode = "ibm-fdx"}))},
        ModeCase{{3, 5, 3, 0x07, 64000, 0},
                 report(sized({.speed = 64000, .mode = "ibm-mpt", .txc = "pll", .rxc = "-rxc",
                               .txd = "-txd", .rxd = "-rxd"}))},
        ModeCase{{4, 1, 0, 0x00, 0, 0}, report(sized({.speed = 0, .txc = "sysclk", .rxc = "txc"}))},
        ModeCase{{9, -1, 0, 0x00, 9600, 0},
                 report(sized({.txc = "unknown(9)", .rxc = "unknown(-1)"}))}));

// Each failing request of the report: its system error line, its own line.
struct FailCase {
  // The one request that is refused; the other two still get good answers.
  int cmd;
  int error;
  std::string err;
};

class ZebInitReportFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(ZebInitReportFails, WithTheRequestsLines) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  answer_report(port, default_mode());
  // Must follow answer_report(), which would otherwise put the good answer back.
  port.ioctl[GetParam().cmd] = {.ok = false, .error = GetParam().error};
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0"}, {.devdir = dir.path()});
  // Nothing is printed even when only one of the three requests fails, so the tool must hold the
  // report back until it has all the answers.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 1);
}

// Each case uses a different errno, so the system error line must come from the IOCNAK received
// and cannot be a fixed text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebInitReportFails,
    ::testing::Values(
        FailCase{portaccess::S_IOCGETMODE, EIO,
                 "S_IOCGETMODE: Input/output error\nzeb_init: can't get sync mode info for kav0\n"},
        FailCase{portaccess::S_IOCGETMTU, EINVAL,
                 "S_IOCGETMTU: Invalid argument\nzeb_init: can't get MTU size for kav0\n"},
        FailCase{portaccess::S_IOCGETMRU, EPERM,
                 "S_IOCGETMRU: Operation not permitted\nzeb_init: can't get MRU size for kav0\n"}));

}  // namespace
