/// A subject and its reference measured side by side: both run at the same
/// time, each on a processor of its own against a driver of its own on
/// another, and they swap sides every round. The host's speed shifts within
/// seconds; side by side, both meet the same machine, and the swap gives
/// each program each pair of processors equally often.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/placement.h"
#include "bench/process.h"

namespace bench {

/// One side: its driver and the processors of the program it serves.
struct Side {
  ScratchDir dir;                      ///< the driver's device nodes, the runs' outputs
  std::vector<int> program;            ///< where the program it serves runs
  std::unique_ptr<Background> driver;  ///< serves `dir / "kav"`
};

using Sides = std::array<Side, 2>;

/// Starts each side's driver, `driver_argv(dir)`, on the placement's driver
/// processors (the second side on the second pair), and gives each side its
/// program processors.
void start_sides(Sides& sides, const Placement& where,
                 const std::function<std::vector<std::string>(const std::string& dir)>& driver_argv);

/// The side the subject runs on in a round, and the reference's.
inline const Side& subject_side(const Sides& sides, int round) { return sides[static_cast<std::size_t>(round % 2)]; }
inline const Side& reference_side(const Sides& sides, int round) {
  return sides[static_cast<std::size_t>(1 - round % 2)];
}

/// Runs the subject and the reference at once (the one on the first side
/// started first in each round): their results, the subject's first.
std::pair<RunResult, RunResult> run_pair(const Spawn& subject, const Spawn& reference, int round);

}  // namespace bench
