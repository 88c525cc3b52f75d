/*
 * Finds the rate of a port's clock by following it back to its source. by_code picks the source a
 * clock code names, and clocks_of works out what the line equipment supplies. Behind a plug or
 * cable that is again a transmit clock, so the two call each other through tx_rate, one level
 * deeper each time. The public functions start at depth 0.
 */
#include "kavd/clocks.h"

namespace kavd {

namespace {

namespace pa = portaccess;

// A clock that depends on a clock that depends on ... (a PLL behind a plug
// following its own transmitter) has no source: it stops after this deep.
constexpr int MAX_DEPTH = 4;

// A negative sm_baud counts as a stopped clock too.
std::int64_t baud(const Port& p) { return p.mode.sm_baud > 0 ? p.mode.sm_baud : 0; }

std::int64_t tx_rate(const Hardware& hw, const Port& p, int depth);

const Port* peer_of(const Hardware& hw, const Port& p) {
  auto it = hw.ports.find(p.line.peer);
  return it == hw.ports.end() ? nullptr : &it->second;
}

LineClocks clocks_of(const Hardware& hw, const Port& p, int depth) {
  switch (p.line.kind) {
    case LineKind::none:
      return {};
    case LineKind::plug: {
      // Evaluated whichever of the rates the caller wants, so the recursion needs its depth limit
      // even for a code that reads tx_line.
      const std::int64_t own = tx_rate(hw, p, depth + 1);
      return {0, own, own};
    }
    case LineKind::modem:
    case LineKind::modem_loop:
      return {p.line.rate, p.line.rate, p.line.rate};
    case LineKind::talker:
    case LineKind::sdlc:
      return {baud(p), baud(p), baud(p)};
    case LineKind::cable: {
      const Port* q = peer_of(hw, p);
      const std::int64_t theirs = q != nullptr ? tx_rate(hw, *q, depth + 1) : 0;
      return {0, theirs, theirs};
    }
  }
  return {};
}

std::int64_t by_code(const Hardware& hw, const Port& p, int code, bool tx, int depth) {
  // With a plug and sm_txc at CLK_OTHER the port follows itself: depths 0 to 4 each ask again,
  // depth 5 returns 0, and that 0 becomes the rate.
  if (depth > MAX_DEPTH) return 0;
  switch (code) {
    case pa::CLK_BAUD:
    case pa::CLK_SYSCLK:
      return baud(p);
    case pa::CLK_LINE:
    case pa::CLK_INVLINE: {
      const LineClocks c = clocks_of(hw, p, depth);
      return tx ? c.tx_line : c.rx_line;
    }
    case pa::CLK_OTHER: {
      const LineClocks c = clocks_of(hw, p, depth);
      // The lines are swapped on purpose: a transmitter takes the receive clock line, a receiver
      // the transmit one.
      return tx ? c.rx_line : c.tx_line;
    }
    case pa::CLK_PLL:
      if (!tx && (p.mode.sm_config & pa::CONN_LOOPBACK)) return tx_rate(hw, p, depth + 1);
      return clocks_of(hw, p, depth).data;
    default:
      return 0;
  }
}

std::int64_t tx_rate(const Hardware& hw, const Port& p, int depth) {
  return by_code(hw, p, p.mode.sm_txc, true, depth);
}

}  // namespace

LineClocks line_clocks(const Hardware& hw, const Port& p) { return clocks_of(hw, p, 0); }

std::int64_t tx_clock_rate(const Hardware& hw, const Port& p) { return tx_rate(hw, p, 0); }

std::int64_t rx_clock_rate(const Hardware& hw, const Port& p) {
  return by_code(hw, p, p.mode.sm_rxc, false, 0);
}

}  // namespace kavd
