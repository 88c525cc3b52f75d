// The name tables of the port mode record and the driver's reason texts.
#include "portaccess/scc_mode.h"

#include <cstdio>

namespace portaccess {

constexpr const char* const yesno[] = {"no", "yes", "silent", nullptr};
constexpr const char* const txnames[] = {"txc", "rxc", "baud", "pll", "sysclk", "-txc", nullptr};
constexpr const char* const rxnames[] = {"rxc", "txc", "baud", "pll", "sysclk", "-rxc", nullptr};
// Indexed by the value of INV_TXD itself (0 or 2); entry 1 only fills.
constexpr const char* const txdnames[] = {"txd", "!?", "-txd", nullptr};
constexpr const char* const rxdnames[] = {"rxd", "-rxd", nullptr};
// 1 to 3 are the combinations the driver refuses; 6 and 7 share a text so
// that a lookup by text finds 6.
constexpr const char* const modenames[] = {"fdx",     "junk-hdx", "junk-mpt", "invalid!?", "ibm-fdx",
                                           "ibm-hdx", "ibm-mpt",  "ibm-mpt",  nullptr};
constexpr const char* const loopnames[] = {"no", "yes", "echo", "invalid", nullptr};
constexpr const char* const portab[] = {"rs422", "v35", nullptr};

constexpr const char* const zeb_reason_codes[8] = {
    "transmit clock source not valid",
    "receive clock source not valid",
    "inversion flags not valid",
    "CONN_HDX set without CONN_IBM",
    "CONN_MPT set without CONN_IBM",
    "invalid loopback/echo combination",
    "baudrate translates to 0 timeconst",
    "PLL set with BRG or w/o NRZI",
};

namespace {

constexpr int CLOCK_CODES = 6;

/// The table's text for code, or "unknown(N)" in buf.
const char* clockname(const char* const* names, int code, char (&buf)[24]) {
  if (code >= 0 && code < CLOCK_CODES) return names[code];
  std::snprintf(buf, sizeof buf, "unknown(%d)", code);
  return buf;
}

}  // namespace

const char* txclockname(int code) {
  static char buf[24];
  return clockname(txnames, code, buf);
}

const char* rxclockname(int code) {
  static char buf[24];
  return clockname(rxnames, code, buf);
}

}  // namespace portaccess
