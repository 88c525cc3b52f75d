/*
 * Predicts the fate of each frame by making the port's fault draws on settings of its own. Every
 * call to next moves the generator on, so calls must follow the order in which the frames are
 * sent.
 */
#include "tests/zeb_loop/line_faults.h"

#include <gtest/gtest.h>

namespace zeb_loop_test {

using kavd::Fault;

LineFaults::LineFaults(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    const auto why = kavd::apply_fault_word(f_, w);
    EXPECT_FALSE(why.has_value()) << *why;
  }
}

Returned LineFaults::next(const testsupport::Bytes& frame) {
  Returned r{.bytes = frame};
  // The transmitter draws first; an aborted frame is not looked at further.
  if (kavd::strikes(f_, Fault::underrun)) {
    r.sent = r.arrived = false;
    return r;
  }
  for (const Fault lost : {Fault::crc, Fault::abort, Fault::overrun}) {
    if (kavd::strikes(f_, lost)) {
      r.arrived = false;
      r.lost_to = lost;
      return r;
    }
  }
  testsupport::Bytes& b = r.bytes;
  if (!b.empty() && kavd::strikes(f_, Fault::corrupt)) {
    const std::size_t at = kavd::draw_below(f_, b.size());
    // The mask runs from 1 to 255, never 0, so the chosen byte always changes.
    b[at] = static_cast<std::uint8_t>(b[at] ^ (1 + kavd::draw_below(f_, 255)));
  }
  if (!b.empty() && kavd::strikes(f_, Fault::truncate)) {
    // The new length is below the old one; a draw of 0 leaves no bytes, which counts as not
    // arrived.
    b.resize(kavd::draw_below(f_, b.size()));
    r.arrived = !b.empty();
  }
  return r;
}

}  // namespace zeb_loop_test
