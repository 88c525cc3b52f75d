/*
 * Finds the figures in zeb_loop's output by fixed phrases, and turns a speed into a frame rate.
 */
#include "bench/loop_report.h"

#include <cstdio>

namespace bench {

std::optional<LoopFigures> read_loop_report(const std::string& out) {
  LoopFigures f;
  const std::size_t sent = out.find(" packets sent, ");
  const std::size_t speed = out.find("estimated line speed = ");
  if (sent == std::string::npos || speed == std::string::npos) return std::nullopt;
  // Searching back from the phrase stops at the colon nearest the sent count, whatever colons come
  // earlier.
  std::size_t start = out.rfind(": ", sent);
  if (start == std::string::npos) return std::nullopt;
  if (std::sscanf(out.c_str() + start, ": %ld packets sent, %ld received", &f.sent, &f.received) != 2)
    return std::nullopt;
  if (std::sscanf(out.c_str() + speed, "estimated line speed = %ld bps", &f.speed) != 1) return std::nullopt;
  return f;
}

double frames_per_second(long speed, int length) {
  // For 2048000 and length 100: 2048000 / 832, about 2461.5.
  return static_cast<double>(speed) / ((length + 4) * 8.0);
}

}  // namespace bench
