// Shared pieces of the zeb_init end-to-end tests.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "portaccess/control.h"
#include "portaccess/scc_mode.h"
#include "tests/support/param_name.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"

namespace zeb_init_test {

/// The two report lines for port kav0 with the given words.
struct Shown {
  // The defaults describe default_mode() with both sizes at 1600, so a test names only the words
  // it expects to differ.
  int speed = 9600;
  const char* mode = "fdx";
  const char* loop = "no";
  const char* nrzi = "no";
  int mtu = 1600;
  int mru = 1600;
  const char* txc = "baud";
  const char* rxc = "rxc";
  const char* txd = "txd";
  const char* rxd = "rxd";
  const char* signal = "no";
  const char* port = "kav0";
};

inline std::string report(const Shown& s) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "port=%s speed=%d, mode=%s, loopback=%s, nrzi=%s, mtu=%d, mru=%d,\n"
                "\ttxc=%s, rxc=%s, txd=%s, rxd=%s, signal=%s.\n",
                s.port, s.speed, s.mode, s.loop, s.nrzi, s.mtu, s.mru, s.txc, s.rxc, s.txd, s.rxd,
                s.signal);
  return buf;
}

/// A scripted port that answers the report's three requests.
inline void answer_report(testsupport::ScriptedPort& port, const portaccess::scc_mode& sm,
                          int mtu = 1600, int mru = 1600) {
  using testsupport::bytes_of;
  // Each assignment replaces an earlier entry for the command. A test that wants one request to
  // fail must therefore set its own answer after this call.
  port.ioctl[portaccess::S_IOCGETMODE] = {.data = bytes_of(sm)};
  // Sent as the bytes of an int, in host order.
  port.ioctl[portaccess::S_IOCGETMTU] = {.data = bytes_of(mtu)};
  port.ioctl[portaccess::S_IOCGETMRU] = {.data = bytes_of(mru)};
}

using testsupport::param_name;

// Transmit clock 2 is reported as baud and receive clock 0 as rxc. The zero flags in the fourth
// field give fdx with loopback, nrzi and signal all "no".
inline portaccess::scc_mode default_mode() { return {2, 0, 0, 0, 9600, 0}; }

}  // namespace zeb_init_test
