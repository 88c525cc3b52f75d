#include "bench/rounds.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "bench/placement.h"
#include "bench/process.h"
#include "bench/report.h"

namespace bench {

namespace {

/// Processor time of the drivers so far.
double drivers_seconds(const std::vector<pid_t>& drivers) {
  double s = 0;
  for (const pid_t d : drivers) s += cpu_seconds(d);
  return s;
}

/// One run of a program, and the busy processors of other work over it.
struct Timed {
  double value = 0;
  double others = 0;
};

Timed run_once(const RoundPlan& plan, std::size_t k, const std::function<double(std::size_t)>& measure) {
  if (!plan.check_load) return {measure(k), 0};
  using Clock = std::chrono::steady_clock;
  const double busy0 = machine_busy_seconds(), own0 = own_seconds(), drv0 = drivers_seconds(plan.drivers);
  const Clock::time_point t0 = Clock::now();
  Timed t{measure(k), 0};
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double busy = machine_busy_seconds() - busy0;
  const double own = own_seconds() - own0 + drivers_seconds(plan.drivers) - drv0;
  t.others = wall > 0 ? std::max(0.0, (busy - own) / wall) : 0;  // ticks against exact times
  return t;
}

}  // namespace

RoundResults run_rounds(std::size_t programs, const RoundPlan& plan, const std::function<double(std::size_t)>& measure) {
  RoundResults res;
  res.values.resize(programs);
  // A sharp change: a third of the processors the run may use, at least one.
  const double sharp = std::max(1.0, static_cast<double>(allowed_processors().size()) / 3.0);
  // Runs again at most twice for a round and a quarter of the rounds in
  // all, so that a machine whose load never settles still ends the
  // measurement in its time.
  constexpr int AGAIN_PER_ROUND = 2;
  const int again_in_all = plan.again >= 0 ? plan.again : plan.rounds / 4 + 1;
  std::vector<std::size_t> order(programs);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937 draw(plan.seed);
  std::vector<double> others;
  for (int round = 0; round < plan.warmup + plan.rounds; ++round) {
    std::vector<Timed> runs(programs);
    for (int attempt = 0;; ++attempt) {
      std::shuffle(order.begin(), order.end(), draw);
      for (const std::size_t k : order) runs[k] = run_once(plan, k, measure);
      if (!plan.check_load || round < plan.warmup) break;
      const auto [lo, hi] =
          std::minmax_element(runs.begin(), runs.end(), [](const Timed& a, const Timed& b) { return a.others < b.others; });
      if (hi->others - lo->others <= sharp || attempt == AGAIN_PER_ROUND || res.repeated == again_in_all) break;
      ++res.repeated;
    }
    if (round < plan.warmup) continue;
    for (std::size_t k = 0; k < programs; ++k) {
      res.values[k].push_back(runs[k].value);
      others.push_back(runs[k].others);
    }
  }
  if (plan.check_load) res.others = median(others);
  return res;
}

std::string describe(const RoundResults& r) {
  std::string s = fmt("%d round%s run again for a change of load", r.repeated, r.repeated == 1 ? "" : "s");
  if (r.others >= 0) s += fmt("; other work %.1f processors", r.others);
  return s;
}

}  // namespace bench
