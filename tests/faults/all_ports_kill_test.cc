// kavd killed at some moment of a zeb_stat -a walk over 16 cards: whatever
// the walk was doing (probing, attaching, reading a port), the program ends
// by itself with status 1, its lines in unit order, and every message one
// that its manual gives for a hung-up stream or a refused open.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/expected.h"
#include "tests/faults/live_driver.h"
#include "tests/support/temp_dir.h"

namespace faults {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class KilledDuringWalk : public ::testing::TestWithParam<int> {};

TEST_P(KilledDuringWalk, EndsWithStatusOneAndKnownLines) {
  testsupport::TempDir dir;
  std::vector<int> cards;
  for (int c = 0; c < 64; c += 4) cards.push_back(c);
  LiveDriver driver(Death::killed, dir.path(), cards);
  ASSERT_TRUE(driver.ready());

  testsupport::ToolProcess tool(testsupport::tool_path("zeb_stat"), {"-a"}, on(dir.path()));
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
  driver.die();
  const auto r = tool.wait(BOUND_MS);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);

  // Standard output: the header, ports from kav0 up without a gap, then
  // at most the lines of opens that found no driver.
  const auto out = lines_of(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0] + "\n", STAT_ALL_HEADER);
  const std::string idle_tail = "\t   9600       0       0       0       0       0       0       0       0";
  const std::set<std::string> refused = {"get_one:can't open device, /dev/kav.",
                                         "Can't open device:/dev/kav, errno=6."};
  int next = 0;
  bool refusals = false;
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!refusals && out[i] == " kav" + std::to_string(next) + idle_tail) {
      ++next;
    } else {
      refusals = true;
      EXPECT_TRUE(refused.contains(out[i])) << out[i] << "\n" << r.out;
    }
  }

  // Standard error: only the lines of a request, an attach or an open that
  // met the dead driver.
  std::set<std::string> known = {
      syserr("S_IOCGETMODE", NXIO), syserr("S_IOCGETSTATS", NXIO),
      syserr("dlattachreq:  putmsg", NXIO), syserr("dlokack:  getmsg", NXIO),
      syserr("Can't open device because:", NXIO), EMPTY_ACK};
  for (int unit = 0; unit < 64; ++unit) {
    known.insert("zeb_stat: can't get mode for /dev/kav" + std::to_string(unit) + "\n");
    known.insert("zeb_stat: can't get stats for /dev/kav" + std::to_string(unit) + "\n");
  }
  for (const auto& l : lines_of(r.err)) EXPECT_TRUE(known.contains(l + "\n")) << l;
  // A complete walk is the one way to end without a message.
  if (r.err.empty()) {
    EXPECT_EQ(next, 64) << r.out;
  }
}

// From before the walk starts to past its end (it takes some tens of
// milliseconds).
INSTANTIATE_TEST_SUITE_P(Delays, KilledDuringWalk, ::testing::Values(0, 4, 6, 8, 9, 10, 11, 12, 14, 16, 24, 200),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace faults
