// The multi-port path against scripted cards: the probe, the walk card by
// card, the clear before the report, every failure row and the rule of one
// stream at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "portaccess/control.h"
#include "tests/zeb_stat/stat_driver.h"

namespace zeb_stat_test {
namespace {

using portaccess::S_IOCCLRSTATS;
using portaccess::S_IOCGETMODE;
using portaccess::S_IOCGETSTATS;
using testsupport::IoctlAnswer;

constexpr char HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";
// The first line repeats HEADER, as -f only appends columns on the right.
constexpr char FULL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize"
    "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";
// One failed open reports on both streams: this text on standard output, the system's message on
// standard error. The rows therefore split it between out and err; errno 2 is ENOENT.
constexpr char NO_CLONE_OUT[] = "Can't open device:/dev/kav, errno=2.\n";
constexpr char NO_CLONE_ERR[] = "Can't open device because:: No such file or directory\n";

const std::vector<int> CARD0 = {0, 1, 2, 3};
// Units 4 to 7 are absent, so a walk has to probe across a gap to reach the second card.
const std::vector<int> CARDS0AND8 = {0, 1, 2, 3, 8, 9, 10, 11};

/// A port's line as the scripted card answers it: 9600 bit/s, ipack
/// 1000 + unit, the rest 0.
std::string port_line(int unit) {
  // The count 1000 + unit makes each port's line distinct: unit 8 shows 1008, so a port read twice
  // or out of order is noticed. Four digits also keep the column at its width of eight.
  char text[100];
  std::snprintf(text, sizeof text,
                " kav%d\t   9600    %d       0       0       0       0       0       0       0\n",
                unit, 1000 + unit);
  return text;
}

// The packet count is 0 here where port_line has 1000 + unit, which is how a row tells a cleared
// port from an untouched one.
constexpr char CLEARED0[] =
    " kav0\t   9600       0       0       0       0       0       0       0       0\n";
constexpr char CLEARED1[] =
    " kav1\t   9600       0       0       0       0       0       0       0       0\n";
constexpr char CLEARED2[] =
    " kav2\t   9600       0       0       0       0       0       0       0       0\n";
constexpr char CLEARED3[] =
    " kav3\t   9600       0       0       0       0       0       0       0       0\n";

// Both output streams are compared whole, so a row also fixes the order of messages within each
// stream. The stream count reveals probes and opens that print nothing.
struct AllPortsCase {
  const char* name;
  std::vector<int> units;  ///< present units; empty: no driver at all
  std::vector<std::string> args;
  std::function<void(CardDriver&)> setup;
  std::string out;
  std::string err;
  int streams;  ///< streams the tool opened
};

void PrintTo(const AllPortsCase& c, std::ostream* os) { *os << c.name; }

// A walk opens one stream to probe for a card and one for each port. OneCardAll needs 1 + 4, then
// a last probe that finds nothing: 6. With -c the walk runs twice, hence 12. A card given up after
// a failure still uses its full share of the count: in StatsFailureEndsItsCard the two cards make
// up the 8 asked for, so no third probe follows and the total is 3 + 5 = 8.
const AllPortsCase CASES[] = {
    {"OneCardAll", CARD0, {"-a"}, nullptr,
     HEADER + port_line(0) + port_line(1) + port_line(2) + port_line(3), "", 6},
    {"TwoCardsCountSix", CARDS0AND8, {"6"}, nullptr,
     HEADER + port_line(0) + port_line(1) + port_line(2) + port_line(3) + port_line(8) +
         port_line(9),
     "", 8},
    {"CountTwo", CARD0, {"2"}, nullptr, HEADER + port_line(0) + port_line(1), "", 3},
    {"FullColumns", CARD0, {"-f", "2"},
     [](CardDriver& d) {
       // Average sizes are whole-number quotients: 4000 / 4 = 1000 for isize and 7 / 2 = 3 for
       // osize. The values 11 to 17 follow the printed columns, not the order of the fields, so a
       // swapped column shows. Port 0 has sent no packets and must print an osize of 0.
       d.set_stats(1, {.ipack = 4, .opack = 2, .ichar = 4000, .ochar = 7, .abort = 3, .crc = 4,
                       .over = 2, .under = 1, .ierror = 11, .oerror = 15, .ishort = 13,
                       .ilong = 14, .inactive = 12, .olong = 16, .ohung = 17});
     },
     std::string(FULL_HEADER) +
         " kav0\t   9600    1000       0       0       0       0       0       0       0"
         "       0       0       0       0       0       0       0\n"
         " kav1\t   9600       4       2       1       2       3       4    1000       3"
         "      11      12      13      14      15      16      17\n",
     "", 3},
    {"ClearAllThenReport", CARD0, {"-c", "-a"}, nullptr,
     std::string(HEADER) + CLEARED0 + CLEARED1 + CLEARED2 + CLEARED3, "", 12},
    {"ClearWithoutCountClearsNothing", CARD0, {"-c"}, nullptr, HEADER, "", 0},
    {"StatsFailureEndsItsCard", CARDS0AND8, {"8"},
     [](CardDriver& d) { d.unit(1).ioctl[S_IOCGETSTATS] = IoctlAnswer{.ok = false, .error = EIO}; },
     HEADER + port_line(0) + port_line(8) + port_line(9) + port_line(10) + port_line(11),
     "S_IOCGETSTATS: Input/output error\nzeb_stat: can't get stats for /dev/kav1\n", 8},
    {"ModeFailureEndsItsCard", CARD0, {"-a"},
     [](CardDriver& d) {
       // The mode is asked for before the counters, so port 2 prints no line at all. Port 3 is not
       // opened: probe, ports 0 to 2 and the last probe make 5 streams.
       d.unit(2).ioctl[S_IOCGETMODE] = IoctlAnswer{.ok = false, .error = EINVAL};
     },
     HEADER + port_line(0) + port_line(1),
     "S_IOCGETMODE: Invalid argument\nzeb_stat: can't get mode for /dev/kav2\n", 5},
    // Units 2 and 3 keep their counters: the clear stopped at unit 1.
    {"ClearFailureEndsItsCard", CARD0, {"-c", "-a"},
     [](CardDriver& d) {
       // The clear takes 4 streams, a probe, ports 0 and 1 and a last probe; the full report that
       // follows takes 6, so 10 in all.
       d.unit(1).ioctl[S_IOCCLRSTATS] = IoctlAnswer{.ok = false, .error = EPERM};
     },
     std::string(HEADER) + CLEARED0 + port_line(1) + port_line(2) + port_line(3),
     "S_IOCCLRSTATS: Operation not permitted\nzeb_stat: can't clear stats for /dev/kav1\n", 10},
    {"GapInsideCardEndsTheProgram", {0, 1}, {"4"}, nullptr,
     HEADER + port_line(0) + port_line(1) +
         "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n",
     "expected DL_OK_ACK got DL_ERROR_ACK\n", 4},
    {"NoDriver", {}, {"-a"}, nullptr, std::string(HEADER) + NO_CLONE_OUT, NO_CLONE_ERR, 0},
    {"NoDriverClear", {}, {"-c", "-a"}, nullptr,
     std::string(NO_CLONE_OUT) + HEADER + NO_CLONE_OUT, std::string(NO_CLONE_ERR) + NO_CLONE_ERR,
     0},
    {"PortOpenFailsInReport", CARD0, {"-a"},
     [](CardDriver& d) { d.vanish_after_first_attach(); },
     std::string(HEADER) + "get_one:can't open device, /dev/kav.\n" + NO_CLONE_OUT,
     NO_CLONE_ERR, 1},
    {"PortOpenFailsInClear", CARD0, {"-c", "4"},
     [](CardDriver& d) { d.vanish_after_first_attach(); }, std::string(HEADER) + NO_CLONE_OUT,
     NO_CLONE_ERR, 1},
    {"PortOpenFailsInClearDebug", CARD0, {"-d", "-c", "4"},
     [](CardDriver& d) { d.vanish_after_first_attach(); },
     std::string("period 4, numPorts=0, devpref[0]=0.\n"
                 "clear_all:newPort = 0.\n"
                 "Clear_one:can't open /dev/kav.\n"
                 "clear_all:getting 4 ports.\n") +
         HEADER + NO_CLONE_OUT + "get_all:newPort = -1.\n",
     NO_CLONE_ERR, 1},
    {"DebugWalk", CARD0, {"-d", "-a", "3"}, nullptr,
     std::string("period 3, numPorts=64, devpref[0]=0.\n"
                 "\nzeb_stat: Can't sample multiple ports simultaneously.\n\n") +
         HEADER + "get_all:newPort = 0.\n" + port_line(0) + port_line(1) + port_line(2) +
         port_line(3) + "findFirst:no such port 150.\nget_all:newPort = -1.\n",
     "", 6},
    {"DebugClearWalk", CARD0, {"-d", "-c", "2"}, nullptr,
     std::string("period 2, numPorts=0, devpref[0]=0.\n"
                 "clear_all:newPort = 0.\n"
                 "clear_one_stat:returning 0.\n"
                 "clear_one_stat:returning 1.\n"
                 "clear_all:getting 2 ports.\n") +
         HEADER + "get_all:newPort = 0.\n" + CLEARED0 + CLEARED1,
     "", 6},
};

class AllPorts : public ::testing::TestWithParam<AllPortsCase> {};

TEST_P(AllPorts, ReportsCardByCard) {
  const AllPortsCase& c = GetParam();
  testsupport::ToolResult r;
  int streams = 0;
  // An empty directory stands for a system without the driver: there is no node to open, so the
  // stream count stays 0.
  if (c.units.empty()) {
    testsupport::TempDir empty;
    r = run_stat(c.args, empty.path());
  } else {
    CardDriver d(c.units);
    // Faults must be in place before run_stat starts the tool.
    if (c.setup) c.setup(d);
    r = run_stat(c.args, d.devdir());
    streams = d.accepted();
    EXPECT_LE(d.max_open_streams(), 1) << "streams must be closed before the next opens";
  }
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // The multi-port path is expected to exit with 1 in each row, complete reports included, so the
  // status says nothing about success here.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(streams, c.streams);
}

// The name is passed on unchanged, so a new row needs a unique one made of letters, digits and
// underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(ZebStat, AllPorts, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZebStatProbe, TriesEachUnitOnOneStreamThenAFreshStreamPerPort) {
  CardDriver d(CARDS0AND8);
  const auto r = run_stat({"6"}, d.devdir());
  EXPECT_EQ(r.status, 1);
  // Each inner list holds the units attached on one stream. The probe finds unit 0, then ports 0
  // to 3 get a stream each. The next probe goes on from 4 and stays on its stream through the
  // refusals until 8 answers; port 8 is then attached again on a new stream. Port 9 is the sixth,
  // so 10 and 11 are left alone.
  const std::vector<std::vector<std::uint32_t>> expected = {
      {0}, {0}, {1}, {2}, {3}, {4, 5, 6, 7, 8}, {8}, {9}};
  EXPECT_EQ(d.attaches(), expected);
  EXPECT_EQ(d.max_open_streams(), 1);
}

TEST(ZebStatProbe, ProbesUpToTheLastPossibleUnit) {
  CardDriver d(CARD0);
  const auto r = run_stat({"-a"}, d.devdir());
  EXPECT_EQ(r.status, 1);
  const auto attaches = d.attaches();
  ASSERT_EQ(attaches.size(), 6u);
  std::vector<std::uint32_t> rest;
  // The last probe starts after the card's four units and tries 4 to 149, which is 146 attaches on
  // one stream, before it gives up.
  for (std::uint32_t p = 4; p < 150; ++p) rest.push_back(p);
  EXPECT_EQ(attaches.back(), rest);
}

TEST(ZebStatClearAll, ClearsEveryFoundPortBeforeReadingAny) {
  CardDriver d(CARDS0AND8);
  const auto r = run_stat({"-c", "6"}, d.devdir());
  EXPECT_EQ(r.status, 1);
  // Pairs of unit and request, in order of arrival. Six clears come before the first read, and
  // each port's mode is read ahead of its counters. Clearing and reporting port by port would give
  // the same printed lines, so this order is checked at the driver.
  const std::vector<std::pair<int, int>> expected = {
      {0, S_IOCCLRSTATS}, {1, S_IOCCLRSTATS}, {2, S_IOCCLRSTATS}, {3, S_IOCCLRSTATS},
      {8, S_IOCCLRSTATS}, {9, S_IOCCLRSTATS},
      {0, S_IOCGETMODE},  {0, S_IOCGETSTATS}, {1, S_IOCGETMODE},  {1, S_IOCGETSTATS},
      {2, S_IOCGETMODE},  {2, S_IOCGETSTATS}, {3, S_IOCGETMODE},  {3, S_IOCGETSTATS},
      {8, S_IOCGETMODE},  {8, S_IOCGETSTATS}, {9, S_IOCGETMODE},  {9, S_IOCGETSTATS}};
  EXPECT_EQ(d.unit_ioctls(), expected);
  // The report's probe starts again from unit 0.
  EXPECT_EQ(d.attaches().size(), 16u);
}

struct BadProbeReply {
  const char* name;
  std::optional<testsupport::Bytes> ctl;
  std::optional<testsupport::Bytes> data;
  std::string err;
};

// The probe waits with the library's bounded wait under its own name; a
// malformed reply ends the program there, after the header.
TEST(ZebStatProbe, MalformedReplyEndsTheProgram) {
  // In the first row the three data bytes end the run, as the probe expects a control part alone.
  // In the second the control part has 2 bytes, fewer than a long, and the message repeats that
  // length.
  const BadProbeReply cases[] = {
      {"DataPart", testsupport::words({0x06, 0x0b}), testsupport::Bytes{1, 2, 3},
       "findFirstValidPort:  MOREDATA\n"},
      {"ShortControl", testsupport::Bytes{6, 0}, std::nullopt,
       "getmsg:  control portion length < sizeof (long):  2\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    testsupport::ScriptedPort port;
    // Capturing c by reference is sound because the fixture, declared later in the same loop pass,
    // is destroyed before c goes out of scope.
    port.attach = [&c](testsupport::FixtureConn& conn, const testsupport::Record&) {
      conn.send_msg(1, c.ctl, c.data);
    };
    testsupport::DriverFixture fixture(dir.path());
    fixture.set_handler(port.handler());
    const auto r = run_stat({"-a"}, dir.path());
    EXPECT_EQ(r.out, HEADER) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

// The probe's wait ends the program when no reply comes; the header it
// printed first still reaches a pipe.
TEST(ZebStatProbe, UnansweredProbeEndsAfterTheHeader) {
  testsupport::TempDir dir;
  testsupport::ScriptedPort port;
  // The attach request is accepted and dropped, so nothing but the tool's own alarm can end the
  // wait.
  port.attach = [](testsupport::FixtureConn&, const testsupport::Record&) {};
  testsupport::DriverFixture fixture(dir.path());
  fixture.set_handler(port.handler());
  const auto r = run_stat({"-a"}, dir.path());
  // Output to a pipe is normally held in the stdio buffer, so this fails if the timeout leaves the
  // program without flushing it.
  EXPECT_EQ(r.out, HEADER);
  EXPECT_EQ(r.err, "sigalrm:  TIMEOUT\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace zeb_stat_test
