// zeb_stat -a over a growing number of cards. Linear growth is judged
// against the straight line fitted through all the points: each point's
// time over the line's value at its port count.
#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/rounds.h"

namespace bench {

namespace {

constexpr int WARMUP = 3;
constexpr int ROUNDS = 120;
constexpr int CARD_COUNTS[] = {1, 2, 4, 8, 16};

std::string card_list(int cards) {
  std::string s;
  for (int c = 0; c < cards; ++c) {
    if (c > 0) s += ',';
    s += std::to_string(4 * c);
  }
  return s;
}

/// Port lines in zeb_stat's multi-port report: " kav" at a line's start.
int port_lines(const std::string& out) {
  int n = 0;
  for (std::size_t at = out.find("\n kav"); at != std::string::npos; at = out.find("\n kav", at + 1)) ++n;
  return n;
}

}  // namespace

void measure_stat_all(Context& ctx) {
  // One simulator per card count, all up at once on one processor, the
  // tool and its reference on another, and the rounds interleaved, so that
  // a drift of the machine falls on every count alike.
  constexpr std::size_t COUNTS = std::size(CARD_COUNTS);
  const Placed placed;
  const Placement& where = placed.where();
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<Background>> sims;
  for (const int cards : CARD_COUNTS) {
    dirs.push_back(std::make_unique<ScratchDir>());
    const ScratchDir& dir = *dirs.back();
    sims.push_back(std::make_unique<Background>(
        Spawn{{ctx.program("kavd"), "--devdir", dir.path(), "--cards", card_list(cards)}, "", "/dev/null", "/dev/null",
              where.driver},
        dir / "kav"));
  }
  // Beside each run of the tool, its request sequence and report straight
  // on the socket (`request_client all`): program 2i is the tool on card
  // count i, 2i + 1 its reference, in an order drawn for every round.
  // Output to /dev/null in the timed runs (a file made for every run cost a
  // large share of the time on a busy machine); the reports are checked in
  // a run of each afterwards.
  const auto measure = [&](std::size_t k) {
    const ScratchDir& dir = *dirs[k / 2];
    if (k % 2 == 0)
      // The multi-port report ends with status 1 whatever it found.
      return run_expecting({{ctx.program("zeb_stat"), "-a"}, dir.path()}, 1).seconds;
    return run_expecting({{ctx.program("request_client"), "all"}, dir.path()}, 0).seconds;
  };
  // Runs of a few milliseconds: too short for the load to be read over each.
  const RoundResults res = run_rounds(2 * COUNTS, RoundPlan{WARMUP, ROUNDS}, measure);
  std::vector<std::vector<double>> t(COUNTS), ref(COUNTS);
  for (std::size_t i = 0; i < COUNTS; ++i) {
    t[i] = res.values[2 * i];
    ref[i] = res.values[2 * i + 1];
  }
  for (std::size_t i = 0; i < COUNTS; ++i) {
    const ScratchDir& dir = *dirs[i];
    run_expecting({{ctx.program("zeb_stat"), "-a"}, dir.path(), dir / "out"}, 1);
    run_expecting({{ctx.program("request_client"), "all"}, dir.path(), dir / "ref"}, 0);
  }
  std::vector<double> ports, times;
  for (std::size_t i = 0; i < COUNTS; ++i) {
    const int cards = CARD_COUNTS[i];
    const int lines = port_lines(read_file(*dirs[i] / "out"));
    if (lines != 4 * cards) throw std::runtime_error(fmt("zeb_stat -a showed %d ports of %d", lines, 4 * cards));
    ports.push_back(4.0 * cards);
    times.push_back(median(t[i]));
  }
  for (std::size_t i = 0; i < COUNTS; ++i) {
    const int cards = CARD_COUNTS[i];
    if (port_lines(read_file(*dirs[i] / "ref")) != 4 * cards)
      throw std::runtime_error("request_client all missed ports");
    const double r = median(ref[i]);
    const Spread ratio = ratio_spread(t[i], ref[i]);  // round by round
    const long tc = system_calls({{ctx.program("zeb_stat"), "-a"}, dirs[i]->path()});
    const long rc = system_calls({{ctx.program("request_client"), "all"}, dirs[i]->path()});
    ctx.rows.push_back({"2 zeb_stat -a", fmt("`zeb_stat -a`, %d cards", cards), fmt("%.3f ms", times[i] * 1e3),
                        "the same requests and report on the socket (`request_client all`)", fmt("%.3f ms", r * 1e3),
                        ratio.median, "<= 1.10",
                        ratio_note(ratio, t[i].size(), times[i] / r) + "; " + where.describe() +
                            (tc < 0 || rc < 0 ? std::string() : fmt("; system calls in all: %ld against %ld", tc, rc))});
  }
  // Least squares: time = fixed + per_port * ports.
  const double n = static_cast<double>(ports.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    sx += ports[i];
    sy += times[i];
    sxx += ports[i] * ports[i];
    sxy += ports[i] * times[i];
  }
  const double per_port = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double fixed = (sy - per_port * sx) / n;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const double line = fixed + per_port * ports[i];
    ctx.rows.push_back({"2 zeb_stat -a", fmt("`zeb_stat -a`, %d cards (%d ports)", CARD_COUNTS[i], int(ports[i])),
                        fmt("%.3f ms", times[i] * 1e3), "straight line through all points",
                        fmt("%.3f ms", line * 1e3), times[i] / line, "0.90..1.10",
                        fmt("%.1f us per port in all; line: %.3f ms + %.1f us per port", times[i] / ports[i] * 1e6,
                            fixed * 1e3, per_port * 1e6)});
  }
}

}  // namespace bench
