#include "kavd/port.h"

namespace kavd {

void reset_port(Port& p) {
  p.mode = default_mode();
  p.mode.sm_config = portaccess::CONN_RESET;
  p.stats = portaccess::port_stats{};
}

}  // namespace kavd
