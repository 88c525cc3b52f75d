/// The measurements of the benchmark runner, one routine each. Every routine
/// starts the drivers it needs in a scratch directory of its own, measures
/// its subject and its reference in the same run, and appends rows. A run
/// that does not end the way the subject's manual says throws
/// std::runtime_error naming it.
#pragma once

#include <string>
#include <vector>

#include "bench/process.h"
#include "bench/report.h"

namespace bench {

struct Context {
  std::string bindir;       ///< where the programs of this build are
  std::vector<Row> rows;    ///< figures in the order measured
  std::vector<Row> memory;  ///< peak resident sizes, printed last
  /// Path of a program of this build.
  std::string program(const std::string& name) const { return bindir + "/" + name; }
};

/// Runs s and throws unless it ended with status want.
RunResult run_expecting(const Spawn& s, int want);

/// Tool start to finish against a trivial program (and an attach alone);
/// the tools' peak resident sizes.
void measure_start(Context& ctx);
/// zeb_stat -a over 1, 2, 4, 8 and 16 cards: time in all and per port.
void measure_stat_all(Context& ctx);
/// zeb_trace draining 100000 records against a minimal I_STR client.
void measure_trace(Context& ctx);
/// zeb_loop's frames per second on unlimited lines against a minimal echo.
void measure_loop(Context& ctx);
/// zeb_loop's estimated line speed at 2048000 bit/s against the rate the
/// line model allows for its frame.
void measure_line_speed(Context& ctx);
/// 64 ports looping at 2048000 bit/s at once: delivered rate per port
/// against the clock; kavd's peak resident size busy and idle.
void measure_lines(Context& ctx);
/// Ports at full frame rate under a raw-record load: the slowest port at
/// 64 x 20 bytes against its clock, and kavd's processor time per frame
/// against a minimal batched echo server on the same transport.
void measure_card_rate(Context& ctx);

}  // namespace bench
