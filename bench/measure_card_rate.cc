// The card at full frame rate: raw_load keeps ports looping inside
// themselves at 2048000 bit/s, as full as the card's flow control lets
// it, with raw records a batch at a time from a few threads. The slowest
// port's delivered rate is measured against its clock, and kavd's
// processor time per frame against that of echo_server, the least a
// driver on the same transport can do for the same load, in the same run.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/measure.h"

namespace bench {

namespace {

constexpr double RATE = 2048000;
constexpr const char* SECONDS = "3";

struct Load {
  double slowest = 0;  ///< the slowest port's delivered rate over the clock
  long frames = 0;     ///< frames that came back in the window, all ports
  double cpu = 0;      ///< the driver's processor time over the run
  double wall = 0;     ///< the run's wall time
  double per_frame_us() const { return frames > 0 ? cpu * 1e6 / static_cast<double>(frames) : 0; }
};

/// The processors this run may use (taskset, cpusets), which kavd's
/// default number of threads follows too.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string card_list(int ports) {
  std::string cards;
  for (int c = 0; c < ports; c += 4) cards += (cards.empty() ? "" : ",") + std::to_string(c);
  return cards;
}

Load run_load(Context& ctx, const ScratchDir& dir, pid_t driver, int ports, int length) {
  const unsigned threads = std::clamp(usable_processors() / 2, 1u, 4u);
  Spawn s{{ctx.program("raw_load"), dir.path(), SECONDS, std::to_string(length), fmt("%.0f", RATE),
           std::to_string(threads)},
          "", dir / "load", dir / "load.err"};
  for (int u = 0; u < ports; ++u) s.argv.push_back(std::to_string(u));
  const double cpu_before = cpu_seconds(driver);
  const RunResult r = run_expecting(s, 0);
  Load load;
  load.cpu = cpu_seconds(driver) - cpu_before;
  load.wall = r.seconds;
  std::istringstream in(read_file(dir / "load"));
  std::string port;
  long frames = 0;
  double span = 0;
  long long bits = 0;
  std::vector<double> ratios;
  while (in >> port >> frames >> span >> bits) {
    ratios.push_back(static_cast<double>(frames) * static_cast<double>(bits) / span / RATE);
    load.frames += frames;
  }
  if (static_cast<int>(ratios.size()) != ports) throw std::runtime_error(fmt("raw_load reported %zu ports", ratios.size()));
  load.slowest = *std::min_element(ratios.begin(), ratios.end());
  return load;
}

Load on_card(Context& ctx, int ports, int length) {
  ScratchDir dir;
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--cards", card_list(ports)}}, dir / "kav");
  return run_load(ctx, dir, kavd.pid(), ports, length);
}

Load on_echo(Context& ctx, int ports, int length) {
  ScratchDir dir;
  Spawn s{{ctx.program("echo_server"), dir.path()}};
  for (int u = 0; u < ports; ++u) s.argv.push_back(std::to_string(u));
  Background echo(s, dir / "kav0");
  return run_load(ctx, dir, echo.pid(), ports, length);
}

void per_frame_row(Context& ctx, int ports, int length, const char* goal) {
  const Load card = on_card(ctx, ports, length);
  const Load echo = on_echo(ctx, ports, length);
  ctx.rows.push_back({"7 card frame rate",
                      fmt("kavd processor time per frame, %d port%s x %d-byte frames looped at 2048000 bit/s", ports,
                          ports == 1 ? "" : "s", length),
                      fmt("%.2f us", card.per_frame_us()), "echo_server, same load", fmt("%.2f us", echo.per_frame_us()),
                      card.per_frame_us() / echo.per_frame_us(), goal,
                      fmt("kavd %.2f cores, slowest port %.4f of its clock; echo_server %.2f cores", card.cpu / card.wall,
                          card.slowest, echo.cpu / echo.wall)});
}

}  // namespace

void measure_card_rate(Context& ctx) {
  const unsigned cpus = usable_processors();
  // kavd's default: a thread per processor, at most 8, at most one a card.
  const unsigned kavd_threads = std::min({cpus, 8u, 16u});
  const Load full = on_card(ctx, 64, 20);
  // The goal holds where the machine has the processors for it; with
  // fewer the figure is reported as it came.
  ctx.rows.push_back({"7 card frame rate", "64 ports x 20-byte frames looped at 2048000 bit/s: slowest port",
                      fmt("%.0f bit/s", full.slowest * RATE), "the clock", "2048000 bit/s", full.slowest,
                      cpus >= 8 ? ">= 0.99" : "",
                      fmt("kavd %.2f cores (%u threads) over %s s, %u processors", full.cpu / full.wall, kavd_threads,
                          SECONDS, cpus)});
  per_frame_row(ctx, 64, 100, "<= 1.50");
  per_frame_row(ctx, 1, 20, "<= 2.00");
}

}  // namespace bench
