// zeb_loop when the driver dies while frames are on the line: its data
// stream is hung up, so poll reports POLLHUP without input. The first-frame
// check takes that for a lost frame and its next write fails; the
// many-frame run stops collecting and its report fails on the statistics
// request. Either way the program ends by itself with status 1.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "portaccess/control.h"
#include "tests/faults/dying_driver.h"
#include "tests/faults/expected.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

namespace pa = portaccess;

const std::string first = std::string(LOOP_SETUP) + "kav0: [ Trying first packet ]\n";
const std::string many = first + "kav0: [ Trying many packets ]\n";

testsupport::ToolResult run_loop(const testsupport::TempDir& dir, const CardScript& script,
                                 const std::vector<std::string>& args) {
  DyingDriver driver(dir.path(), script);
  auto r = testsupport::run_tool("zeb_loop", args, on(dir.path()));
  EXPECT_TRUE(driver.dead()) << "the tool never came to the trigger";
  EXPECT_EQ(r.signal, 0);
  return r;
}

/// True when run is the progress of a run that took in `total` frames:
/// "\rkav0: 0 " first, "\r kav0: total \n" last, and between them only
/// counts not above total, as the sending ("\rkav0: n ") or the
/// collecting ("\r kav0: n ") shows them.
bool progress_up_to(const std::string& run, int total) {
  const std::string head = "\rkav0: 0 ";
  const std::string tail = "\r kav0: " + std::to_string(total) + " \n";
  if (run.size() < head.size() + tail.size() || run.rfind(head, 0) != 0 ||
      run.compare(run.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::set<std::string> counts;
  for (int n = 0; n <= total; ++n) {
    counts.insert("kav0: " + std::to_string(n) + " ");
    counts.insert(" kav0: " + std::to_string(n) + " ");
  }
  std::istringstream middle(run.substr(head.size(), run.size() - head.size() - tail.size()));
  std::string piece;
  std::getline(middle, piece, '\r');  // nothing before the first \r
  if (!piece.empty()) return false;
  while (std::getline(middle, piece, '\r'))
    if (!counts.contains(piece)) return false;
  return true;
}

class LoopFrameDeath : public ::testing::TestWithParam<Ending> {};

TEST_P(LoopFrameDeath, FirstFrameThenTheWriteFails) {
  testsupport::TempDir dir;
  CardScript script;
  script.trigger = {.kind = Trigger::Kind::frame, .code = 0};
  script.ending = GetParam();
  const auto r = run_loop(dir, script, {"-t", "1", "kav0"});
  EXPECT_EQ(r.out, first);
  EXPECT_EQ(r.err, std::string(LOOP_OPENED) + "packet write failed, errno 6\n");
  EXPECT_EQ(r.status, 1);
}

// No frame of the run comes back; the driver dies as the last one arrives,
// after the sending loop has ended.
TEST_P(LoopFrameDeath, LastFrameOfTheRunNothingReturned) {
  testsupport::TempDir dir;
  CardScript script;
  script.echo_frames = 1;  // the first frame only
  script.trigger = {.kind = Trigger::Kind::frame, .code = 5};
  script.ending = GetParam();
  const auto r = run_loop(dir, script, {"-t", "1", "-c", "5", "kav0"});
  EXPECT_EQ(r.out, many + "\rkav0: 0 \r kav0: 0 \n");
  EXPECT_EQ(r.err, std::string(LOOP_OPENED) + syserr("S_IOCGETSTATS", NXIO));
  EXPECT_EQ(r.status, 1);
}

// Three frames of the run come back before the death: all three are taken
// in before the hang-up ends the collecting. The progress lines in between
// depend on the clock.
TEST_P(LoopFrameDeath, LastFrameOfTheRunSomeReturned) {
  testsupport::TempDir dir;
  CardScript script;
  script.echo_frames = 4;  // the first frame and three of the run
  script.trigger = {.kind = Trigger::Kind::frame, .code = 5};
  script.ending = GetParam();
  const auto r = run_loop(dir, script, {"-t", "1", "-c", "5", "kav0"});
  ASSERT_EQ(r.out.substr(0, many.size()), many) << r.out;
  const std::string run = r.out.substr(many.size());
  EXPECT_TRUE(progress_up_to(run, 3)) << run;
  EXPECT_EQ(r.err, std::string(LOOP_OPENED) + syserr("S_IOCGETSTATS", NXIO));
  EXPECT_EQ(r.status, 1);
}

// The whole run passes; the driver dies at the restore of the mode.
TEST_P(LoopFrameDeath, AtTheRestore) {
  testsupport::TempDir dir;
  CardScript script;
  script.trigger = {.kind = Trigger::Kind::request, .code = pa::S_IOCSETMODE, .nth = 2};
  script.ending = GetParam();
  const auto r = run_loop(dir, script, {"-t", "1", "-c", "5", "kav0"});
  ASSERT_EQ(r.out.substr(0, many.size()), many) << r.out;
  // The port's counters never move: the report says so.
  EXPECT_NE(r.out.find("\r kav0: 5 \n"
                       "kav0: 5 packets lost in outbound queueing\n"
                       "kav0: 5 packets sent, 5 received\n"
                       "Port\tCRC errors    Aborts   Overruns  Underruns     In <-Drops-> Out\n"
                       "kav0:\t        0          0          0          0      0             0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, std::string(LOOP_OPENED) + syserr("S_IOCSETMODE", NXIO) +
                       "zeb_loop: can't set sync mode info for /dev/kav0\n");
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, LoopFrameDeath,
                         ::testing::Values(Ending::close, Ending::hangup),
                         [](const auto& info) {
                           return info.param == Ending::close ? "Closed" : "HungUp";
                         });

}  // namespace
}  // namespace faults
