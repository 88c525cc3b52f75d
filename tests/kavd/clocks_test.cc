// Where a port's clocks come from, for every clock code and attachment.
#include "kavd/clocks.h"

#include <gtest/gtest.h>

#include "kavd/line_setup.h"

namespace {

namespace pa = portaccess;

struct ClockCase {
  const char* name;
  const char* line;  ///< attachment of kav0; a cable goes to kav1
  int txc, rxc, config;
  std::int32_t baud;
  std::int64_t tx, rx;  ///< expected rates of kav0
};

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTest, RatesFollowTheCodesAndTheEquipment) {
  const ClockCase& c = GetParam();
  kavd::Hardware hw = kavd::make_hardware({0, 1, 2, 3});
  kavd::Port& p = hw.ports[0];
  // The far port of a cable sends on its own generator at 19200.
  hw.ports[1].mode.sm_txc = pa::CLK_BAUD;
  hw.ports[1].mode.sm_baud = 19200;
  ASSERT_FALSE(kavd::set_line(hw, p, *kavd::parse_line(c.line), kavd::Clock::now()).has_value());
  p.mode.sm_txc = static_cast<std::int8_t>(c.txc);
  p.mode.sm_rxc = static_cast<std::int8_t>(c.rxc);
  p.mode.sm_config = static_cast<std::uint8_t>(c.config);
  p.mode.sm_baud = c.baud;
  EXPECT_EQ(kavd::tx_clock_rate(hw, p), c.tx);
  EXPECT_EQ(kavd::rx_clock_rate(hw, p), c.rx);
}

constexpr int LOOP = pa::CONN_LOOPBACK;
constexpr int NRZI = pa::CONN_NRZI;

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTest,
    ::testing::Values(
        // Internal clocks run at the speed whatever is attached.
        ClockCase{"baud_none", "none", 2, 2, LOOP, 64000, 64000, 64000},
        ClockCase{"sysclk_none", "none", 4, 4, 0, 9600, 9600, 9600},
        ClockCase{"baud_stopped", "none", 2, 2, 0, 0, 0, 0},
        // Line clocks need equipment that supplies them.
        ClockCase{"line_none", "none", 0, 0, 0, 64000, 0, 0},
        ClockCase{"invline_none", "none", 5, 5, 0, 64000, 0, 0},
        ClockCase{"other_none", "none", 1, 1, 0, 64000, 0, 0},
        // The plug brings the transmit clock back on the receive clock line.
        ClockCase{"plug_type2", "plug", 2, 0, 0, 64000, 64000, 64000},
        ClockCase{"plug_type3", "plug", 0, 0, 0, 64000, 0, 0},
        ClockCase{"plug_rx_other", "plug", 2, 1, 0, 64000, 64000, 0},
        ClockCase{"plug_tx_from_rx_line", "plug", 1, 0, 0, 64000, 0, 0},
        // A modem supplies both clocks at its own rate.
        ClockCase{"modem_type3", "modem:56000", 0, 0, 0, 9600, 56000, 56000},
        ClockCase{"modem_loop_invline", "modem-loop:128000", 5, 5, 0, 9600, 128000, 128000},
        ClockCase{"modem_cross", "modem:56000", 1, 1, 0, 9600, 56000, 56000},
        ClockCase{"modem_internal_tx", "modem:56000", 2, 0, 0, 9600, 9600, 56000},
        // A talker clocks at the port's speed.
        ClockCase{"talker", "talker:100", 0, 0, 0, 38400, 38400, 38400},
        ClockCase{"sdlc", "sdlc:0xc1", 0, 0, 0, 38400, 38400, 38400},
        // A cable: the other port's transmit clock drives our receive line.
        ClockCase{"cable_rx", "cable:kav1", 2, 0, 0, 64000, 64000, 19200},
        ClockCase{"cable_tx_line", "cable:kav1", 0, 0, 0, 64000, 0, 19200},
        ClockCase{"cable_tx_other", "cable:kav1", 1, 0, 0, 64000, 19200, 19200},
        // The PLL follows the data arriving.
        ClockCase{"pll_modem", "modem:56000", 0, 3, NRZI, 9600, 56000, 56000},
        ClockCase{"pll_cable", "cable:kav1", 0, 3, NRZI, 9600, 0, 19200},
        ClockCase{"pll_plug", "plug", 2, 3, NRZI, 9600, 9600, 9600},
        ClockCase{"pll_nothing", "none", 0, 3, NRZI, 9600, 0, 0},
        ClockCase{"pll_loopback", "none", 2, 3, LOOP | NRZI, 9600, 9600, 9600},
        // A PLL behind a plug following its own transmitter has no source.
        ClockCase{"pll_tx_plug", "plug", 3, 3, NRZI, 9600, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockTest, CableJoinsBothPortsAndUnplugsTheOldEnd) {
  kavd::Hardware hw = kavd::make_hardware({0, 1, 2, 3});
  const auto now = kavd::Clock::now();
  ASSERT_FALSE(kavd::set_line(hw, hw.ports[0], *kavd::parse_line("cable:kav1"), now).has_value());
  EXPECT_EQ(kavd::line_text(hw.ports[1].line), "cable:kav0");
  ASSERT_FALSE(kavd::set_line(hw, hw.ports[2], *kavd::parse_line("cable:kav1"), now).has_value());
  EXPECT_EQ(kavd::line_text(hw.ports[0].line), "none");
  EXPECT_EQ(kavd::line_text(hw.ports[1].line), "cable:kav2");
  ASSERT_FALSE(kavd::set_line(hw, hw.ports[2], *kavd::parse_line("plug"), now).has_value());
  EXPECT_EQ(kavd::line_text(hw.ports[1].line), "none");
  EXPECT_EQ(kavd::set_line(hw, hw.ports[3], *kavd::parse_line("cable:kav3"), now), "a cable needs two ports");
  EXPECT_EQ(kavd::set_line(hw, hw.ports[3], *kavd::parse_line("cable:kav9"), now), "no port kav9 for the cable");
  EXPECT_EQ(kavd::line_text(hw.ports[3].line), "none");
}

TEST(ClockTest, AttachmentChangesCountModemSignals) {
  kavd::Hardware hw = kavd::make_hardware({0, 1, 2, 3});
  kavd::Port& p = hw.ports[0];
  const auto now = kavd::Clock::now();
  for (const char* l : {"plug", "modem:9600", "none", "none", "talker:5"})
    ASSERT_FALSE(kavd::set_line(hw, p, *kavd::parse_line(l), now).has_value());
  // Up, (still up), down, (still down), up.
  EXPECT_EQ(p.stats.cts, 3);
  EXPECT_EQ(p.stats.dcd, 3);
}

}  // namespace
