/// Interleaved rounds: a subject and its references each run once per
/// round, in an order drawn afresh for every round from a fixed seed (so
/// each takes every place and follows every other about equally often),
/// after warm-up rounds whose figures are dropped. Where the runs are long
/// enough for /proc/stat to tell (a tenth of a second and more), the other
/// work on the machine is read over each run, and a round over which it
/// changed sharply between its runs is run again, so that the programs of
/// a kept round were measured on the same machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct RoundPlan {
  int warmup = 1;   ///< rounds run first, figures dropped
  int rounds = 10;  ///< rounds kept
  unsigned seed = 20240611;
  /// Read the other work over each run and run a round again when it
  /// changed sharply; for runs of a tenth of a second or more.
  bool check_load = false;
  /// Rounds that may be run again in all; -1: a quarter of the kept rounds, and one.
  int again = -1;
  /// The drivers serving the runs: their processor time is the run's own,
  /// not other work.
  std::vector<pid_t> drivers = {};
};

struct RoundResults {
  /// values[k][r]: program k's figure in kept round r.
  std::vector<std::vector<double>> values;
  int repeated = 0;      ///< rounds run again for a change of load
  double others = -1;    ///< other work, busy processors, median over the kept runs; -1 unread
};

/// Runs `programs` programs round by round; measure(k) runs program k once
/// and returns its figure (it throws to end the measurement).
RoundResults run_rounds(std::size_t programs, const RoundPlan& plan, const std::function<double(std::size_t)>& measure);

/// For a note: "2 rounds run again for a change of load; other work 3.1 processors".
std::string describe(const RoundResults& r);

}  // namespace bench
