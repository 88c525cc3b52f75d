/*
 * Runs the project's tools as processes against a simulator in a temporary directory, which every
 * command line is pointed at. The free functions work out what a test compares with that output:
 * the frame's bytes and the speed expected from them.
 */
#include "tests/zeb_loop/sim_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kavd/fcs.h"
#include "tests/support/line_settings.h"

namespace zeb_loop_test {

namespace {

kavd::Options card_options(const std::string& dir, const std::vector<std::string>& lines) {
  kavd::Options o;
  o.devdir = dir;
  o.lines = testsupport::line_settings(lines);
  return o;
}

}  // namespace

// The simulator needs the directory's path, so dir_ has to stay declared before sim_; it is then
// also removed after the simulator has gone.
SimCard::SimCard(const std::vector<std::string>& lines) : sim_(card_options(dir_.path(), lines)) {}

testsupport::ToolResult SimCard::run(const std::string& program, const std::vector<std::string>& args,
                                     int timeout_ms) const {
  return testsupport::run_tool(program, args, {.devdir = dir(), .timeout_ms = timeout_ms});
}

void SimCard::ctl(const std::vector<std::string>& words) const {
  std::vector<std::string> args = {"ctl", "--devdir", dir()};
  args.insert(args.end(), words.begin(), words.end());
  const testsupport::ToolResult r = testsupport::run_tool("kavd", args);
  EXPECT_EQ(r.status, 0) << "kavd ctl refused: " << r.err;
}

std::string SimCard::settings(const std::string& port) const {
  const testsupport::ToolResult r = run("zeb_init", {port});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Reseeding on each call makes a shorter frame a prefix of a longer one, and resets rand() for the
// whole test process.
testsupport::Bytes test_frame(int length) {
  std::srand(1);  // an unseeded rand() runs as after srand(1)
  testsupport::Bytes b;
  for (int i = 0; i < length; ++i) b.push_back(static_cast<std::uint8_t>(std::rand() & 0xff));
  return b;
}

double expected_speed(const testsupport::Bytes& frame, double rate) {
  // A 100-byte frame counts as 832 bits; if the line spends 880 on it, a rate of 9600 gives about
  // 9076.
  const double counted = (static_cast<double>(frame.size()) + 4) * 8;
  return rate * counted / static_cast<double>(kavd::frame_bits(frame));
}

bool wait_for_output(const testsupport::ToolProcess& p, const std::string& text, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The text is looked for before the clock, so output already there succeeds even with a time-out
  // of 0.
  while (p.out_so_far().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zeb_loop_test
