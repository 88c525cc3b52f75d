/// Where a port's clocks come from: the rate its transmitter and receiver
/// run at, from the mode's clock codes and what the line equipment supplies.
/// A rate of 0 is a stopped or missing clock.
#pragma once

#include <cstdint>

#include "kavd/hardware.h"

namespace kavd {

/// Clocks and data the equipment on the connector supplies, bit/s.
struct LineClocks {
  std::int64_t tx_line = 0;  ///< on the port's transmit clock line
  std::int64_t rx_line = 0;  ///< on its receive clock line
  std::int64_t data = 0;     ///< rate of the data arriving (what a PLL follows)
};

/// What the port's line attachment supplies. A plug brings the port's own
/// transmit clock back on the receive clock line; a cable brings the other
/// port's.
LineClocks line_clocks(const Hardware& hw, const Port& p);

/// Transmit clock by sm_txc: 2 and 4 at sm_baud, 0 and 5 the transmit clock
/// line, 1 the receive clock line, 3 the PLL on the arriving data.
std::int64_t tx_clock_rate(const Hardware& hw, const Port& p);
/// Receive clock by sm_rxc under the same rules (0 and 5 the receive clock
/// line, 1 the transmit clock line). In internal loopback the PLL follows
/// the port's own transmitter.
std::int64_t rx_clock_rate(const Hardware& hw, const Port& p);

}  // namespace kavd
