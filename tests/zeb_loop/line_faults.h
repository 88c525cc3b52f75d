/// What the simulated card's fault controls will do to the loop test's
/// frames: the port's own seeded generator, drawn from in the receiver's
/// order, so a test knows beforehand which frame comes back damaged, short
/// or not at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavd/faults.h"
#include "tests/support/driver_fixture.h"

namespace zeb_loop_test {

/// One frame's way back.
struct Returned {
  bool sent = true;          ///< left the port whole (an underrun aborts it)
  bool arrived = true;       ///< delivered to the data stream
  std::optional<kavd::Fault> lost_to;  ///< crc, abort or overrun: counted and dropped
  testsupport::Bytes bytes;  ///< what the data stream reads
};

/// The port's faults as "kavd ctl fault PORT WORDS..." sets them.
class LineFaults {
 public:
  explicit LineFaults(const std::vector<std::string>& words);
  /// The next frame sent through a loop with these faults.
  Returned next(const testsupport::Bytes& frame);

 private:
  kavd::FaultSettings f_;
};

}  // namespace zeb_loop_test
