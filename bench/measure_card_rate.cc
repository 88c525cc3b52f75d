// The card at full frame rate: raw_load keeps ports looping inside
// themselves at 2048000 bit/s with raw records a batch at a time from a
// few threads. The slowest port's delivered rate under a flood (every
// socket kept full) is measured against its clock. kavd's processor time
// per frame is measured against that of echo_server, the least a driver
// on the same transport can do, under the same paced load in the same run:
// each port offered its line's frame rate and 1 % more, so that kavd's
// flow control sets its rate and echo_server, which has no line, carries
// about as many frames.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/measure.h"
#include "bench/placement.h"

namespace bench {

namespace {

constexpr double RATE = 2048000;
// The processor time is read in clock ticks: a port or two costs little,
// so its window is longer.
constexpr const char* SECONDS_MANY_PORTS = "3";
constexpr const char* SECONDS_ONE_PORT = "10";

enum class Offer { flood, paced };

struct Load {
  double slowest = 0;  ///< the slowest port's delivered rate over the clock
  long frames = 0;     ///< frames that came back in the window, all ports
  double cpu = 0;      ///< the driver's processor time in the window
  double window = 0;   ///< the window's wall time
  double per_frame_us() const { return frames > 0 ? cpu * 1e6 / static_cast<double>(frames) : 0; }
  double frames_per_second() const { return window > 0 ? static_cast<double>(frames) / window : 0; }
  double cores() const { return window > 0 ? cpu / window : 0; }
};

/// The processors this run may use (taskset, cpusets), which kavd's
/// default number of threads follows too.
unsigned usable_processors() {
  const auto n = static_cast<unsigned>(allowed_processors().size());
  return n > 0 ? n : std::max(1u, std::thread::hardware_concurrency());
}

std::string card_list(int ports) {
  std::string cards;
  for (int c = 0; c < ports; c += 4) {
    if (!cards.empty()) cards += ',';
    cards += std::to_string(c);
  }
  return cards;
}

const char* window_of(int ports) { return ports == 1 ? SECONDS_ONE_PORT : SECONDS_MANY_PORTS; }

Load run_load(Context& ctx, const ScratchDir& dir, pid_t driver, int ports, int length, Offer offer) {
  const unsigned threads = std::clamp(usable_processors() / 2, 1u, 4u);
  Spawn s{{ctx.program("raw_load")}, "", dir / "load", dir / "load.err"};
  if (offer == Offer::paced) s.argv.emplace_back("-p");
  for (const std::string& a : {std::string("-c"), std::to_string(driver), dir.path(), std::string(window_of(ports)),
                               std::to_string(length), fmt("%.0f", RATE), std::to_string(threads)})
    s.argv.push_back(a);
  for (int u = 0; u < ports; ++u) s.argv.push_back(std::to_string(u));
  run_expecting(s, 0);
  Load load;
  std::istringstream in(read_file(dir / "load"));
  std::string word;
  if (!(in >> word >> load.cpu) || word != "cpu") throw std::runtime_error("raw_load reported no processor time");
  long frames = 0;
  long taken = 0;
  long long bits = 0;
  std::vector<double> ratios;
  while (in >> word >> frames >> load.window >> bits >> taken) {
    ratios.push_back(static_cast<double>(frames) * static_cast<double>(bits) / load.window / RATE);
    load.frames += frames;
  }
  if (static_cast<int>(ratios.size()) != ports) throw std::runtime_error(fmt("raw_load reported %zu ports", ratios.size()));
  load.slowest = *std::min_element(ratios.begin(), ratios.end());
  return load;
}

Load on_card(Context& ctx, int ports, int length, Offer offer) {
  ScratchDir dir;
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--cards", card_list(ports)}}, dir / "kav");
  return run_load(ctx, dir, kavd.pid(), ports, length, offer);
}

Load on_echo(Context& ctx, int ports, int length, Offer offer) {
  ScratchDir dir;
  Spawn s{{ctx.program("echo_server"), dir.path()}};
  for (int u = 0; u < ports; ++u) s.argv.push_back(std::to_string(u));
  Background echo(s, dir / "kav0");
  return run_load(ctx, dir, echo.pid(), ports, length, offer);
}

void per_frame_row(Context& ctx, int ports, int length, const char* goal) {
  const Load card = on_card(ctx, ports, length, Offer::paced);
  const Load echo = on_echo(ctx, ports, length, Offer::paced);
  const Load echo_flood = on_echo(ctx, ports, length, Offer::flood);
  ctx.rows.push_back(
      {"7 card frame rate",
       fmt("kavd processor time per frame, %d port%s x %d-byte frames looped at 2048000 bit/s", ports,
           ports == 1 ? "" : "s", length),
       fmt("%.2f us", card.per_frame_us()), "echo_server, same paced load", fmt("%.2f us", echo.per_frame_us()),
       echo.per_frame_us() > 0 ? card.per_frame_us() / echo.per_frame_us() : 0, goal,
       fmt("load paced at the line's frame rate + 1 %% over %s s; kavd %.0f frames/s, %.2f cores, slowest port "
           "%.4f of its clock; echo_server %.0f frames/s, %.2f cores; echo_server under a flood: %.2f us, %.0f "
           "frames/s",
           window_of(ports), card.frames_per_second(), card.cores(), card.slowest, echo.frames_per_second(),
           echo.cores(), echo_flood.per_frame_us(), echo_flood.frames_per_second())});
}

}  // namespace

void measure_card_rate(Context& ctx) {
  const unsigned cpus = usable_processors();
  // kavd's default: a thread per processor, at most 8, at most one a card.
  const unsigned kavd_threads = std::min({cpus, 8u, 16u});
  // The flood keeps every port's transmit queue full with no pause: what
  // the card carries then is what it can. The paced load is given too.
  const Load full = on_card(ctx, 64, 20, Offer::flood);
  const Load paced = on_card(ctx, 64, 20, Offer::paced);
  // The goal holds where the machine has the processors for it; with
  // fewer the figure is reported as it came.
  ctx.rows.push_back({"7 card frame rate", "64 ports x 20-byte frames looped at 2048000 bit/s: slowest port",
                      fmt("%.0f bit/s", full.slowest * RATE), "the clock", "2048000 bit/s", full.slowest,
                      cpus >= 8 ? ">= 0.99" : "",
                      fmt("flood load (every socket kept full); kavd %.2f cores (%u threads) over %s s, %.0f frames/s, "
                          "%u processors; under the paced load: slowest port %.4f, %.0f frames/s, %.2f cores",
                          full.cores(), kavd_threads, SECONDS_MANY_PORTS, full.frames_per_second(), cpus, paced.slowest,
                          paced.frames_per_second(), paced.cores())});
  per_frame_row(ctx, 64, 100, "<= 1.50");
  per_frame_row(ctx, 1, 20, "<= 2.00");
}

}  // namespace bench
