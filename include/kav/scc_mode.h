/// The 12-byte port mode record of the kav driver (S_IOCGETMODE,
/// S_IOCSETMODE, S_IOCZEBRESET) with the codes and bits of its fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kav {

struct scc_mode {
  std::int8_t sm_txc;     ///< transmit clock source, a CLK_* code
  std::int8_t sm_rxc;     ///< receive clock source, a CLK_* code
  std::int8_t sm_iflags;  ///< INV_RXD, INV_TXD
  std::uint8_t sm_config; ///< CONN_* bits
  std::int32_t sm_baud;   ///< bits per second
  std::int32_t sm_retval; ///< reason bits of a refused mode
};
static_assert(sizeof(scc_mode) == 12);
static_assert(offsetof(scc_mode, sm_txc) == 0);
static_assert(offsetof(scc_mode, sm_rxc) == 1);
static_assert(offsetof(scc_mode, sm_iflags) == 2);
static_assert(offsetof(scc_mode, sm_config) == 3);
static_assert(offsetof(scc_mode, sm_baud) == 4);
static_assert(offsetof(scc_mode, sm_retval) == 8);

/// Bits of sm_iflags: the data lines inverted.
inline constexpr int INV_RXD = 0x01;
inline constexpr int INV_TXD = 0x02;

/// Bits of sm_config.
inline constexpr int CONN_HDX = 0x01;
inline constexpr int CONN_MPT = 0x02;
inline constexpr int CONN_IBM = 0x04;
inline constexpr int CONN_SIGNAL = 0x08;
inline constexpr int CONN_NRZI = 0x10;
inline constexpr int CONN_LOOPBACK = 0x20;
inline constexpr int CONN_ECHO = 0x40;
inline constexpr int CONN_RESET = 0x80;  ///< set by the driver alone: the port was just reset

/// Clock source codes of sm_txc and sm_rxc.
inline constexpr int CLK_LINE = 0;    ///< the direction's own clock line
inline constexpr int CLK_OTHER = 1;   ///< the other direction's clock line
inline constexpr int CLK_BAUD = 2;    ///< baud-rate generator
inline constexpr int CLK_PLL = 3;     ///< phase-locked loop
inline constexpr int CLK_SYSCLK = 4;  ///< system clock
inline constexpr int CLK_INVLINE = 5; ///< own clock line, inverted

}  // namespace kav
