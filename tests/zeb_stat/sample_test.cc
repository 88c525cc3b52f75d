// The periodic display against a scripted port whose counters move by a
// fixed amount per reading, so every line is known exactly whatever the
// timing: totals first, then changes and utilisation per interval.
#include <signal.h>

#include <gtest/gtest.h>

#include "portaccess/control.h"
#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

// The display's header when an interval is given. It ends in iutil and outil, percentages, where
// the one-shot report has isize and osize.
constexpr char HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil\n";
// With -f seven more columns follow the same nine. The nobuf counter has no column, so the -f case
// lets it rise by 100 a reading without any line changing.
constexpr char FULL_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil"
    "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";

// One scripted run of the tool: args and baud set it up, readings feed it, and out and err are
// what it must print. The struct is filled by designated order, so a new field belongs at the end
// or needs every case changed.
struct SampleCase {
  const char* name;
  // The tool's arguments. The number after the port is the sample interval in seconds, which also
  // divides the byte counts.
  std::vector<std::string> args;
  int baud;
  /// The first reading is main's, each later one a sample's.
  std::vector<Reading> readings;
  // Every line here must end in a newline: lines_in counts newlines to tell how much output to
  // wait for, and a last line without one would not be awaited.
  std::string out;  ///< the first lines of the display
  // When true, out must be the whole output and err is compared too. When false, out is only the
  // beginning of a display that runs until it is killed.
  bool ends = false;  ///< the display ends by itself (status 1)
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

// Each case needs two readings before any change can show: main's gives the totals line, and the
// first sample's is the base for the next. In the first case the third reading less the second
// gives 15 - 12 = 3 packets in and 5500 - 1500 = 4000 bytes, 32000 bits, 50% of 64000. After the
// last reading the driver repeats it, hence closing lines of zeros. In the clear case ipack falls
// from 50 to 2 and shows 0, then 7 - 2 = 5, with 500 bytes making 4000 bits, 41% of 9600.
const SampleCase SAMPLE_CASES[] = {
    // 4000 bytes a second at 64000 bit/s is half the line; the first line
    // shows main's totals, not the first sample's reading.
    {"UtilisationAt64000",
     {"kav0", "1"},
     64000,
     {port_stats{.ipack = 10, .opack = 20, .ichar = 1000, .ochar = 2000, .crc = 1},
      port_stats{.ipack = 12, .opack = 21, .ichar = 1500, .ochar = 2100, .crc = 1},
      port_stats{.ipack = 15, .opack = 25, .ichar = 5500, .ochar = 2900, .crc = 1}},
     std::string(HEADER) +
         "   64000      10      20       0       0       0       1      0%      0%\n"
         "   64000       3       4       0       0       0       0     50%     10%\n"
         "   64000       0       0       0       0       0       0      0%      0%\n"},
    // Cleared between two samples: what fell shows 0, then the traffic since.
    {"ClearBetweenSamples",
     {"kav0", "1"},
     9600,
     {port_stats{.ipack = 50, .opack = 40, .ichar = 5000, .ochar = 4000, .abort = 1, .crc = 4,
                 .over = 3, .under = 2},
      port_stats{.ipack = 50, .opack = 40, .ichar = 5000, .ochar = 4000, .abort = 1, .crc = 4,
                 .over = 3, .under = 2},
      port_stats{.ipack = 2, .opack = 40, .ichar = 100, .ochar = 4000, .abort = 1, .crc = 0,
                 .over = 3, .under = 0},
      port_stats{.ipack = 7, .opack = 41, .ichar = 600, .ochar = 4010, .abort = 1, .crc = 1,
                 .over = 3, .under = 1}},
     std::string(HEADER) +
         "    9600      50      40       2       3       1       4      0%      0%\n"
         "    9600       0       0       0       0       0       0      0%      0%\n"
         "    9600       5       1       1       0       0       1     41%      0%\n"},
    {"FullColumnsShowChanges",
     {"-f", "kav0", "1"},
     9600,
     {port_stats{.ierror = 5, .oerror = 9, .nobuf = 100, .ishort = 7, .ilong = 8, .inactive = 6,
                 .olong = 10, .ohung = 11},
      port_stats{.ierror = 5, .oerror = 9, .nobuf = 100, .ishort = 7, .ilong = 8, .inactive = 6,
                 .olong = 10, .ohung = 11},
      port_stats{.ierror = 6, .oerror = 14, .nobuf = 200, .ishort = 10, .ilong = 12,
                 .inactive = 8, .olong = 16, .ohung = 18},
      port_stats{.ierror = 2, .oerror = 14, .nobuf = 300, .ishort = 10, .ilong = 12,
                 .inactive = 8, .olong = 16, .ohung = 18}},
     std::string(FULL_HEADER) +
         "    9600       0       0       0       0       0       0      0%      0%"
         "       5       6       7       8       9      10      11\n"
         "    9600       0       0       0       0       0       0      0%      0%"
         "       1       2       3       4       5       6       7\n"
         "    9600       0       0       0       0       0       0      0%      0%"
         "       0       0       0       0       0       0       0\n"},
    {"SpeedZeroGivesNoUtilisation",
     {"kav0", "1"},
     0,
     {port_stats{}, port_stats{}, port_stats{.ichar = 4000, .ochar = 4000}},
     std::string(HEADER) +
         "       0       0       0       0       0       0       0      0%      0%\n"
         "       0       0       0       0       0       0       0      0%      0%\n"},
    // 536998912 bytes make 4295991296 bits, which 32 bits wrap to 1024000.
    {"BitsWrapIn32Bits",
     {"kav0", "1"},
     2048000,
     {port_stats{}, port_stats{}, port_stats{.ichar = 536998912u, .ochar = 25600}},
     std::string(HEADER) +
         " 2048000       0       0       0       0       0       0      0%      0%\n"
         " 2048000       0       0       0       0       0       0     50%     10%\n"},
    // 10 bytes in 3 s: 26 bit/s, the remainder dropped before the percent.
    {"RemainderDroppedAtEachStep",
     {"kav0", "3"},
     30,
     {port_stats{}, port_stats{}, port_stats{.ichar = 1, .ochar = 10}},
     std::string(HEADER) +
         "      30       0       0       0       0       0       0      0%      0%\n"
         "      30       0       0       0       0       0       0      6%     86%\n"},
    {"FailedReadEnds",
     {"kav0", "1"},
     9600,
     {port_stats{.ipack = 1}, port_stats{.ipack = 2}, std::nullopt},
     std::string(HEADER) +
         "    9600       1       0       0       0       0       0      0%      0%\n",
     true,
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for kav0\n"},
};

// Counts newlines rather than lines of text, the same measure wait_for_lines uses, so the two
// agree on how much output is complete.
std::size_t lines_in(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

class PeriodicDisplay : public ::testing::TestWithParam<SampleCase> {};

// Starts the tool against unit 0 and compares its text exactly. This holds on a slow machine too,
// because readings advance per request and not with time, and the tool divides by the interval it
// was given.
TEST_P(PeriodicDisplay, ShowsChangesPerInterval) {
  const SampleCase& c = GetParam();
  CardDriver d({0});
  // The mode and the readings are scripted before the tool starts, since the driver's maps take no
  // lock against the handler.
  d.set_mode(0, mode_at(c.baud));
  d.set_readings(0, c.readings);
  testsupport::RunOptions o;
  o.devdir = d.devdir();
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), c.args, o);
  if (c.ends) {
    // The refused reading makes the tool exit on its own, so the full output can be compared. The
    // totals line is still there, printed before the failing read.
    const auto r = p.wait(30000);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    return;
  }
  // Only as many lines as the case lists are compared; the display may already have written more
  // by the time it is stopped.
  EXPECT_EQ(wait_for_lines(p, lines_in(c.out), 30000), c.out);
  p.kill(SIGTERM);
  // Death by SIGTERM shows that the display was still running and had not given up early.
  const auto r = p.wait(10000);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "");
  // The mode is read once, before the display starts.
  const auto calls = d.ioctls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), portaccess::S_IOCGETMODE), 1);
}

// The case name becomes part of the test name, so names must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(ZebStat, PeriodicDisplay, ::testing::ValuesIn(SAMPLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With -d each reading is printed as it is taken. The first Sample line stands before the header,
// so the first sample is read before the display begins, yet the first row still shows main's
// totals.
TEST(ZebStatSample, DebugShowsEachReading) {
  CardDriver d({0});
  // The second reading's ipack, 4294967295, is printed as -1 because the debug line shows it as a
  // signed number. The reading then repeats, so the second row has no changes.
  d.set_readings(0, {port_stats{.ipack = 1, .opack = 2, .ichar = 3, .ochar = 4},
                     port_stats{.ipack = 4294967295u, .opack = 6, .ichar = 7, .ochar = 8}});
  testsupport::RunOptions o;
  o.devdir = d.devdir();
  testsupport::ToolProcess p(testsupport::tool_path("zeb_stat"), {"-d", "kav0", "1"}, o);
  // The speed of 9600 comes from the CardDriver default, as no mode is set here.
  const std::string expected =
      "period 1, numPorts=0, devpref[0]=1.\n"
      "devprefix /dev/kav ppa 0\n"
      "dlokack:returned.\n"
      "length of ioctl = 80.\n"
      "Main:ipack = 1, opack=2, ichar=3, ochar=4.\n"
      "Main:others.abort=0,crc=0,cts=0,dcd=0,over=0,under=0,ierror=0.oerror=0,nobuf=0,"
      "ishort=0,ilong=0,inactive=0,idma=0,olong=0,ohung=0,odma=0.\n"
      "Sample:ipack = -1, opack=6, ichar=7, ochar=8.\n" +
      std::string(HEADER) +
      "    9600       1       2       0       0       0       0      0%      0%\n"
      "Sample:ipack = -1, opack=6, ichar=7, ochar=8.\n"
      "    9600       0       0       0       0       0       0      0%      0%\n";
  EXPECT_EQ(wait_for_lines(p, lines_in(expected), 30000), expected);
  p.kill(SIGTERM);
  EXPECT_EQ(p.wait(10000).signal, SIGTERM);
}

}  // namespace
}  // namespace zeb_stat_test
