/*
 * Ends a run either with a failed request's message or with the port's settings. The report
 * queries the driver afresh for mode, MTU and MRU, so it shows the values held there, not the ones
 * asked for.
 */
#include <cstdio>
#include <cstdlib>

#include "portaccess/portaccess.h"
#include "zeb_init/zeb_init.h"

namespace zeb_init {

using namespace portaccess;

// Callers need no error path after this, as it never returns. reset_port passes status 0; the
// others take the default 1.
void request_failed(const char* request, const char* what, const Port& port, int status) {
  request_failure(request, "zeb_init: %s for %s%d", what, port.clonedevname, port.unit);
  std::exit(status);
}

void settings_report(Port& port) {
  int mtu = 0;
  int mru = 0;
  if (portaccess::strioctl(port.fd, S_IOCGETMODE, -1, sizeof port.sm, &port.sm) < 0)
    request_failed("S_IOCGETMODE", "can't get sync mode info", port);
  if (portaccess::strioctl(port.fd, S_IOCGETMTU, -1, sizeof mtu, &mtu) < 0)
    request_failed("S_IOCGETMTU", "can't get MTU size", port);
  if (portaccess::strioctl(port.fd, S_IOCGETMRU, -1, sizeof mru, &mru) < 0)
    request_failed("S_IOCGETMRU", "can't get MRU size", port);

  unsigned config = port.sm.sm_config;
  // An equality, not a bit test: the short form appears only when no other bit is set.
  if (config == CONN_RESET) {
    std::printf("%s%d reset\n", port.clonedevname, port.unit);
    std::exit(0);
  }
  // Both loop bits alone: the port echoes; show it as such.
  if (config == 0x60) config = CONN_ECHO;

  // The masked invert flags index their tables unshifted, so table order must match the INV_TXD
  // and INV_RXD values.
  std::printf(
      "port=%s%d speed=%d, mode=%s, loopback=%s, nrzi=%s, mtu=%d, mru=%d,\n"
      "\ttxc=%s, rxc=%s, txd=%s, rxd=%s, signal=%s.\n",
      port.clonedevname, port.unit, port.sm.sm_baud, modenames[config & 0x07],
      loopnames[(config >> 5) & 3], yesno[(config & CONN_NRZI) ? 1 : 0], mtu, mru,
      txclockname(port.sm.sm_txc), rxclockname(port.sm.sm_rxc), txdnames[port.sm.sm_iflags & INV_TXD],
      rxdnames[port.sm.sm_iflags & INV_RXD], (config & CONN_SIGNAL) ? "yes" : "no");
  std::exit(0);
}

}  // namespace zeb_init
