// The driver dies while a tool waits for the answer to one of its control
// requests: the request fails with ENXIO, and the tool reports it by name
// and ends with the status its manual gives for that request's failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portaccess/control.h"
#include "tests/faults/dying_driver.h"
#include "tests/faults/expected.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

namespace pa = portaccess;

struct RequestCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  int request;  ///< the command during which the driver dies
  int nth;      ///< its occurrence, from 1
  std::string out;
  std::string err;
  int status;
};

/// Counters the port reports, so that a line printed before the death shows
/// real values.
pa::port_stats some_counters() {
  pa::port_stats st{};
  st.ipack = 12;
  st.opack = 34;
  st.ichar = 1200;
  st.ochar = 3400;
  st.abort = 3;
  st.crc = 4;
  st.over = 2;
  st.under = 1;
  return st;
}

/// One trace record and the line zeb_trace prints for it.
pa::trace_rec some_event() {
  pa::trace_rec r{};
  r.tr_stamp = 1234;
  r.tr_event = 17;
  r.tr_unit = 2;
  r.tr_data1 = 0x10;
  return r;
}
constexpr char SOME_EVENT_LINE[] = "      1234  Data=11 2 10 0 ==> \t\tEvent=11 Data=2 10 0\n";

std::string nx(const char* what) { return syserr(what, NXIO); }

const std::vector<RequestCase> request_cases = {
    // zeb_init: the report's three reads, then the settings' writes.
    {"InitGetMode", "zeb_init", {"kav0"}, pa::S_IOCGETMODE, 1, "",
     nx("S_IOCGETMODE") + "zeb_init: can't get sync mode info for kav0\n", 1},
    {"InitGetMtu", "zeb_init", {"kav0"}, pa::S_IOCGETMTU, 1, "",
     nx("S_IOCGETMTU") + "zeb_init: can't get MTU size for kav0\n", 1},
    {"InitGetMru", "zeb_init", {"kav0"}, pa::S_IOCGETMRU, 1, "",
     nx("S_IOCGETMRU") + "zeb_init: can't get MRU size for kav0\n", 1},
    {"InitSetMode", "zeb_init", {"kav0", "9600"}, pa::S_IOCSETMODE, 1, "",
     nx("S_IOCSETMODE") + "zeb_init: can't set sync mode info for kav0\n", 1},
    {"InitSetMtu", "zeb_init", {"kav0", "mtu=1500"}, pa::S_IOCSETMTU, 1, "",
     nx("S_IOCSETMTU") + "zeb_init: can't set MTU size for kav0\n", 1},
    {"InitSetMru", "zeb_init", {"kav0", "mtu=1500", "mru=1500"}, pa::S_IOCSETMRU, 1, "",
     nx("S_IOCSETMRU") + "zeb_init: can't set MRU size for kav0\n", 1},
    {"InitReportAfterSettings", "zeb_init", {"kav0", "9600"}, pa::S_IOCGETMODE, 2, "",
     nx("S_IOCGETMODE") + "zeb_init: can't get sync mode info for kav0\n", 1},
    // Every outcome of a reset ends with status 0, a failed request too.
    {"InitReset", "zeb_init", {"kav0", "reset"}, pa::S_IOCZEBRESET, 1, "",
     nx("S_IOCZEBRESET") + "zeb_init: can't reset for kav0\n", 0},

    // zeb_stat on one port, once and periodically.
    {"StatGetMode", "zeb_stat", {"kav0"}, pa::S_IOCGETMODE, 1, "",
     nx("S_IOCGETMODE") + "zeb_stat: can't get sync mode info for kav0\n", 1},
    {"StatClear", "zeb_stat", {"-c", "kav0"}, pa::S_IOCCLRSTATS, 1, "",
     nx("S_IOCCLRSTATS") + "zeb_stat: can't clear stats for kav0\n", 1},
    {"StatGetStats", "zeb_stat", {"kav0"}, pa::S_IOCGETSTATS, 1, "",
     nx("S_IOCGETSTATS") + "zeb_stat: can't get stats for kav0\n", 1},
    // The base reading, the first line's reading, then the second line's.
    {"StatSecondSample", "zeb_stat", {"kav0", "1"}, pa::S_IOCGETSTATS, 3,
     std::string(STAT_SAMPLE_HEADER) +
         "    9600      12      34       1       2       3       4      0%      0%\n",
     nx("S_IOCGETSTATS") + "zeb_stat: can't get stats for kav0\n", 1},

    // zeb_trace: the start-up requests end it with 1, a failed read with 0.
    {"TraceGetMode", "zeb_trace", {}, pa::S_IOCGETMODE, 1, "", nx("S_IOCGETMODE"), 1},
    {"TraceSetTrace", "zeb_trace", {}, pa::S_IOCSETTRACE, 1, "", nx("S_IOCSETTRACE"), 1},
    {"TraceClear", "zeb_trace", {"-c"}, pa::S_IOCCLRTRACE, 1, "zeb_trace: option = c\n",
     nx("S_IOCCLRTRACE") + "zeb_trace: can't clear trace for \n", 1},
    // One record, one empty read (a pause of 2 seconds), then the death.
    {"TraceReading", "zeb_trace", {}, pa::S_IOCGETTRACE, 3,
     std::string("Starting tracing...\n") + SOME_EVENT_LINE, nx("S_IOCGETTRACE"), 0},

    // zeb_loop up to the first frame.
    {"LoopGetMode", "zeb_loop", {"-t", "1", "kav0"}, pa::S_IOCGETMODE, 1,
     "kav0: [ Using /dev/kav0 ]\n",
     LOOP_OPENED + nx("S_IOCGETMODE") + "zeb_loop: can't get sync mode info for /dev/kav0\n", 1},
    {"LoopSetMode", "zeb_loop", {"-t", "1", "kav0"}, pa::S_IOCSETMODE, 1,
     "kav0: [ Using /dev/kav0 ]\n",
     LOOP_OPENED + nx("S_IOCSETMODE") + "zeb_loop: can't set sync mode info for /dev/kav0\n", 1},
    {"LoopReadBack", "zeb_loop", {"-t", "1", "kav0"}, pa::S_IOCGETMODE, 2,
     "kav0: [ Using /dev/kav0 ]\n",
     LOOP_OPENED + nx("S_IOCGETMODE") + "zeb_loop: can't get sync mode info for /dev/kav0\n", 1},
    {"LoopStatsBeforeFirstFrame", "zeb_loop", {"-t", "1", "kav0"}, pa::S_IOCGETSTATS, 1,
     std::string(LOOP_SETUP) + "kav0: [ Trying first packet ]\n",
     LOOP_OPENED + nx("S_IOCGETSTATS"), 1},
    {"LoopStatsBeforeRun", "zeb_loop", {"-t", "1", "kav0"}, pa::S_IOCGETSTATS, 2,
     std::string(LOOP_SETUP) + "kav0: [ Trying first packet ]\nkav0: [ Trying many packets ]\n",
     LOOP_OPENED + nx("S_IOCGETSTATS"), 1},
};

class RequestDeath
    : public ::testing::TestWithParam<std::tuple<RequestCase, Ending>> {};

TEST_P(RequestDeath, ReportsTheRequestAndEnds) {
  const auto& [c, ending] = GetParam();
  testsupport::TempDir dir;
  CardScript script;
  script.stats = some_counters();
  script.trace = {some_event()};
  script.trigger = {.kind = Trigger::Kind::request, .code = c.request, .nth = c.nth};
  script.ending = ending;
  DyingDriver driver(dir.path(), script);

  const auto r = testsupport::run_tool(c.tool, c.args, on(dir.path()));
  EXPECT_TRUE(driver.dead()) << "the tool never sent the request";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RequestDeath,
    ::testing::Combine(::testing::ValuesIn(request_cases),
                       ::testing::Values(Ending::close, Ending::hangup)),
    EndingCaseName{});

}  // namespace
}  // namespace faults
