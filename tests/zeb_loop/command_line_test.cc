// zeb_loop's command line and port naming: options, limits, the usage text,
// the port name's parts, and the opening and attaching of the two streams.
#include <gtest/gtest.h>

#include <ostream>

#include "portaccess/dlpi.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/loop_driver.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;

// Checks how zeb_loop reads its command line and opens a port, by exact output and exit status.
// The first table needs no driver, because its runs end while the options or the port name are
// examined or at the first open. The later tests supply device nodes and a driver that stops the
// run at a chosen point: data path open, clone open, attach, then the first mode read. The
// messages name /dev paths although the nodes live in each test's temporary directory.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type;
// without it a failing case would be printed as raw bytes.
void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

// These strings are used to build the table below during static initialisation, so they have to be
// defined above it.
const std::string kMaxLen = "zeb_loop:Max record length is 1600.\n";
const std::string kMaxSpeed = "zeb_loop:ZEB Pellix supports 2048000 per port.\n";
// Printed as soon as the option is read: -v before a bad length shows this line first, -v after it
// shows nothing.
const std::string kVerbose = "zeb_loop: verbose mode\n";
// Goes to standard output with status 0. Rows that use the bare name kav rely on it: reaching this
// message proves that all options before it were accepted.
const std::string kMinor = "zeb_loop: missing minor\n";

// Runs that end before any stream is opened: no driver is needed.
const EarlyEnd kEarly[] = {
    {"no arguments", {}, kUsage, "", 1},
    {"length 1601", {"-l", "1601", "kav0"}, kMaxLen, "", 1},
    {"speed 2048001", {"-s", "2048001", "kav0"}, kMaxSpeed, "", 1},
    {"speed -1 compared unsigned", {"-s", "-1", "kav0"}, kMaxSpeed, "", 1},
    {"hex data not hex", {"-d", "xyz", "kav0"}, kUsage, "", 1},
    {"option after the port name", {"kav0", "-c", "5"}, kUsage, "", 1},
    {"two port names", {"kav0", "kav1"}, kUsage, "", 1},
    {"value missing", {"kav0", "-c"}, kUsage, "", 1},
    {"value missing after options", {"-c"}, kUsage, "", 1},
    {"verbose first, then a bad length", {"-v", "-l", "1601", "kav0"}, kVerbose + kMaxLen, "", 1},
    {"bad length before verbose", {"-l", "1601", "-v", "kav0"}, kMaxLen, "", 1},
    {"verbose alone", {"-v"}, kVerbose + kUsage, "", 1},
    {"later length overrides", {"-l", "1600", "-l", "1601", "kav0"}, kMaxLen, "", 1},
    {"no unit number", {"kav"}, kMinor, "", 0},
    {"limits accepted", {"-l", "1600", "-s", "2048000", "-d", "1ff", "-t", "9", "-D", "5", "-W", "0", "kav"}, kMinor, "", 0},
    {"letter only counts", {"-cfoo", "5", "-lots", "7", "kav"}, kMinor, "", 0},
    {"unknown letter passed over", {"-x", "-", "kav"}, kMinor, "", 0},
    {"unknown letter takes no value", {"-x", "5", "kav"}, kUsage, "", 1},
    {"name of 15 characters", {"abcdefghijklmn0"}, "",
     "zeb_loop: port name abcdefghijklmn0 too long (at most 14 characters)\n", 1},
    {"name of 14 characters, no driver", {"abcdefghijklm0"}, "",
     "open(/dev/abcdefghijklm0)\nzeb_loop: No such file or directory\n"
     "zeb_loop: cannot open data path /dev/abcdefghijklm0\n", 1},
};

class EarlyEndTest : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEndTest, PrintsAndEnds) {
  const EarlyEnd& c = GetParam();
  // Left empty, so a port name that passes the checks, such as the one of 14 characters, fails at
  // the open.
  TempDir dir;
  const ToolResult r = run_tool("zeb_loop", c.args, {.devdir = dir.path()});
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, EarlyEndTest, ::testing::ValuesIn(kEarly), param_name);

/// Port names and the streams they open: the run ends at the first
/// S_IOCGETMODE, which the port refuses.
struct Naming {
  const char* name;
  std::string port;  // the data node
  // Taken from the digits that follow the letters of the name and sent in the attach request.
  std::uint32_t unit;
};
void PrintTo(const Naming& c, std::ostream* os) { *os << c.name; }

// In kav1x the unit stops at the first character that is not a digit, giving 1, while the data
// path keeps the whole name.
const Naming kNaming[] = {
    {"kav0", "kav0", 0},
    {"kav12", "kav12", 12},
    {"kav1x", "kav1x", 1},
};

class NamingTest : public ::testing::TestWithParam<Naming> {};

TEST_P(NamingTest, DataPathCloneAndUnit) {
  const Naming& c = GetParam();
  TempDir dir;
  // Refusing the first mode read ends the run right after the attach, before any mode is written.
  LoopDriver port(dir.path(), {.fail_getmode = 1}, {c.port});
  const ToolResult r = run_tool("zeb_loop", {"-t", "1", c.port}, {.devdir = dir.path()});
  const std::string path = "/dev/" + c.port;
  EXPECT_EQ(r.out, c.port + ": [ Using " + path + " ]\n");
  EXPECT_EQ(r.err, "open(" + path + ")\nS_IOCGETMODE: Invalid argument\n"
                   "zeb_loop: can't get sync mode info for " + path + "\n");
  EXPECT_EQ(r.status, 1);
  // Exactly one attach is expected, so a repeated one fails the test as well as a wrong unit.
  EXPECT_EQ(port.attaches(), std::vector<std::uint32_t>{c.unit});
  EXPECT_TRUE(port.setmodes().empty());
}

INSTANTIATE_TEST_SUITE_P(ZebLoop, NamingTest, ::testing::ValuesIn(kNaming), param_name);

// The upper limit check lets -1 through, unlike a speed of -1, which is refused early. The length
// is rejected only once the streams are open, and the recorded attach to unit 0 proves how far the
// run got.
TEST(ZebLoopOpen, NegativeLengthRefusedAfterTheAttach) {
  TempDir dir;
  LoopDriver port(dir.path(), {});
  const ToolResult r = run_tool("zeb_loop", {"-l", "-1", "kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "invalid packet length: -1\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(port.attaches(), std::vector<std::uint32_t>{0});
}

TEST(ZebLoopOpen, DataPathMissing) {
  TempDir dir;
  // Only the clone node exists, so the failure must come from the data path, which is opened
  // first.
  DriverFixture driver(dir.path(), {"kav"});
  const ToolResult r = run_tool("zeb_loop", {"kav3"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open(/dev/kav3)\nzeb_loop: No such file or directory\n"
                   "zeb_loop: cannot open data path /dev/kav3\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ZebLoopOpen, CloneMissing) {
  TempDir dir;
  // The other way round: the data path opens, and the clone, whose name is the port name without
  // its unit number, is missing.
  DriverFixture driver(dir.path(), {"kav0"});
  const ToolResult r = run_tool("zeb_loop", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "open(/dev/kav0)\nzeb_loop: No such file or directory\n"
                   "zeb_loop: cannot open clone /dev/kav\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ZebLoopOpen, AttachRefused) {
  TempDir dir;
  DriverFixture driver(dir.path(), {"kav", "kav0"});
  ScriptedPort scripted;
  scripted.attach = [](FixtureConn& c, const Record&) {
    // The words are the fields of a DLPI error acknowledgement in order: the primitive itself, the
    // request that failed, the DLPI error and the Unix error. The tool prints the last three by
    // name on standard output.
    c.send_msg(1, words({DL_ERROR_ACK, DL_ATTACH_REQ, DL_BADPPA, 0}));
  };
  driver.set_handler(scripted.handler());
  const ToolResult r = run_tool("zeb_loop", {"kav0"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n");
  EXPECT_EQ(r.err, "open(/dev/kav0)\nexpected DL_OK_ACK got DL_ERROR_ACK\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
