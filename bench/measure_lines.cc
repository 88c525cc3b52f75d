// Timing under load: 16 cards, every port looping inside itself at
// 2048000 bit/s and kept busy at once by line_load. Each port's delivered
// rate is its frames' bits on the line per second, against the clock rate.
#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "bench/measure.h"

namespace bench {

namespace {

constexpr int CARDS = 16;
constexpr int PORTS = 4 * CARDS;
constexpr double RATE = 2048000;
constexpr const char* SECONDS = "2";
constexpr int LENGTHS[] = {1600, 100};
// The load comes from one line_load process for all ports, then from four
// at once (16 ports each), which shows whether the load or kavd sets the pace.
constexpr int LOADER_COUNTS[] = {1, 4};

struct Load {
  std::vector<double> ratios;  ///< per port, delivered over the clock, sorted
  double kavd_share = 0;       ///< kavd's CPU time over the run's wall time
};

Load run_load(Context& ctx, const ScratchDir& dir, const Background& kavd, int length, int loaders) {
  std::vector<Spawn> spawns;
  for (int l = 0; l < loaders; ++l) {
    spawns.push_back({{ctx.program("line_load"), SECONDS, std::to_string(length)}, dir.path(), dir / fmt("load%d", l),
                      dir / fmt("err%d", l)});
    for (int u = l; u < PORTS; u += loaders) spawns.back().argv.push_back("/dev/kav" + std::to_string(u));
  }
  const double cpu_before = cpu_seconds(kavd.pid());
  double wall = 0;
  for (const RunResult& r : run_all(spawns)) {
    if (r.status != 0) throw std::runtime_error(fmt("line_load ended with status %d", r.status));
    wall = std::max(wall, r.seconds);
  }
  Load load;
  load.kavd_share = (cpu_seconds(kavd.pid()) - cpu_before) / wall;
  std::string reports;
  for (int l = 0; l < loaders; ++l) reports += read_file(dir / fmt("load%d", l));
  std::istringstream in(reports);
  std::string dev;
  long frames = 0;
  double span = 0;
  long long bits = 0;
  while (in >> dev >> frames >> span >> bits)
    load.ratios.push_back(static_cast<double>(frames) * static_cast<double>(bits) / span / RATE);
  if (load.ratios.size() != PORTS) throw std::runtime_error(fmt("line_load reported %zu ports", load.ratios.size()));
  std::sort(load.ratios.begin(), load.ratios.end());
  return load;
}

}  // namespace

void measure_lines(Context& ctx) {
  ScratchDir dir;
  std::string cards;
  for (int c = 0; c < CARDS; ++c) {
    if (c > 0) cards += ',';
    cards += std::to_string(4 * c);
  }
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--cards", cards}}, dir / "kav");
  for (int u = 0; u < PORTS; ++u)
    run_expecting({{ctx.program("zeb_init"), "kav" + std::to_string(u), "2048000", "loopback=yes"}, dir.path()}, 0);
  const long idle_kib = kavd.peak_kib();

  for (const int length : LENGTHS) {
    for (const int loaders : LOADER_COUNTS) {
      const Load load = run_load(ctx, dir, kavd, length, loaders);
      const double med = median(load.ratios);
      ctx.rows.push_back(
          {"5 kavd timing",
           fmt("64 ports at 2048000 bit/s, %d-byte frames, %d load process%s: delivered per port (median)", length,
               loaders, loaders == 1 ? "" : "es"),
           fmt("%.0f bit/s", med * RATE), "the clock", "2048000 bit/s", med, "0.98..1.02",
           fmt("slowest port %.4f, fastest %.4f, over %s s; kavd busy %.0f%% of one processor",
               load.ratios.front(), load.ratios.back(), SECONDS, 100 * load.kavd_share)});
    }
  }
  const long busy_kib = kavd.peak_kib();
  ctx.memory.push_back({"6 memory", "`kavd` peak RSS, 64 ports busy", fmt("%.2f MiB", busy_kib / 1024.0),
                        "`kavd`, same 16 cards idle", fmt("%.2f MiB", idle_kib / 1024.0),
                        static_cast<double>(busy_kib) / static_cast<double>(idle_kib), "",
                        "peak resident size (VmHWM)"});
}

}  // namespace bench
