// The single-port path against a scripted port: the one-shot report's
// columns and sizes, the clear, the debug lines and every failing request.
#include <gtest/gtest.h>

#include "portaccess/control.h"
#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

using portaccess::S_IOCCLRSTATS;
using portaccess::S_IOCGETMODE;
using portaccess::S_IOCGETSTATS;

// Scripts one port's mode, counters or refusals in a CardDriver, runs the tool to its end, then
// compares its output, its status and the requests the driver recorded. The script must be
// complete before run_stat, since the tool reads it while running. Two tables cover good reports
// and refused requests; single tests cover the debug lines, a refused attach and a missing device.
// The request lists are compared in order, so they also show where a failing run stopped.
constexpr char HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";
// -f keeps the nine columns and appends seven error counters; the FullColumns row gives them the
// values 1 to 7 from left to right, so a swapped pair would show.
constexpr char FULL_HEADER[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize"
    "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";

struct ReportCase {
  const char* name;
  std::vector<std::string> args;
  int unit;  ///< the unit the port answers as, and the attach must name
  // Goes into the scripted mode through mode_at and must come back as the speed column.
  int baud;
  // Counters a row leaves out of its initializer are zero.
  port_stats stats;
  std::string out;
  std::vector<int> ioctls;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// The mode supplies the speed column, the second request the counters.
const std::vector<int> READ = {S_IOCGETMODE, S_IOCGETSTATS};
// The clear comes before the read, so the report shows the counters as it left them: 50 frames
// scripted, 0 printed.
const std::vector<int> CLEAR_READ = {S_IOCGETMODE, S_IOCCLRSTATS, S_IOCGETSTATS};

// Sizes are bytes divided by frames, rounded down and capped at 1600: 3000 / 2 gives 1500, 1001 /
// 2 gives 500, and 10000 / 2 = 5000 prints as 1600. With no frames the size is 0 whatever the byte
// count, so there is no division by zero. The value 99 marks counters that must not reach the
// table: cts and dcd in the short form, nobuf, idma and odma even with -f.
const ReportCase REPORT_CASES[] = {
    {"IdlePort", {"kav0"}, 0, 9600, {},
     std::string(HEADER) +
         "    9600       0       0       0       0       0       0       0       0\n",
     READ},
    {"LargestIpackStaysUnsigned", {"kav0"}, 0, 64000, {.ipack = 4294967295u, .opack = 7},
     std::string(HEADER) +
         "   64000 4294967295       7       0       0       0       0       0       0\n",
     READ},
    {"NoFramesGiveSizeZero", {"kav0"}, 0, 9600, {.ichar = 500, .ochar = 300},
     std::string(HEADER) +
         "    9600       0       0       0       0       0       0       0       0\n",
     READ},
    {"AverageSize1500", {"kav0"}, 0, 9600, {.ipack = 2, .opack = 2, .ichar = 3000, .ochar = 1001},
     std::string(HEADER) +
         "    9600       2       2       0       0       0       0    1500     500\n",
     READ},
    {"AverageSizeCappedAt1600", {"kav0"}, 0, 2048000,
     {.ipack = 2, .opack = 2, .ichar = 10000, .ochar = 10000},
     std::string(HEADER) +
         " 2048000       2       2       0       0       0       0    1600    1600\n",
     READ},
    // undrun comes before ovrrun; a negative count prints as unsigned.
    {"ErrorColumnsInOrder", {"kav0"}, 0, 9600,
     {.ipack = 3, .opack = 4, .ichar = 5, .abort = 6, .crc = 7, .cts = 99, .dcd = 99, .over = 5,
      .under = -1},
     std::string(HEADER) +
         "    9600       3       4 4294967295       5       6       7       1       0\n",
     READ},
    {"FullColumns", {"-f", "kav0"}, 0, 9600,
     {.ipack = 1, .ierror = 1, .oerror = 5, .nobuf = 99, .ishort = 3, .ilong = 4, .inactive = 2,
      .idma = 99, .olong = 6, .ohung = 7, .odma = 99},
     std::string(FULL_HEADER) +
         "    9600       1       0       0       0       0       0       0       0"
         "       1       2       3       4       5       6       7\n",
     READ},
    {"UnitTwelve", {"kav12"}, 12, 19200, {.ipack = 12},
     std::string(HEADER) +
         "   19200      12       0       0       0       0       0       0       0\n",
     READ},
    {"ClearThenShowCleared", {"-c", "kav0"}, 0, 9600, {.ipack = 50, .crc = 3},
     std::string(HEADER) +
         "    9600       0       0       0       0       0       0       0       0\n",
     CLEAR_READ},
    // The unit is read at the first digit of everything given: kav0kav1.
    {"TwoNamesAttachTheFirstUnit", {"kav0", "kav1"}, 0, 9600, {.ipack = 1},
     std::string(HEADER) +
         "    9600       1       0       0       0       0       0       0       0\n",
     READ},
};

class OneShotReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(OneShotReport, PrintsHeaderAndOneLine) {
  const ReportCase& c = GetParam();
  // Only this unit exists, so an attach to another one would be refused and the report would fail.
  CardDriver d({c.unit});
  d.set_mode(c.unit, mode_at(c.baud));
  d.set_stats(c.unit, c.stats);
  const auto r = run_stat(c.args, d.devdir());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Exactly one attach carrying one word, the unit number: kav12 must give {{12}}, not 1.
  const std::vector<std::vector<std::uint32_t>> attach = {{static_cast<std::uint32_t>(c.unit)}};
  EXPECT_EQ(d.attaches(), attach);
  EXPECT_EQ(d.ioctls(), c.ioctls);
}

INSTANTIATE_TEST_SUITE_P(ZebStat, OneShotReport, ::testing::ValuesIn(REPORT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The debug lines share standard output with the report and come before it. The same ipack prints
// as -1 there and as 4294967295 in the table, one signed and one unsigned view of the same 32
// bits. The length 80 is twenty counters of 4 bytes. Every counter has its own value, so a
// mixed-up field would show; osize is 4 / 2 = 2.
TEST(ZebStatDebug, PrintsEveryStepAndAllCounters) {
  CardDriver d({3});
  d.set_mode(3, mode_at(64000));
  d.set_stats(3, {.ipack = 4294967295u, .opack = 2, .ichar = 3, .ochar = 4, .abort = 5, .crc = 6,
                  .cts = 7, .dcd = 8, .over = 9, .under = 10, .ierror = 11, .oerror = 12,
                  .nobuf = 13, .ishort = 14, .ilong = 15, .inactive = 16, .idma = 17, .olong = 18,
                  .ohung = 19, .odma = -20});
  // The interval 0 keeps this a single report, so the tool ends by itself.
  const auto r = run_stat({"-d", "kav3", "0"}, d.devdir());
  EXPECT_EQ(r.out,
            "period 0, numPorts=0, devpref[0]=1.\n"
            "devprefix /dev/kav ppa 3\n"
            "dlokack:returned.\n"
            "length of ioctl = 80.\n"
            "Main:ipack = -1, opack=2, ichar=3, ochar=4.\n"
            "Main:others.abort=5,crc=6,cts=7,dcd=8,over=9,under=10,ierror=11.oerror=12,nobuf=13,"
            "ishort=14,ilong=15,inactive=16,idma=17,olong=18,ohung=19,odma=-20.\n" +
                std::string(HEADER) +
                "   64000 4294967295       2      10       9       5       6       0       2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int failing;  ///< the request the port refuses
  // The errno the port answers with; its system text ends the first line of err.
  int error;
  std::string err;
  // Ends with the refused request: nothing may be sent after it.
  std::vector<int> ioctls;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The first line names the request and the second the device. With two names the message shows the
// last one, kav1, although the attach went to unit 0, the only unit here.
const FailureCase FAILURE_CASES[] = {
    {"GetMode", {"kav0"}, S_IOCGETMODE, EINVAL,
     "S_IOCGETMODE: Invalid argument\nzeb_stat: can't get sync mode info for kav0\n",
     {S_IOCGETMODE}},
    {"GetModeNamesLastDevice", {"kav0", "kav1"}, S_IOCGETMODE, EINVAL,
     "S_IOCGETMODE: Invalid argument\nzeb_stat: can't get sync mode info for kav1\n",
     {S_IOCGETMODE}},
    {"ClearStats", {"-c", "kav0"}, S_IOCCLRSTATS, EPERM,
     "S_IOCCLRSTATS: Operation not permitted\nzeb_stat: can't clear stats for kav0\n",
     {S_IOCGETMODE, S_IOCCLRSTATS}},
    {"GetStats", {"kav0"}, S_IOCGETSTATS, EIO,
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for kav0\n",
     {S_IOCGETMODE, S_IOCGETSTATS}},
    // The clear went through before the read failed; nothing undoes it.
    {"GetStatsAfterClear", {"-c", "kav0"}, S_IOCGETSTATS, EIO,
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for kav0\n",
     {S_IOCGETMODE, S_IOCCLRSTATS, S_IOCGETSTATS}},
};

class RequestFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RequestFailure, PrintsTwoLinesAndEnds) {
  const FailureCase& c = GetParam();
  CardDriver d({0});
  // Replaces the answer to this one request; the others still succeed, so the run gets exactly as
  // far as the failing step.
  d.unit(0).ioctl[c.failing] = testsupport::IoctlAnswer{.ok = false, .error = c.error};
  const auto r = run_stat(c.args, d.devdir());
  // Not even the header may appear, so it must not be printed before the counters have been read.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.ioctls(), c.ioctls);
}

INSTANTIATE_TEST_SUITE_P(ZebStat, RequestFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The reply is printed on standard output and the complaint about it on standard error, so each
// stream is checked by itself.
TEST(ZebStatAttach, RefusedAttachEndsWithTheReplyPrinted) {
  CardDriver d({1});  // no unit 0
  const auto r = run_stat({"kav0"}, d.devdir());
  EXPECT_EQ(r.out, "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n");
  EXPECT_EQ(r.err, "expected DL_OK_ACK got DL_ERROR_ACK\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(d.ioctls().empty());
}

struct NoDriverCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(ZebStatNoDriver, OpenFailureNamesTheLastDevice) {
  const NoDriverCase cases[] = {
      {{"kav0"}, "zeb_stat: /dev/kav0: No such file or directory\n"},
      {{"-c", "kav7"}, "zeb_stat: /dev/kav7: No such file or directory\n"},
      {{"kav0", "kav1"}, "zeb_stat: /dev/kav1: No such file or directory\n"},
  };
  // With no device entries in the directory, the open itself fails, before any attach. The
  // messages still show the /dev path, not this directory.
  testsupport::TempDir empty;
  for (const auto& c : cases) {
    const auto r = run_stat(c.args, empty.path());
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace zeb_stat_test
