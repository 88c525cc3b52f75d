/// The 12-byte port mode record, its codes and bits, and the name tables
/// through which the tools turn codes into words and words into codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portaccess {

struct scc_mode {
  std::int8_t sm_txc;     ///< transmit clock source, 0 to 5 (txnames)
  std::int8_t sm_rxc;     ///< receive clock source, 0 to 5 (rxnames)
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

inline constexpr int INV_RXD = 0x01;
inline constexpr int INV_TXD = 0x02;

inline constexpr int CONN_HDX = 0x01;
inline constexpr int CONN_MPT = 0x02;
inline constexpr int CONN_IBM = 0x04;
inline constexpr int CONN_SIGNAL = 0x08;
inline constexpr int CONN_NRZI = 0x10;
inline constexpr int CONN_LOOPBACK = 0x20;
inline constexpr int CONN_ECHO = 0x40;
inline constexpr int CONN_RESET = 0x80;

/// Clock source codes (the index into txnames and rxnames).
inline constexpr int CLK_LINE = 0;    ///< the direction's own clock line
inline constexpr int CLK_OTHER = 1;   ///< the other direction's clock line
inline constexpr int CLK_BAUD = 2;    ///< baud-rate generator
inline constexpr int CLK_PLL = 3;     ///< phase-locked loop
inline constexpr int CLK_SYSCLK = 4;  ///< system clock
inline constexpr int CLK_INVLINE = 5; ///< own clock line, inverted

inline constexpr int MAX_BAUDRATE = 2048000;
inline constexpr int MAX_MTU = 1600;

// Name tables, each closed by a null entry.
extern const char* const yesno[];
extern const char* const txnames[];
extern const char* const rxnames[];
extern const char* const txdnames[];
extern const char* const rxdnames[];
extern const char* const modenames[];
extern const char* const loopnames[];
extern const char* const portab[];
/// Eight texts, one per bit of sm_retval; no null entry.
extern const char* const zeb_reason_codes[8];

/// Name of a transmit (receive) clock code; a code outside 0 to 5 gets the
/// text "unknown(N)" instead of running past the table. That text lives in
/// a small buffer of each routine's own, valid until its next call.
const char* txclockname(int code);
const char* rxclockname(int code);

}  // namespace portaccess
