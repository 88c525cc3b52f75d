/// How the card judges a mode record sent with S_IOCSETMODE: one rule per
/// reason bit of sm_retval, as the port's serial controller would refuse it.
#pragma once

#include <cstdint>

#include "portaccess/scc_mode.h"

namespace kavd {

/// The serial controller's clock, from which the baud-rate generator
/// divides the line speed.
inline constexpr std::int64_t PCLK = 14745600;

// Reason bits of sm_retval, one per rule.
inline constexpr std::int32_t RV_TXC = 0x01;       ///< sm_txc outside 0..5
inline constexpr std::int32_t RV_RXC = 0x02;       ///< sm_rxc outside 0..5
inline constexpr std::int32_t RV_IFLAGS = 0x04;    ///< unknown inversion bit
inline constexpr std::int32_t RV_HDX = 0x08;       ///< CONN_HDX without CONN_IBM
inline constexpr std::int32_t RV_MPT = 0x10;       ///< CONN_MPT without CONN_IBM
inline constexpr std::int32_t RV_LOOPECHO = 0x20;  ///< CONN_LOOPBACK with CONN_ECHO
inline constexpr std::int32_t RV_TIMECONST = 0x40; ///< a clock faster than the card makes
inline constexpr std::int32_t RV_PLL = 0x80;       ///< PLL with BRG or without NRZI

/// Time constant the baud-rate generator is loaded with for a line speed
/// above 0: PCLK / (2 * baud) - 2, in integer arithmetic.
constexpr std::int64_t brg_time_constant(std::int32_t baud) {
  return PCLK / (2 * static_cast<std::int64_t>(baud)) - 2;
}

/// Returns the reason bits of every rule m fails, 0 when the mode is
/// acceptable. CONN_RESET and sm_retval are not looked at.
std::int32_t judge_mode(const portaccess::scc_mode& m);

}  // namespace kavd
