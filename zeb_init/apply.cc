/*
 * Carries the parsed settings to the driver and ends the process on every path. A requested reset
 * takes over and drops the other settings; otherwise the mode record is written first, then MTU
 * and MRU where marked, and settings_report reads back what the driver holds.
 */
#include <cstdio>
#include <cstdlib>

#include "portaccess/portaccess.h"
#include "zeb_init/zeb_init.h"

namespace zeb_init {

using namespace portaccess;

namespace {

/// Every outcome of a reset ends with status 0.
[[noreturn]] void reset_port(Port& port) {
  // The reply lands in port.sm, so the sm_config tested below is the driver's answer.
  if (portaccess::strioctl(port.fd, S_IOCZEBRESET, -1, sizeof port.sm, &port.sm) < 0)
    request_failed("S_IOCZEBRESET", "can't reset", port, 0);
  if (port.sm.sm_config == CONN_RESET)
    std::printf("%s%d reset\n", port.clonedevname, port.unit);
  else
    std::printf("%s%d reset failed\n", port.clonedevname, port.unit);
  std::exit(0);
}

/// The driver's reasons for a refused mode, in bit order, on one line.
void print_reasons(std::int32_t retval) {
  // Only the low eight bits count: 0x05 prints entries 0 and 2.
  for (int bit = 0; bit < 8; ++bit)
    if (retval & (1 << bit)) std::printf("%s ", zeb_reason_codes[bit]);
  std::printf("\n");
}

}  // namespace

void apply_settings(Port& port, const Marks& marks) {
  if (marks.reset_asked) reset_port(port);

  if (portaccess::strioctl(port.fd, S_IOCSETMODE, -1, sizeof port.sm, &port.sm) < 0) {
    request_failure("S_IOCSETMODE", "zeb_init: can't set sync mode info for %s%d",
                    port.clonedevname, port.unit);
    if (port.sm.sm_retval != 0) print_reasons(port.sm.sm_retval);
    std::exit(1);
  }
  // The mode is already written by now; a failure here doesn't undo it.
  if (marks.mtu_given && portaccess::strioctl(port.fd, S_IOCSETMTU, -1, sizeof port.mtu_set, &port.mtu_set) < 0)
    request_failed("S_IOCSETMTU", "can't set MTU size", port);
  if (marks.mru_given && portaccess::strioctl(port.fd, S_IOCSETMRU, -1, sizeof port.mru_set, &port.mru_set) < 0)
    request_failed("S_IOCSETMRU", "can't set MRU size", port);
  settings_report(port);
}

}  // namespace zeb_init
