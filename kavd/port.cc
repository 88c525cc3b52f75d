/*
 * Puts a port's mode, counters and transmit queue back in place, leaving its attached streams and
 * pending echoes untouched.
 */
#include "kavd/port.h"

namespace kavd {

void reset_port(Port& p) {
  p.mode = default_mode();
  p.mode.sm_config = portaccess::CONN_RESET;
  p.stats = portaccess::port_stats{};
  // Taken after the counters are zeroed and before the queue is emptied: 3 queued plus one on the
  // line give 4.
  const auto dropped = p.tx.queue.size() + (p.tx.busy ? 1 : 0);
  p.stats.oerror = static_cast<std::int32_t>(dropped);
  p.tx.queue.clear();
  p.tx.queued_bytes = 0;
  p.tx.busy = false;
  p.tx.frame.clear();
  p.tx.hung_check.reset();
}

}  // namespace kavd
