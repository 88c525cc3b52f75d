/// Reading the figures out of zeb_loop's report.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct LoopFigures {
  long sent = 0;
  long received = 0;
  long speed = 0;  ///< the estimated line speed, bit/s
};

/// The counts of "%s: %d packets sent, %d received" and the speed of
/// "%s: estimated line speed = %d bps"; nullopt when either line is missing.
std::optional<LoopFigures> read_loop_report(const std::string& out);

/// Frames per second behind an estimated speed: zeb_loop counts each frame
/// as (length + 4) * 8 bits.
double frames_per_second(long speed, int length);

}  // namespace bench
