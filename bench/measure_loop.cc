// The loop test's frame rate on lines that carry frames in no time: what is
// left is the cost of the tool, the stream layer and the simulator. zeb_loop
// reports its rate as an estimated line speed over the many-frame phase; the
// references time the same span, first write to last frame back. The
// reference is loop_client, zeb_loop's algorithm straight on the socket
// (its quiet-line check and first frame, then the many-frame phase);
// echo_client (a plain poll, read and write loop over the stream
// layer) is shown beside it. Rounds interleave the three programs, each on
// the same processor, kavd on another.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "bench/loop_report.h"
#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/rounds.h"

namespace bench {

namespace {

// Each run of zeb_loop, and of loop_client, waits two seconds for a quiet
// line before its frames, so a round costs that twice and the three
// programs' frames.
constexpr int FRAMES = 30000;
constexpr int WARMUP = 1;
constexpr int ROUNDS = 21;
constexpr int COUNTED = 10000;  // frames of the runs under strace
constexpr int LENGTHS[] = {20, 100, 1600};
enum : std::size_t { TOOL, CLIENT, ECHO };

// A reference's "frames seconds ..." line: frames per second.
double client_rate(const std::string& out, const char* who) {
  long received = 0;
  double seconds = 0;
  const std::size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
  const std::string line = last == std::string::npos ? out : out.substr(last + 1);
  if (std::sscanf(line.c_str(), "%ld %lf", &received, &seconds) != 2 || seconds <= 0 || received != FRAMES)
    throw std::runtime_error(std::string(who) + " gave no figures: " + line);
  return static_cast<double>(received) / seconds;
}

std::vector<std::string> echo_args(Context& ctx, int length) {
  return {ctx.program("echo_client"), "/dev/kav0", std::to_string(FRAMES), std::to_string(length)};
}

std::vector<std::string> client_args(Context& ctx, int length, int frames) {
  return {ctx.program("loop_client"), "kav0", std::to_string(frames), std::to_string(length)};
}

std::vector<std::string> loop_args(Context& ctx, int length, int frames) {
  return {ctx.program("zeb_loop"), "-t", "1", "-c", std::to_string(frames), "-l", std::to_string(length), "kav0"};
}

// A run of zeb_loop and its frames per second.
std::pair<RunResult, double> loop_rate(Context& ctx, const ScratchDir& dir, int length) {
  const RunResult r = run_expecting({loop_args(ctx, length, FRAMES), dir.path(), dir / "loop"}, 0);
  const std::string out = read_file(dir / "loop");
  const auto f = read_loop_report(out);
  if (!f || f->received != FRAMES) throw std::runtime_error("zeb_loop did not get every frame back: " + out);
  return {r, frames_per_second(f->speed, length)};
}

double median_of(const std::vector<long>& v) { return median(std::vector<double>(v.begin(), v.end())); }

// System calls per frame of a whole run (its start and end included).
std::string per_frame(long calls) { return calls < 0 ? "-" : fmt("%.2f", static_cast<double>(calls) / COUNTED); }

}  // namespace

void measure_loop(Context& ctx) {
  ScratchDir dir;
  const Placed placed;
  const Placement& where = placed.where();
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--unlimited"}, "", "/dev/null", "/dev/null", where.driver},
                  dir / "kav");
  run_expecting({{ctx.program("zeb_init"), "kav0", "loopback=yes"}, dir.path()}, 0);
  for (const int length : LENGTHS) {
    std::vector<std::vector<long>> preempted(3);
    const auto measure = [&](std::size_t k) {
      RunResult r;
      double rate = 0;
      switch (k) {
        case TOOL:
          std::tie(r, rate) = loop_rate(ctx, dir, length);
          break;
        case CLIENT:
          r = run_expecting({client_args(ctx, length, FRAMES), dir.path(), dir / "client"}, 0);
          rate = client_rate(read_file(dir / "client"), "loop_client");
          break;
        default:
          r = run_expecting({echo_args(ctx, length), dir.path(), dir / "echo"}, 0);
          rate = client_rate(read_file(dir / "echo"), "echo_client");
          break;
      }
      preempted[k].push_back(r.involuntary);
      return rate;
    };
    RoundPlan plan{WARMUP, ROUNDS};
    plan.check_load = true;
    plan.drivers = {kavd.pid()};
    const RoundResults res = run_rounds(3, plan, measure);
    const std::vector<double>& tool = res.values[TOOL];
    const std::vector<double>& client = res.values[CLIENT];
    const double t = median(tool), c = median(client), e = median(res.values[ECHO]);
    const Spread ratio = ratio_spread(tool, client);  // round by round
    const long tool_calls = system_calls({loop_args(ctx, length, COUNTED), dir.path()});
    const long client_calls = system_calls({client_args(ctx, length, COUNTED), dir.path()});
    ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop -t 1 -c %d -l %d`, unlimited lines", FRAMES, length),
                        fmt("%.0f frames/s", t), "zeb_loop's algorithm on the socket (`loop_client`)",
                        fmt("%.0f frames/s", c), ratio.median, ">= 0.90",
                        fmt("%d-byte frames; ", length) + ratio_note(ratio, tool.size(), t / c) + "; " + describe(res) +
                            fmt("; %s; preempted %.0f / %.0f times a run; echo over the stream layer "
                                "(`echo_client`): %.0f frames/s, %.2fx",
                                where.describe().c_str(), median_of(preempted[TOOL]), median_of(preempted[CLIENT]), e,
                                t / e)});
    if (tool_calls >= 0 && client_calls >= 0) {
      const double tc = static_cast<double>(tool_calls) / COUNTED;
      ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop`, %d-byte frames: system calls per frame", length),
                          per_frame(tool_calls), "`loop_client`", per_frame(client_calls), tc / 5.5, "<= 1.00",
                          fmt("a whole run of %d frames under strace -c, over the frames; the ratio is against the "
                              "5.5 bound",
                              COUNTED)});
    }
  }
  // The largest frames need the most buffer: their run shows the peak.
  const double peak_kib = static_cast<double>(peak_rss_kib({loop_args(ctx, 1600, FRAMES), dir.path(), dir / "loop"}));
  ctx.memory.push_back({"6 memory", "`zeb_loop` peak RSS", fmt("%.2f MiB", peak_kib / 1024.0),
                        "the 4 MiB goal", "4.00 MiB", peak_kib / 1024.0 / 4.0, "<= 1.00",
                        fmt("a run of %d frames of 1600 bytes", FRAMES)});
}

}  // namespace bench
