/// One port of the simulated card: its line settings, frame limits and
/// counters, and the streams attached to it. Settings belong to the port,
/// not to a stream, and last as long as the simulator runs.
#pragma once

#include <cstdint>
#include <set>

#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace kavd {

struct Connection;

inline constexpr std::int32_t DEFAULT_MTU = 1600;
inline constexpr std::int32_t DEFAULT_MRU = 1600;
/// Frame limits S_IOCSETMTU and S_IOCSETMRU accept, inclusive.
inline constexpr std::int32_t MIN_FRAME_LIMIT = 1;
inline constexpr std::int32_t MAX_FRAME_LIMIT = 4096;

/// The mode of a port at start: 9600 bit/s, transmit clock from the
/// baud-rate generator, receive clock from the line, nothing else set.
constexpr portaccess::scc_mode default_mode() {
  portaccess::scc_mode m{};
  m.sm_txc = portaccess::CLK_BAUD;
  m.sm_rxc = portaccess::CLK_LINE;
  m.sm_iflags = 0;
  m.sm_config = 0;
  m.sm_baud = 9600;
  m.sm_retval = 0;
  return m;
}

struct Port {
  int unit = 0;
  portaccess::scc_mode mode = default_mode();
  std::int32_t mtu = DEFAULT_MTU;
  std::int32_t mru = DEFAULT_MRU;
  portaccess::port_stats stats{};
  /// Every stream attached to this port (port-node streams and clone
  /// streams attached by DL_ATTACH_REQ); not owned.
  std::set<Connection*> streams;
};

/// Resets the port as S_IOCZEBRESET does: the default mode marked with
/// CONN_RESET (until the next accepted mode) and every counter zero. The
/// frame limits stay.
void reset_port(Port& p);

/// True when v is a frame limit S_IOCSETMTU / S_IOCSETMRU accept.
constexpr bool frame_limit_ok(std::int32_t v) {
  return v >= MIN_FRAME_LIMIT && v <= MAX_FRAME_LIMIT;
}

}  // namespace kavd
