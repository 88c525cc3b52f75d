// zeb_stat against the simulated card: its cards are found by probing, and
// a fresh port shows the default speed with zero counters.
#include <gtest/gtest.h>

#include "kavd/simulator.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

// The multi-port header starts with a port column and ends in byte sizes, not utilisations.
constexpr char ALL_HEADER[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n";

// A tab, not spaces, separates the port name from the speed. The eight zeros are the counters and
// sizes of a port that has carried nothing.
std::string idle_line(int unit) {
  return " kav" + std::to_string(unit) +
         "\t   9600       0       0       0       0       0       0       0       0\n";
}

// Points the tool at the test's own device directory, so no real device or other test's simulator
// is reached, and gives the run a 30 second limit.
testsupport::ToolResult run_on(const testsupport::TempDir& dir,
                               const std::vector<std::string>& args) {
  testsupport::RunOptions o;
  o.devdir = dir.path();
  o.timeout_ms = 30000;
  return testsupport::run_tool("zeb_stat", args, o);
}

// A card at 0 brings ports 0 to 3. The output is compared whole, so probing for further cards must
// leave no text behind.
TEST(ZebStatSimulator, AllPortsOfOneCard) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {0}});
  const auto r = run_on(dir, {"-a"});
  EXPECT_EQ(r.out, ALL_HEADER + idle_line(0) + idle_line(1) + idle_line(2) + idle_line(3));
  EXPECT_EQ(r.err, "");
  // The multi-port report exits with 1 even when complete and without errors; the single-port
  // report below exits with 0.
  EXPECT_EQ(r.status, 1);
}

// The count is of ports found, not of unit numbers tried: the gap from 4 to 7 is passed over, and
// six ports end halfway through the second card, at kav9.
TEST(ZebStatSimulator, CardsAtZeroAndEightCountSix) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {0, 8}});
  const auto r = run_on(dir, {"6"});
  EXPECT_EQ(r.out, ALL_HEADER + idle_line(0) + idle_line(1) + idle_line(2) + idle_line(3) +
                       idle_line(8) + idle_line(9));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// The only card sits at 4, so the probing must get past absent units 0 to 3, and -c must add no
// output of its own.
TEST(ZebStatSimulator, ClearAllThenReport) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {4}});
  const auto r = run_on(dir, {"-c", "-a"});
  EXPECT_EQ(r.out, ALL_HEADER + idle_line(4) + idle_line(5) + idle_line(6) + idle_line(7));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// Without an interval the tool prints one report and ends. The port column is left out, as the
// port was named.
TEST(ZebStatSimulator, OnePortOnce) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {0}});
  const auto r = run_on(dir, {"kav0"});
  EXPECT_EQ(r.out,
            "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize\n"
            "    9600       0       0       0       0       0       0       0       0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Card 0 ends at kav3, so the attach for unit 4 is refused. The decoded reply goes to standard
// output, the summary to standard error, and no header is printed.
TEST(ZebStatSimulator, AbsentPortIsRefusedAtAttach) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(kavd::Options{.devdir = dir.path(), .cards = {0}});
  const auto r = run_on(dir, {"kav4"});
  EXPECT_EQ(r.out, "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n");
  EXPECT_EQ(r.err, "expected DL_OK_ACK got DL_ERROR_ACK\n");
  EXPECT_EQ(r.status, 1);
}

// No simulator runs, so the directory holds no kav node and the open fails with errno 2, ENOENT.
// The header is already out by then. The message names /dev/kav although another directory was
// given.
TEST(ZebStatSimulator, NoDriver) {
  testsupport::TempDir dir;
  const auto r = run_on(dir, {"-a"});
  EXPECT_EQ(r.out, std::string(ALL_HEADER) + "Can't open device:/dev/kav, errno=2.\n");
  EXPECT_EQ(r.err, "Can't open device because:: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
