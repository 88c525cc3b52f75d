// zeb_stat's command line, one row per case: which path an argument list
// takes, and every refusal with its text, stream and exit status.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "portaccess/control.h"
#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

// Runs the tool once per row of CASES against a new CardDriver with units 0 to 3 and compares both
// output streams exactly, so the texts below must match the tool's to the space. A row's status
// also picks the path in TakesItsPath: 0 or more means the tool ends by itself, -1 that the test
// stops it with a signal. The stream count then tells a refusal made before anything was opened
// from a run that reached the driver.
constexpr char USAGE[] =
    "Usage: \n"
    "zeb_stat [-f] -a|num_of_ports   :Display stats on all ports/number of ports\n"
    "zeb_stat [-f] device [period]   :Display stats on device (e.g. kavX)\n"
    "zeb_stat -c [-f] -a|num_of_ports     :Clear stats on all ports/number of ports\n"
    "zeb_stat -c [-f] device              :Clear device (e.g. kavX)\n";
// The driver's untouched unit 0 counts 1000 frames but no bytes, so isize is 0.
constexpr char ONE_SHOT[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n"
    "    9600    1000       0       0       0       0       0       0       0\n";
constexpr char ONE_SHOT_CLEARED[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n"
    "    9600       0       0       0       0       0       0       0       0\n";
constexpr char ALL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";
constexpr char FULL_ALL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize"
    "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";
// Unit n counts 1000 + n frames, so ports swapped or repeated would show. PORT3 is kept apart
// because a count of 3 expects these lines alone, while -a adds the fourth.
constexpr char PORTS[] =
    " kav0\t   9600    1000       0       0       0       0       0       0       0\n"
    " kav1\t   9600    1001       0       0       0       0       0       0       0\n"
    " kav2\t   9600    1002       0       0       0       0       0       0       0\n";
constexpr char PORT3[] =
    " kav3\t   9600    1003       0       0       0       0       0       0       0\n";
constexpr char CLEARED_PORTS[] =
    " kav0\t   9600       0       0       0       0       0       0       0       0\n"
    " kav1\t   9600       0       0       0       0       0       0       0       0\n"
    " kav2\t   9600       0       0       0       0       0       0       0       0\n"
    " kav3\t   9600       0       0       0       0       0       0       0       0\n";
// Goes to standard output ahead of the table: the interval is dropped and the ports are still
// reported once.
constexpr char NO_SAMPLING[] = "\nzeb_stat: Can't sample multiple ports simultaneously.\n\n";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;    ///< -1: a periodic display, ended by the test
  int streams;   ///< streams the tool opened
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// without it a failure would show the row as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// Device names are joined, and the limit of 14 characters holds for the whole: kav0, kav1 and kav2
// make 12, kav3 would make 16 and is the one the refusal names. The multi-port path ends with 1
// even after a full report. It opens more streams than it prints ports: 4 for a count of 3, 6 for
// -a on four ports, 12 when it also clears.
const CommandLineCase CASES[] = {
    {"NoArguments", {}, "", USAGE, 1, 0},
    {"ZeroBeforeDevice", {"0", "kav0"}, "", "zeb_stat: bad port number: 0\n", 1, 0},
    {"PortCountAbove64", {"65"}, "", "zeb_stat: bad port number: 65\n", 1, 0},
    // After a device name a number is an interval, without the port check.
    {"IntervalOf65", {"kav0", "65"}, "", "", -1, 1},
    {"IntervalOf12000", {"kav0", "12000"}, "", "", -1, 1},
    {"IntervalTooLong", {"kav0", "12001"}, "",
     "zeb-stat: interval too long:Max is 12000: 12001.\n", 1, 0},
    // The number's value is its leading digits as an int: 2^32 - 1 is -1.
    {"IntervalWrapsNegative", {"kav0", "4294967295"}, "",
     "zeb-stat: invalid interval: 4294967295.\n", 1, 0},
    {"IntervalZeroIsOneReport", {"kav0", "0"}, ONE_SHOT, "", 0, 1},
    {"LaterIntervalReplaces", {"kav0", "5", "0"}, ONE_SHOT, "", 0, 1},
    {"CountThenDevice", {"4", "kav0"}, ONE_SHOT, "", 0, 1},
    {"AllThenDevice", {"-a", "kav0"}, ONE_SHOT, "", 0, 1},
    {"ClearDevice", {"-c", "kav0"}, ONE_SHOT_CLEARED, "", 0, 1},
    {"ClearWithInterval", {"-c", "kav0", "5"}, "", USAGE, 1, 0},
    {"UnknownOptionPassedOver", {"-x", "kav0"}, ONE_SHOT, "", 0, 1},
    {"LoneDashPassedOver", {"-", "kav0"}, ONE_SHOT, "", 0, 1},
    {"OptionTooLong", {"-fc", "kav0"}, "Invalid input -- -fc.\n", "", 1, 0},
    {"NegativeNumber", {"-5"}, "Invalid input -- -5.\n", "", 1, 0},
    {"NoUnitNumber", {"kav"}, "linkprep: missing minor device number\n", "", 1, 0},
    {"EmptyDeviceName", {""}, "linkprep: missing minor device number\n", "", 1, 0},
    {"UnitNumberBeyondInt", {"kav99999999999"}, "linkprep: missing minor device number\n", "",
     1, 0},
    {"FullAloneIsHeaderOnly", {"-f"}, FULL_ALL_HEADER, "", 1, 0},
    {"TwoDeviceNames", {"kav0", "kav1"}, ONE_SHOT, "", 0, 1},
    {"NameOf14Characters", {"kav00000000000"}, ONE_SHOT, "", 0, 1},
    {"NameTooLong", {"kav000000000000"}, "", "zeb_stat: device name too long: kav000000000000\n",
     1, 0},
    {"NamesTogetherTooLong", {"kav0", "kav1", "kav2", "kav3"}, "",
     "zeb_stat: device name too long: kav3\n", 1, 0},
    {"ClearAll", {"-c", "-a"}, std::string(ALL_HEADER) + CLEARED_PORTS, "", 1, 12},
    {"IntervalWithAll", {"-a", "5"}, std::string(NO_SAMPLING) + ALL_HEADER + PORTS + PORT3, "", 1,
     6},
    {"IntervalWithCount", {"3", "5"}, std::string(NO_SAMPLING) + ALL_HEADER + PORTS, "", 1, 4},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, TakesItsPath) {
  const CommandLineCase& c = GetParam();
  CardDriver d({0, 1, 2, 3});
  testsupport::ToolResult r;
  if (c.status >= 0) {
    r = run_stat(c.args, d.devdir());
    EXPECT_EQ(r.status, c.status);
  } else {
    // A periodic display reads the counters once to start and once for its
    // first line, which stays in the output buffer until the next interval.
    testsupport::RunOptions o;
    o.devdir = d.devdir();
    testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), c.args, o);
    // Neither read waits for the interval, so even a period of 12000 gets here in time. EXPECT
    // rather than ASSERT lets a timeout still go on to the kill.
    EXPECT_TRUE(wait_for_ioctls(d, portaccess::S_IOCGETSTATS, 2, 20000));
    // Leaves a tool that would wrongly end after its first line the time to do so; the signal
    // check then catches it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p.kill(SIGTERM);
    r = p.wait(10000);
    EXPECT_EQ(r.signal, SIGTERM) << "the display must still be running";
  }
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(d.accepted(), c.streams);
}

// Row names become test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ZebStat, CommandLine, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zeb_stat_test
