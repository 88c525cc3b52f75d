// Faults set through the control socket, on frames looping through a plug:
// what each does to the frames and the counters, and that a seed repeats.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "portaccess/dlpi.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

// Every test goes through run_with, which starts a simulator, sets the faults, sends N numbered
// frames and collects what the plug returns along with the port's counters. The tests then hold
// the frames against numbered() and the counters against N, so each frame is accounted for as
// delivered or lost.
constexpr int N = 200;

// The frame's number sits in bytes 0 and 1, low byte first, so a receiver can rebuild the whole
// expected frame from what arrived. Frame 199 starts 199, 0, 205.
Bytes numbered(int i) {
  Bytes f(24);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<std::uint8_t>(i + 3 * k);
  f[0] = static_cast<std::uint8_t>(i);
  f[1] = static_cast<std::uint8_t>(i >> 8);
  return f;
}

struct LoopRun {
  pa::port_stats s{};
  std::vector<Bytes> got;
};

/// Sends N frames through kav0's plug with the fault words set and
/// collects what comes back.
LoopRun run_with(const std::string& faults) {
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav0=plug"});
  o.unlimited = true;
  SimInDir sim(o);
  // The faults must be in place before the first frame goes out, or early frames would escape
  // them.
  const auto a = ctl(sim.dir(), "fault kav0 " + faults);
  EXPECT_TRUE(a.ok) << a.text;
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 0, 0, 64000));
  for (int i = 0; i < N; ++i) send_frame(d, numbered(i));
  LoopRun r;
  while (auto f = recv_frame(d, 500)) r.got.push_back(*f);
  // Read after the loop has drained the stream, so the counters cover the frames in got.
  r.s = stats(d);
  return r;
}

// Compares just the length both frames share, so callers check the sizes first.
int differing_bytes(const Bytes& a, const Bytes& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(FaultTest, CrcAbortAndOverrunDropAndCount) {
  struct Row {
    const char* word;
    std::int32_t pa::port_stats::*counter;
  };
  for (const Row& row : {Row{"crc=0.3", &pa::port_stats::crc}, Row{"abort=0.3", &pa::port_stats::abort},
                         Row{"overrun=0.3", &pa::port_stats::over}}) {
    SCOPED_TRACE(row.word);
    const LoopRun r = run_with(std::string(row.word) + " seed=5");
    const std::int32_t lost = r.s.*row.counter;
    // 200 frames at rate 0.3 lose about 60; the seed fixes the exact number.
    EXPECT_GT(lost, 30);
    EXPECT_LT(lost, 90);
    EXPECT_EQ(r.s.opack, static_cast<unsigned>(N));
    EXPECT_EQ(r.s.ipack, static_cast<unsigned>(N - lost));
    EXPECT_EQ(r.got.size(), static_cast<std::size_t>(N - lost));
    // The other two counters stay at zero: one fault must not show up as another.
    EXPECT_EQ(r.s.crc + r.s.abort + r.s.over, lost);
    // What arrives is intact and in order.
    int last = -1;
    for (const Bytes& f : r.got) {
      const int seq = f[0] | (f[1] << 8);
      EXPECT_GT(seq, last);
      EXPECT_EQ(f, numbered(seq));
      last = seq;
    }
  }
}

// An underrun frame is left out of opack. With 50 underruns, opack is 150, abort is 50 and 150
// frames arrive.
TEST(FaultTest, UnderrunIsCountedBySenderAndSeenAsAbort) {
  const LoopRun r = run_with("underrun=0.25 seed=9");
  EXPECT_GT(r.s.under, 20);
  EXPECT_EQ(r.s.opack + static_cast<unsigned>(r.s.under), static_cast<unsigned>(N));
  EXPECT_EQ(r.s.abort, r.s.under);
  EXPECT_EQ(r.got.size(), r.s.opack);
}

TEST(FaultTest, CorruptChangesOneByteAndDelivers) {
  const LoopRun r = run_with("corrupt=1 seed=3");
  ASSERT_EQ(r.got.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(r.s.ipack, static_cast<unsigned>(N));
  for (int i = 0; i < N; ++i) {
    ASSERT_EQ(r.got[i].size(), numbered(i).size());
    EXPECT_EQ(differing_bytes(r.got[i], numbered(i)), 1) << i;
  }
}

TEST(FaultTest, TruncateDeliversShorter) {
  const LoopRun r = run_with("truncate=1 seed=3");
  // A frame cut too short to deliver is counted in ishort instead, so the two together make N.
  EXPECT_EQ(r.got.size() + static_cast<std::size_t>(r.s.ishort), static_cast<std::size_t>(N));
  EXPECT_EQ(r.s.ipack, r.got.size());
  for (const Bytes& f : r.got) {
    EXPECT_LT(f.size(), numbered(0).size());
    EXPECT_GE(f.size(), 1u);
  }
}

TEST(FaultTest, SameSeedRepeatsTheRunAndAnotherDoesNot) {
  const LoopRun a = run_with("crc=0.2 corrupt=0.2 truncate=0.2 seed=77");
  const LoopRun b = run_with("crc=0.2 corrupt=0.2 truncate=0.2 seed=77");
  const LoopRun c = run_with("crc=0.2 corrupt=0.2 truncate=0.2 seed=78");
  EXPECT_EQ(a.got, b.got);
  EXPECT_EQ(a.s.crc, b.s.crc);
  EXPECT_EQ(a.s.ishort, b.s.ishort);
  EXPECT_NE(a.got, c.got);
}

TEST(FaultTest, OffClearsEveryRate) {
  // Words apply from left to right: without the closing off, crc=1 would strike every frame.
  const LoopRun r = run_with("crc=1 abort=1 off");
  EXPECT_EQ(r.got.size(), static_cast<std::size_t>(N));
  EXPECT_EQ(r.s.crc, 0);
}

}  // namespace
}  // namespace kavdtest
