#include "kavd/mode_rules.h"

namespace kavd {

namespace {

using portaccess::scc_mode;

constexpr bool clock_ok(int code) { return code >= 0 && code <= 5; }
constexpr bool uses(const scc_mode& m, int code) { return m.sm_txc == code || m.sm_rxc == code; }
constexpr bool has(const scc_mode& m, int bits) { return (m.sm_config & bits) == bits; }

constexpr bool bad_txc(const scc_mode& m) { return !clock_ok(m.sm_txc); }
constexpr bool bad_rxc(const scc_mode& m) { return !clock_ok(m.sm_rxc); }
constexpr bool bad_iflags(const scc_mode& m) {
  return (static_cast<std::uint8_t>(m.sm_iflags) & ~(portaccess::INV_RXD | portaccess::INV_TXD)) != 0;
}
constexpr bool bad_hdx(const scc_mode& m) {
  return has(m, portaccess::CONN_HDX) && !has(m, portaccess::CONN_IBM);
}
constexpr bool bad_mpt(const scc_mode& m) {
  return has(m, portaccess::CONN_MPT) && !has(m, portaccess::CONN_IBM);
}
constexpr bool bad_loopecho(const scc_mode& m) {
  return has(m, portaccess::CONN_LOOPBACK | portaccess::CONN_ECHO);
}
// A clock the card cannot produce: the generator past its fastest time
// constant (speed 0 stops it, which is a valid setting), or the system
// clock asked to run faster than the card's oscillator.
constexpr bool bad_clock_rate(const scc_mode& m) {
  if (uses(m, portaccess::CLK_BAUD) && m.sm_baud > 0 && brg_time_constant(m.sm_baud) <= 0) return true;
  return uses(m, portaccess::CLK_SYSCLK) && m.sm_baud > PCLK;
}
// The PLL needs NRZI coding and cannot share the generator with the other
// direction.
constexpr bool bad_pll(const scc_mode& m) {
  const bool tx_pll = m.sm_txc == portaccess::CLK_PLL;
  const bool rx_pll = m.sm_rxc == portaccess::CLK_PLL;
  if (!tx_pll && !rx_pll) return false;
  if (!has(m, portaccess::CONN_NRZI)) return true;
  return (tx_pll && m.sm_rxc == portaccess::CLK_BAUD) || (rx_pll && m.sm_txc == portaccess::CLK_BAUD);
}

struct Rule {
  std::int32_t bit;
  bool (*fails)(const scc_mode&);
};

constexpr Rule rules[] = {
    {RV_TXC, bad_txc},           {RV_RXC, bad_rxc},       {RV_IFLAGS, bad_iflags},
    {RV_HDX, bad_hdx},           {RV_MPT, bad_mpt},       {RV_LOOPECHO, bad_loopecho},
    {RV_TIMECONST, bad_clock_rate}, {RV_PLL, bad_pll},
};

}  // namespace

std::int32_t judge_mode(const scc_mode& m) {
  std::int32_t bits = 0;
  for (const Rule& r : rules)
    if (r.fails(m)) bits |= r.bit;
  return bits;
}

}  // namespace kavd
