// zeb_init with settings: every setting form, the reset, and the driver's
// refusals, against the simulator (which judges modes) and a scripted driver.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "kavd/simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_init/zeb_init_cases.h"

namespace {

using namespace testsupport;
using namespace zeb_init_test;
using portaccess::scc_mode;

// Runs zeb_init with chosen arguments and compares both output streams and the exit status with
// exact text. Table rows feed one test body that starts a fresh simulator per row and plays the
// row's runs in order, so settings carry over between the runs of a row but not between rows.
// report() builds the expected report from the values a row names and fills in the rest. The
// scripted tests put canned ioctl answers in a ScriptedPort, install its handler in a
// DriverFixture before the tool starts, and in some cases read the fixture's log afterwards to see
// what was written.
struct Step {
  std::vector<std::string> args;  // after the port name kav0
  std::string out;
  std::string err;
  int status;
};

/// Runs one after the other against one simulator, so a later run sees what
/// an earlier one set.
struct SimCase {
  const char* name;
  // A row often closes with a run that has no arguments, which prints the settings the driver now
  // holds and so shows whether an earlier run changed anything.
  std::vector<Step> runs;
};

class ZebInitOnSimulator : public ::testing::TestWithParam<SimCase> {};

TEST_P(ZebInitOnSimulator, PrintsAndSetsAsDocumented) {
  // Declared before the simulator so that it is destroyed after it; the directory must outlive the
  // simulator that uses it.
  TempDir dir;
  kavd::BackgroundSimulator sim({.devdir = dir.path()});
  // Counts the runs for the failure messages only, since rows with several runs would otherwise
  // not tell which one went wrong.
  int i = 0;
  for (const Step& run : GetParam().runs) {
    std::vector<std::string> args{"kav0"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    const ToolResult r = run_tool("zeb_init", args, {.devdir = dir.path()});
    // These are EXPECT checks, so a mismatch does not stop the row: the later runs still execute,
    // against whatever state the failed one left.
    EXPECT_EQ(r.out, run.out) << "run " << i;
    EXPECT_EQ(r.err, run.err) << "run " << i;
    EXPECT_EQ(r.status, run.status) << "run " << i;
    ++i;
  }
}

const std::string kDefault = report({});
// Both lines go to standard error: the failed call with the text for EINVAL, then the tool's own
// message. The reason for the refusal is expected separately, on standard output.
const std::string kModeRefused =
    "S_IOCSETMODE: Invalid argument\nzeb_init: can't set sync mode info for kav0\n";

// Numbers are read with C prefixes: 0x2580 is 9600 and octal 023420 is 10000. 2048000 is the
// highest speed accepted; one more is refused on standard output with status 1, and the empty run
// after it still shows the defaults, so nothing was set. Text that is not a speed, or a negative
// one, is reported on standard error instead. The word stop is the same as speed 0.
INSTANTIATE_TEST_SUITE_P(
    Speeds, ZebInitOnSimulator,
    ::testing::Values(
        SimCase{"decimal", {{{"64000"}, report({.speed = 64000}), "", 0}}},
        SimCase{"hexadecimal", {{{"0x2580"}, report({.speed = 9600}), "", 0}}},
        SimCase{"octal", {{{"023420"}, report({.speed = 10000}), "", 0}}},
        SimCase{"highest", {{{"2048000"}, report({.speed = 2048000}), "", 0}}},
        SimCase{"keyword", {{{"speed=19200"}, report({.speed = 19200}), "", 0}}},
        SimCase{"too high",
                {{{"2048001"}, "Baud rate set to high. Max is 2048000.\n", "", 1},
                 {{}, kDefault, "", 0}}},
        SimCase{"keyword too high",
                {{{"speed=4096000"}, "Baud rate set to high. Max is 2048000.\n", "", 1}}},
        SimCase{"not a number", {{{"speed=abc"}, "", "zeb_init: bad speed: abc\n", 1}}},
        SimCase{"negative", {{{"speed=-5"}, "", "zeb_init: bad speed: -5\n", 1}}},
        SimCase{"stop", {{{"stop"}, report({.speed = 0}), "", 0}}},
        SimCase{"later wins", {{{"64000", "19200"}, report({.speed = 19200}), "", 0}}}),
    param_name);

// A loop setting also moves the clocks: yes puts both on baud and no puts both on the line, unless
// a clock is named in the same run, as with loop=yes txc=txc, where rxc stays as it was. It also
// wins over a sender given before it. The value invalid passes the tool's own parsing and is
// refused by the driver, while echo and unknown words end the run in the tool, the first with a
// message on standard output and the others on standard error.
INSTANTIATE_TEST_SUITE_P(
    Loops, ZebInitOnSimulator,
    ::testing::Values(
        SimCase{"loopback yes sets both clocks to baud",
                {{{"loopback=yes"}, report({.loop = "yes", .txc = "baud", .rxc = "baud"}), "", 0}}},
        SimCase{"loop no sets both clocks to the line",
                {{{"loop=no"}, report({.txc = "txc", .rxc = "rxc"}), "", 0}}},
        SimCase{"loop with a clock keeps the other clock",
                {{{"loop=yes", "txc=txc"}, report({.loop = "yes", .txc = "txc", .rxc = "rxc"}), "",
                  0}}},
        SimCase{"loop overrides sender",
                {{{"sender", "loop=yes"}, report({.loop = "yes", .txc = "baud", .rxc = "baud"}), "",
                  0}}},
        SimCase{"loop invalid sets both bits and the driver refuses it",
                {{{"loop=invalid"}, "invalid loopback/echo combination \n", kModeRefused, 1},
                 {{}, kDefault, "", 0}}},
        SimCase{"loop echo", {{{"loop=echo"}, "loop=echo is no longer an option.\n", "", 1}}},
        SimCase{"loop value unknown", {{{"loop=maybe"}, "", "zeb_init: bad arg: loop=maybe\n", 1}}},
        SimCase{"loop value case-sensitive", {{{"loop=YES"}, "", "zeb_init: bad arg: loop=YES\n", 1}}}),
    param_name);

// Each keyword changes its own bits and keeps the rest, which the two-run rows show: mode=fdx
// drops ibm-mpt but signal=yes survives. Writes are not rolled back. With 19200 mtu=5000 mru=1000
// the mode goes first and stays at 19200, the MTU is refused, and the MRU is not reached. The last
// row names no txc, so it relies on report() defaulting to baud there, the clock that loopback=yes
// sets.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ZebInitOnSimulator,
    ::testing::Values(
        SimCase{"nrzi yes then silent",
                {{{"nrzi=yes"}, report({.nrzi = "yes"}), "", 0}, {{"nrzi=silent"}, kDefault, "", 0}}},
        SimCase{"nrzi maybe", {{{"nrzi=maybe"}, "", "zeb_init: bad arg: nrzi=maybe\n", 1}}},
        SimCase{"signal yes then no",
                {{{"signal=yes"}, report({.signal = "yes"}), "", 0}, {{"signal=no"}, kDefault, "", 0}}},
        SimCase{"signal silent",
                {{{"signal=silent"}, "Error in signal parameter = signal=silent.\n", "", 1}}},
        SimCase{"mode ibm-hdx keeps other bits",
                {{{"signal=yes", "mode=ibm-hdx"}, report({.mode = "ibm-hdx", .signal = "yes"}), "", 0}}},
        SimCase{"mode fdx clears the mode bits only",
                {{{"signal=yes", "mode=ibm-mpt"}, report({.mode = "ibm-mpt", .signal = "yes"}), "", 0},
                 {{"mode=fdx"}, report({.signal = "yes"}), "", 0}}},
        SimCase{"mode junk-hdx refused",
                {{{"mode=junk-hdx"}, "CONN_HDX set without CONN_IBM \n", kModeRefused, 1}}},
        SimCase{"txd keeps rxd",
                {{{"rxd=-rxd", "txd=-txd"}, report({.txd = "-txd", .rxd = "-rxd"}), "", 0},
                 {{"rxd=rxd"}, report({.txd = "-txd"}), "", 0}}},
        SimCase{"txclock is a txc setting, the driver wants NRZI for the PLL",
                {{{"txclock=pll"}, "PLL set with BRG or w/o NRZI \n", kModeRefused, 1},
                 {{"txclock=pll", "nrzi=yes"}, report({.nrzi = "yes", .txc = "pll"}), "", 0}}},
        SimCase{"rxc words",
                {{{"rxc=-rxc", "txc=-txc"}, report({.txc = "-txc", .rxc = "-rxc"}), "", 0},
                 {{"rxc=txc", "txc=sysclk"}, report({.txc = "sysclk", .rxc = "txc"}), "", 0}}},
        SimCase{"external", {{{"external"}, report({.txc = "txc", .rxc = "rxc"}), "", 0}}},
        SimCase{"sender after external",
                {{{"external", "sender"}, report({.txc = "baud", .rxc = "rxc"}), "", 0}}},
        SimCase{"mtu and mru",
                {{{"mtu=1200", "mru=4096"}, report({.mtu = 1200, .mru = 4096}), "", 0},
                 {{}, report({.mtu = 1200, .mru = 4096}), "", 0}}},
        SimCase{"mtu zero", {{{"mtu=0"}, "", "zeb_init: bad mtu: 0\n", 1}}},
        SimCase{"mru negative", {{{"mru=-5"}, "", "zeb_init: bad mru: -5\n", 1}}},
        SimCase{"refused mtu keeps the mode and the mru",
                {{{"19200", "mtu=5000", "mru=1000"}, "",
                  "S_IOCSETMTU: Invalid argument\nzeb_init: can't set MTU size for kav0\n", 1},
                 {{}, report({.speed = 19200}), "", 0}}},
        SimCase{"refused mru keeps the mtu",
                {{{"mtu=1000", "mru=9999"}, "",
                  "S_IOCSETMRU: Invalid argument\nzeb_init: can't set MRU size for kav0\n", 1},
                 {{}, report({.mtu = 1000}), "", 0}}},
        SimCase{"a later run sees an earlier one",
                {{{"64000", "nrzi=yes", "loopback=yes"},
                  report({.speed = 64000, .loop = "yes", .nrzi = "yes", .rxc = "baud"}), "", 0},
                 {{}, report({.speed = 64000, .loop = "yes", .nrzi = "yes", .rxc = "baud"}), "", 0}}}),
    param_name);

// The wording and the stream depend on the form: a bare word gets "Bad arg: " on standard error,
// an unknown name=value gets "zeb_init:Bad arg = " on standard output. In the last row 64000 is
// valid but comes before hello; the run ends at hello, foo=1 is not mentioned, and the next run
// shows that 64000 was not written either.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, ZebInitOnSimulator,
    ::testing::Values(SimCase{"minus one", {{{"-1"}, "", "Bad arg: -1\n", 1}}},
                      SimCase{"word", {{{"hello"}, "", "Bad arg: hello\n", 1}}},
                      SimCase{"keyword", {{{"foo=1"}, "zeb_init:Bad arg = foo=1.\n", "", 1}}},
                      SimCase{"first bad one ends the run",
                              {{{"64000", "hello", "foo=1"}, "", "Bad arg: hello\n", 1},
                               {{}, kDefault, "", 0}}}),
    param_name);

// After a reset a run without arguments prints the reset line again in place of a report, until a
// mode is written. The 9600 run then gives the plain default report, so the earlier 64000 is gone.
// A setting after reset on the same command line has no effect: mtu=1200 does not show up in the
// later report.
INSTANTIATE_TEST_SUITE_P(
    Reset, ZebInitOnSimulator,
    ::testing::Values(
        SimCase{"confirmed, and shown until the next mode",
                {{{"64000"}, report({.speed = 64000}), "", 0},
                 {{"reset"}, "kav0 reset\n", "", 0},
                 {{}, "kav0 reset\n", "", 0},
                 {{"9600"}, kDefault, "", 0}}},
        SimCase{"writes no mtu",
                {{{"reset", "mtu=1200"}, "kav0 reset\n", "", 0}, {{"9600"}, kDefault, "", 0}}}),
    param_name);

// Cases only a scripted driver can give: what is written, and refusals the
// simulator does not make.
TEST(ZebInitScripted, ResetMarkIsNeverWrittenBack) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  // The config read back is 0x84 | 0x10, which is 0x94. The tool must drop the 0x80 mark and keep
  // the other bits, so 0x14 is what the write has to carry.
  answer_report(port, {2, 0, 0, 0x84 | 0x10, 9600, 0});
  port.ioctl[portaccess::S_IOCSETMODE] = {};
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0", "19200"}, {.devdir = dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  bool seen = false;
  for (const auto& l : f.log()) {
    // The log holds other messages and ioctls too; only the mode write is of interest here.
    if (l.rec.h.type != streams::wire::IOCTL || l.rec.h.w2 != portaccess::S_IOCSETMODE) continue;
    scc_mode sm{};
    // An ASSERT, because the copy below would read past the end of a shorter payload.
    ASSERT_EQ(l.rec.payload.size(), sizeof sm);
    std::memcpy(&sm, l.rec.payload.data(), sizeof sm);
    EXPECT_EQ(sm.sm_config, 0x14);
    EXPECT_EQ(sm.sm_baud, 19200);
    seen = true;
  }
  // Without this the test would pass when no mode was written at all, as the checks in the loop
  // would not run.
  EXPECT_TRUE(seen);
}

TEST(ZebInitScripted, WritesModeThenMtuThenMru) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  answer_report(port, default_mode());
  port.ioctl[portaccess::S_IOCSETMODE] = {};
  port.ioctl[portaccess::S_IOCSETMTU] = {};
  port.ioctl[portaccess::S_IOCSETMRU] = {};
  f.set_handler(port.handler());
  // The MRU is given first on purpose: the order of the writes is fixed and does not follow the
  // command line.
  const ToolResult r =
      run_tool("zeb_init", {"kav0", "mru=1600", "mtu=1600"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, report({}));
  EXPECT_EQ(r.status, 0);
  std::vector<int> cmds;
  for (const auto& l : f.log())
    if (l.rec.h.type == streams::wire::IOCTL) {
      cmds.push_back(l.rec.h.w2);
      EXPECT_EQ(l.rec.h.w3, -1) << "no time limit";
    }
  // One read to start from, then the three writes, then three reads for the printed report. The
  // mode is written even though only sizes were given.
  const std::vector<int> want{portaccess::S_IOCGETMODE, portaccess::S_IOCSETMODE,
                              portaccess::S_IOCSETMTU,  portaccess::S_IOCSETMRU,
                              portaccess::S_IOCGETMODE, portaccess::S_IOCGETMTU,
                              portaccess::S_IOCGETMRU};
  EXPECT_EQ(cmds, want);
}

struct RefusalCase {
  const char* name;
  // Reason bits that the driver leaves in sm_retval of the record it returns with the refusal.
  std::int32_t retval;
  // When false the refusal carries no data, so there are no reason bits to explain.
  bool with_record;
  std::string out;
};

class ZebInitRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Checks that the reasons go to standard output while the error text stays the same whatever the
// bits are, and that the run stops there.
TEST_P(ZebInitRefusal, ExplainsTheReasonBits) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  answer_report(port, default_mode());
  scc_mode back = default_mode();
  back.sm_retval = GetParam().retval;
  port.ioctl[portaccess::S_IOCSETMODE] = {
      .ok = false, .error = EINVAL, .data = GetParam().with_record ? bytes_of(back) : Bytes{}};
  // Scripted to succeed, so that a missing MTU write can only come from the tool stopping after
  // the refused mode.
  port.ioctl[portaccess::S_IOCSETMTU] = {};
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0", "mtu=1000"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, kModeRefused);
  EXPECT_EQ(r.status, 1);
  for (const auto& l : f.log())
    EXPECT_NE(l.rec.h.w2, portaccess::S_IOCSETMTU) << "a refused mode writes no MTU";
}

// Each of the low eight bits has its own phrase, printed from bit 0 upwards: 0x41 is bits 0 and 6,
// giving the transmit clock and the baud rate phrases. The line end is printed whenever the value
// is not zero, so 0x100, which has no phrase, gives an empty line, while zero prints nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebInitRefusal,
    ::testing::Values(
        RefusalCase{"hdx", 0x08, true, "CONN_HDX set without CONN_IBM \n"},
        RefusalCase{"two", 0x41, true,
                    "transmit clock source not valid baudrate translates to 0 timeconst \n"},
        RefusalCase{"all", 0xff, true,
                    "transmit clock source not valid receive clock source not valid inversion flags "
                    "not valid CONN_HDX set without CONN_IBM CONN_MPT set without CONN_IBM invalid "
                    "loopback/echo combination baudrate translates to 0 timeconst PLL set with BRG "
                    "or w/o NRZI \n"},
        RefusalCase{"above bit seven", 0x100, true, "\n"},
        RefusalCase{"zero", 0, true, ""},
        RefusalCase{"no record back", 0, false, ""}),
    param_name);

struct ResetCase {
  const char* name;
  IoctlAnswer answer;
  std::string out;
  std::string err;
};

class ZebInitResetOutcome : public ::testing::TestWithParam<ResetCase> {};

// Status 0 is expected for each outcome, even a refused ioctl, so a caller has to read the output
// to learn whether the reset worked.
TEST_P(ZebInitResetOutcome, EndsWithStatusZero) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  answer_report(port, default_mode());
  port.ioctl[portaccess::S_IOCZEBRESET] = GetParam().answer;
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0", "reset"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 0);
}

// Having the 0x80 bit is not enough to confirm a reset: 0x80 counts as done, but 0x81, with one
// more bit set, is reported as failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZebInitResetOutcome,
    ::testing::Values(
        ResetCase{"confirmed", {.data = bytes_of(scc_mode{2, 0, 0, 0x80, 9600, 0})}, "kav0 reset\n", ""},
        ResetCase{"not confirmed", {.data = bytes_of(scc_mode{2, 0, 0, 0x81, 9600, 0})},
                  "kav0 reset failed\n", ""},
        ResetCase{"refused", {.ok = false, .error = EIO}, "",
                  "S_IOCZEBRESET: Input/output error\nzeb_init: can't reset for kav0\n"}),
    param_name);

// The settings are applied on top of the mode read first, so when that read fails the run ends
// with nothing on standard output.
TEST(ZebInitScripted, GetModeFailureBeforeTheSettings) {
  TempDir dir;
  DriverFixture f(dir.path());
  ScriptedPort port;
  port.ioctl[portaccess::S_IOCGETMODE] = {.ok = false, .error = EIO};
  f.set_handler(port.handler());
  const ToolResult r = run_tool("zeb_init", {"kav0", "64000"}, {.devdir = dir.path()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "S_IOCGETMODE: Input/output error\nzeb_init: can't get sync mode info for kav0\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
