// The rules by which S_IOCSETMODE refuses a mode: judge_mode alone, and the
// same table through the driver (refusal record, old mode kept).
#include "kavd/mode_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "portaccess/control.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;
using testsupport::bytes_of;

// One request and the verdict it must get. The request fields are plain ints so that a row can
// hold values outside the legal codes, such as -1 or 127; mode() narrows them to the record's
// field widths.
struct RuleCase {
  const char* name;
  int txc, rxc, iflags, config;
  std::int32_t baud;
  std::int32_t retval;  ///< expected reason bits; 0: accepted
};

// Rows that fail several rules expect the bits or-ed together. six_rules_at_once sends iflags -4
// (0x04), config 0x63 without 0x04 (0x08, 0x10, 0x20), a receive clock 2 at 3000000 (0x40) and
// transmit clock 3 beside it (0x80), giving 0xfc. bad_clocks_and_config has the same speed but no
// 0x40, because the speed is judged only for clock codes 2 and 4.
constexpr RuleCase cases[] = {
    {"default", 2, 0, 0, 0x00, 9600, 0},
    {"every_clock_code", 5, 4, 0, 0x00, 9600, 0},
    {"txc_6", 6, 0, 0, 0x00, 9600, 0x01},
    {"txc_negative", -1, 0, 0, 0x00, 9600, 0x01},
    {"txc_127", 127, 0, 0, 0x00, 9600, 0x01},
    {"rxc_6", 2, 6, 0, 0x00, 9600, 0x02},
    {"rxc_negative", 2, -128, 0, 0x00, 9600, 0x02},
    {"both_inversions", 2, 0, 0x03, 0x00, 9600, 0},
    {"iflags_0x04", 2, 0, 0x04, 0x00, 9600, 0x04},
    {"iflags_high_bit", 2, 0, -128, 0x00, 9600, 0x04},
    {"hdx_without_ibm", 2, 0, 0, 0x01, 9600, 0x08},
    {"ibm_hdx", 2, 0, 0, 0x05, 9600, 0},
    {"mpt_without_ibm", 2, 0, 0, 0x02, 9600, 0x10},
    {"ibm_mpt", 2, 0, 0, 0x06, 9600, 0},
    {"hdx_and_mpt_without_ibm", 2, 0, 0, 0x03, 9600, 0x18},
    {"ibm_all", 2, 0, 0, 0x07, 9600, 0},
    {"signal_nrzi", 2, 0, 0, 0x18, 9600, 0},
    {"loopback", 2, 0, 0, 0x20, 9600, 0},
    {"echo", 2, 0, 0, 0x40, 9600, 0},
    {"loopback_and_echo", 2, 0, 0, 0x60, 9600, 0x20},
    {"brg_2048000", 2, 0, 0, 0x00, 2048000, 0},
    {"brg_time_constant_1", 2, 0, 0, 0x00, 2457600, 0},
    {"brg_time_constant_0", 2, 0, 0, 0x00, 2457601, 0x40},
    {"brg_2949120", 2, 0, 0, 0x00, 2949120, 0x40},
    {"brg_int_max", 2, 0, 0, 0x00, INT_MAX, 0x40},
    {"rx_brg_too_fast", 0, 2, 0, 0x00, 3000000, 0x40},
    {"brg_speed_0", 2, 2, 0, 0x00, 0, 0},
    {"brg_speed_negative", 2, 0, 0, 0x00, -1, 0},
    {"no_brg_any_speed", 0, 0, 0, 0x00, 10000000, 0},
    {"sysclk_at_pclk", 4, 0, 0, 0x00, 14745600, 0},
    {"sysclk_above_pclk", 4, 0, 0, 0x00, 14745601, 0x40},
    {"rx_sysclk_int_max", 0, 4, 0, 0x00, INT_MAX, 0x40},
    {"sysclk_and_brg_int_max", 4, 2, 0, 0x00, INT_MAX, 0x40},
    {"rx_pll_nrzi", 0, 3, 0, 0x10, 9600, 0},
    {"both_pll_nrzi", 3, 3, 0, 0x10, 9600, 0},
    {"tx_pll_rx_sysclk_nrzi", 3, 4, 0, 0x10, 9600, 0},
    {"rx_pll_without_nrzi", 0, 3, 0, 0x00, 9600, 0x80},
    {"tx_pll_without_nrzi", 3, 0, 0, 0x08, 9600, 0x80},
    {"rx_pll_tx_brg", 2, 3, 0, 0x10, 9600, 0x80},
    {"tx_pll_rx_brg", 3, 2, 0, 0x10, 9600, 0x80},
    {"pll_brg_too_fast", 2, 3, 0, 0x10, 3000000, 0xc0},
    {"bad_clocks_and_config", 6, 7, 0x04, 0x63, 3000000, 0x3f},
    {"six_rules_at_once", 3, 2, -4, 0x63, 3000000, 0xfc},
    {"bad_tx_pll_rx", 9, 3, 0, 0x00, 9600, 0x81},
    {"reset_bit_ignored", 2, 0, 0, 0x80, 9600, 0},
    {"reset_bit_is_not_ibm", 2, 0, 0, 0x81, 9600, 0x08},
    {"reset_bit_with_ibm_hdx", 2, 0, 0, 0x85, 9600, 0},
};

// gtest finds this by argument-dependent lookup, so it must stay in RuleCase's namespace; without
// it a failing row is printed as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ModeRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Leaves sm_retval at 0, so the expected bits in c.retval never reach the judge through the
// record.
pa::scc_mode record_of(const RuleCase& c) { return mode(c.txc, c.rxc, c.iflags, c.config, c.baud); }

TEST_P(ModeRuleTest, JudgeGivesEveryFailingBit) {
  EXPECT_EQ(kavd::judge_mode(record_of(GetParam())), GetParam().retval);
}

TEST_P(ModeRuleTest, JudgeIgnoresRetvalSentIn) {
  pa::scc_mode m = record_of(GetParam());
  // With all bits set, any part of the incoming value that leaked into the verdict would show,
  // even in the rows that expect 0.
  m.sm_retval = -1;
  EXPECT_EQ(kavd::judge_mode(m), GetParam().retval);
}

TEST_P(ModeRuleTest, DriverRefusesOrStores) {
  const RuleCase& c = GetParam();
  SimInDir sim;
  RawStream s(sim.node("kav1"));
  // No row uses this mode, so a later read tells the kept mode from the requested one.
  const Bytes old = bytes_of(mode(1, 1, 2, 0x10, 4800));
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMODE, old)->h.type, wire::IOCACK);

  // A stale retval in the request does not matter either way.
  pa::scc_mode sent = record_of(c);
  // 0x100 lies outside the reason bits of the table, so it would stand out if it were echoed or
  // stored.
  sent.sm_retval = 0x100;
  if (c.retval == 0) {
    pa::scc_mode stored = record_of(c);
    // Bit 0x80 is accepted but not stored: a row sent with 0x85 reads back as 0x05.
    stored.sm_config &= 0x7f;
    expect_answer(s.ioctl(pa::S_IOCSETMODE, bytes_of(sent)), wire::IOCACK, 0, bytes_of(stored));
    // The request carries 12 zero bytes, so the mode in the answer can only come from the driver.
    expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, bytes_of(stored));
  } else {
    pa::scc_mode refused = sent;
    // A refusal returns the record as sent, bit 0x80 included, with only sm_retval replaced by the
    // reasons.
    refused.sm_retval = c.retval;
    expect_answer(s.ioctl(pa::S_IOCSETMODE, bytes_of(sent)), wire::IOCNAK, EINVAL, bytes_of(refused));
    expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, old);
  }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Records, ModeRuleTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected values fit 14745600 / (2 * baud) - 2 with the quotient cut down: 2457600 gives 3 -
// 2 = 1, while 2457601 gives 2 - 2 = 0, the first speed the table refuses.
TEST(ModeRuleTest, TimeConstantIsIntegerDivision) {
  EXPECT_EQ(kavd::brg_time_constant(9600), 766);
  EXPECT_EQ(kavd::brg_time_constant(2048000), 1);
  EXPECT_EQ(kavd::brg_time_constant(2457600), 1);
  EXPECT_EQ(kavd::brg_time_constant(2457601), 0);
  EXPECT_EQ(kavd::brg_time_constant(INT_MAX), -2);
}

}  // namespace
}  // namespace kavdtest
