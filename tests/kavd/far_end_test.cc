// The far end and the receiver in time: a talker sends no faster than its
// line carries frames, and a receiver takes frames no faster than its
// receive clock clocks them in; the rest are overruns. The lines are moved
// on by hand, so the figures are exact on a busy machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "kavd/far_end.h"
#include "kavd/fcs.h"
#include "kavd/line_service.h"
#include "kavd/line_setup.h"
#include "kavd/transmitter.h"

namespace {

namespace pa = portaccess;
using namespace std::chrono_literals;

/// Moves every line on from t0 to t0 + span in steps of step, as the event
/// loop would.
void run_lines(kavd::Hardware& hw, kavd::Time t0, kavd::Clock::duration span, kavd::Clock::duration step) {
  for (kavd::Time t = t0; t <= t0 + span; t += step) {
    kavd::mark_all_ports(hw);
    kavd::serve_lines(hw, t);
  }
}

struct TalkerCase {
  const char* name;
  std::int64_t period_ms;
  std::int32_t baud;
  kavd::Clock::duration step;
  std::uint32_t min_frames, max_frames;  ///< received in one second
};

void PrintTo(const TalkerCase& c, std::ostream* os) { *os << c.name; }

class TalkerPaceTest : public ::testing::TestWithParam<TalkerCase> {};

TEST_P(TalkerPaceTest, FramesInOneSecond) {
  const TalkerCase& c = GetParam();
  kavd::Hardware hw = kavd::make_hardware({0, 1, 2, 3});
  kavd::Port& p = hw.ports[0];
  p.mode.sm_baud = c.baud;
  const kavd::Time t0 = kavd::Clock::now();
  ASSERT_FALSE(kavd::set_line(hw, p, *kavd::parse_line("talker:" + std::to_string(c.period_ms)), t0));
  run_lines(hw, t0, 1s, c.step);
  EXPECT_GE(p.stats.ipack, c.min_frames);
  EXPECT_LE(p.stats.ipack, c.max_frames);
  // What came in fits the line: never more than its bits in the time.
  std::int64_t bits = 0;
  for (std::uint32_t i = 0; i < p.stats.ipack; ++i) bits += kavd::frame_bits(kavd::talker_frame(i));
  EXPECT_LE(bits, c.baud + kavd::frame_bits(kavd::talker_frame(p.stats.ipack)));
  EXPECT_EQ(p.stats.over, 0);
}

// A talker frame ("kavd talker N", 13 bytes and more) takes about 15 ms at
// 9600 bit/s and 2 ms at 64000 bit/s.
INSTANTIATE_TEST_SUITE_P(
    Cases, TalkerPaceTest,
    ::testing::Values(
        TalkerCase{"period_longer_than_the_frame", 50, 64000, 1ms, 20, 20},
        TalkerCase{"period_shorter_than_the_frame", 1, 9600, 1ms, 60, 70},
        TalkerCase{"late_service_catches_up_at_the_line_rate", 1, 9600, 250ms, 60, 70},
        TalkerCase{"fast_line_keeps_the_period", 1, 2048000, 1ms, 1000, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

struct CableCase {
  const char* name;
  std::int8_t rxc;      ///< receive clock code of the far port
  std::int32_t rx_baud;  ///< its speed
  int frames;
};

void PrintTo(const CableCase& c, std::ostream* os) { *os << c.name; }

class ReceiverPaceTest : public ::testing::TestWithParam<CableCase> {};

// kav0 sends 100-byte frames back to back at 64000 bit/s over a cable to
// kav1: kav1 takes them at the rate its receive clock allows.
TEST_P(ReceiverPaceTest, TakesWhatItsClockAllows) {
  const CableCase& c = GetParam();
  kavd::Hardware hw = kavd::make_hardware({0, 1, 2, 3});
  kavd::Port& a = hw.ports[0];
  kavd::Port& b = hw.ports[1];
  const kavd::Time t0 = kavd::Clock::now();
  ASSERT_FALSE(kavd::set_line(hw, a, *kavd::parse_line("cable:kav1"), t0));
  a.mode.sm_txc = pa::CLK_BAUD;
  a.mode.sm_baud = 64000;
  b.mode.sm_rxc = c.rxc;
  b.mode.sm_baud = c.rx_baud;
  const kavd::Frame frame(100, 0x55);
  for (int i = 0; i < c.frames; ++i) kavd::accept_frame(hw, a, frame, t0);
  run_lines(hw, t0, 3s, 1ms);
  ASSERT_EQ(a.stats.opack, static_cast<std::uint32_t>(c.frames));
  const double sending = static_cast<double>(kavd::frame_bits(frame)) * c.frames / 64000;
  const std::int64_t rx_rate = c.rxc == pa::CLK_LINE ? 64000 : c.rx_baud;
  const auto most = std::min(static_cast<std::uint32_t>(c.frames),
                             static_cast<std::uint32_t>(sending * static_cast<double>(rx_rate) /
                                                        static_cast<double>(kavd::frame_bits(frame))) + 1);
  EXPECT_LE(b.stats.ipack, most);
  EXPECT_GE(b.stats.ipack, most * 8 / 10);
  // Every frame sent is either taken or an overrun.
  EXPECT_EQ(b.stats.ipack + static_cast<std::uint32_t>(b.stats.over), static_cast<std::uint32_t>(c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverPaceTest,
    ::testing::Values(CableCase{"clocked_by_the_line", pa::CLK_LINE, 9600, 50},
                      CableCase{"own_clock_as_fast", pa::CLK_BAUD, 64000, 50},
                      CableCase{"own_clock_faster", pa::CLK_BAUD, 128000, 50},
                      CableCase{"own_clock_slower", pa::CLK_BAUD, 9600, 50}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
