/*
 * Sets up two sides, each with its own processors and driver, then runs program pairs whose start
 * order follows the round's parity, as subject_side and reference_side do.
 */
#include "bench/sides.h"

namespace bench {

void start_sides(Sides& sides, const Placement& where,
                 const std::function<std::vector<std::string>(const std::string& dir)>& driver_argv) {
  sides[0].program = where.program;
  sides[1].program = where.program2;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    Side& side = sides[i];
    side.driver = std::make_unique<Background>(
        Spawn{driver_argv(side.dir.path()), "", "/dev/null", "/dev/null", i == 0 ? where.driver : where.driver2},
        side.dir / "kav");
  }
}

std::pair<RunResult, RunResult> run_pair(const Spawn& subject, const Spawn& reference, int round) {
  const bool subject_first = round % 2 == 0;
  const std::vector<RunResult> r =
      run_all(subject_first ? std::vector<Spawn>{subject, reference} : std::vector<Spawn>{reference, subject});
  // Results are read in start order, so odd rounds are swapped back: in round 3, r[0] is the
  // reference's and r[1] the subject's.
  return subject_first ? std::pair{r[0], r[1]} : std::pair{r[1], r[0]};
}

}  // namespace bench
