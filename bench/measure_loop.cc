// The loop test's frame rate on lines that carry frames in no time: what is
// left is the cost of the tool, the stream layer and the simulator. zeb_loop
// reports its rate as an estimated line speed over the many-frame phase; the
// references time the same span, first write to last frame back. The
// reference is loop_client, zeb_loop's algorithm straight on the socket
// (its quiet-line check and first frame, then the many-frame phase). The
// host's own speed shifts within seconds, by more than the margin of the
// goal, so the tool and loop_client run side by side, each on a processor
// of its own with a kavd of its own on another, and swap sides every round:
// both meet the same machine. echo_client (a plain poll, read and write
// loop over the stream layer) runs alone after each pair and is shown
// beside them.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/loop_report.h"
#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/sides.h"

namespace bench {

namespace {

// Each run of zeb_loop, and of loop_client, waits two seconds for a quiet
// line before its frames; side by side, a round costs that once, and the
// frames.
constexpr int FRAMES = 30000;
constexpr int WARMUP = 1;
constexpr int ROUNDS = 20;  // even: each program on each side equally often
constexpr int COUNTED = 10000;  // frames of the runs under strace
constexpr int LENGTHS[] = {20, 100, 1600};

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

// zeb_loop's frames per second, from its report in `out`.
double loop_rate(const std::string& out_path, int length) {
  const std::string out = read_file(out_path);
  const auto f = read_loop_report(out);
  if (!f || f->received != FRAMES) throw std::runtime_error("zeb_loop did not get every frame back: " + out);
  return frames_per_second(f->speed, length);
}

double median_of(const std::vector<long>& v) { return median(std::vector<double>(v.begin(), v.end())); }

// System calls per frame of a whole run (its start and end included).
std::string per_frame(long calls) { return calls < 0 ? "-" : fmt("%.2f", static_cast<double>(calls) / COUNTED); }

}  // namespace

void measure_loop(Context& ctx) {
  const Placed placed;
  const Placement& where = placed.where();
  Sides sides;
  start_sides(sides, where, [&](const std::string& dir) -> std::vector<std::string> {
    return {ctx.program("kavd"), "--devdir", dir, "--unlimited"};
  });
  for (const Side& side : sides) run_expecting({{ctx.program("zeb_init"), "kav0", "loopback=yes"}, side.dir.path()}, 0);
  for (const int length : LENGTHS) {
    std::vector<double> tool, client, echo;
    std::vector<long> tool_preempted, client_preempted;
    for (int round = 0; round < WARMUP + ROUNDS; ++round) {
      const Side& t = subject_side(sides, round);
      const Side& c = reference_side(sides, round);
      const Spawn ts{loop_args(ctx, length, FRAMES), t.dir.path(), t.dir / "loop", "/dev/null", t.program};
      const Spawn cs{client_args(ctx, length, FRAMES), c.dir.path(), c.dir / "client", "/dev/null", c.program};
      const auto [tr, cr] = run_pair(ts, cs, round);
      if (tr.status != 0 || cr.status != 0)
        throw std::runtime_error(fmt("zeb_loop ended with %d, loop_client with %d", tr.status, cr.status));
      const double tool_rate = loop_rate(t.dir / "loop", length);
      const double client_rate_now = client_rate(read_file(c.dir / "client"), "loop_client");
      const Side& alone = sides[0];
      run_expecting({echo_args(ctx, length), alone.dir.path(), alone.dir / "echo", "/dev/null", alone.program}, 0);
      const double echo_rate = client_rate(read_file(alone.dir / "echo"), "echo_client");
      if (round < WARMUP) continue;
      tool.push_back(tool_rate);
      client.push_back(client_rate_now);
      echo.push_back(echo_rate);
      tool_preempted.push_back(tr.involuntary);
      client_preempted.push_back(cr.involuntary);
    }
    const double t = median(tool), c = median(client), e = median(echo);
    const Spread ratio = ratio_spread(tool, client);  // round by round
    const Side& counted = sides[0];
    const long tool_calls = system_calls({loop_args(ctx, length, COUNTED), counted.dir.path()});
    const long client_calls = system_calls({client_args(ctx, length, COUNTED), counted.dir.path()});
    ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop -t 1 -c %d -l %d`, unlimited lines", FRAMES, length),
                        fmt("%.0f frames/s", t), "zeb_loop's algorithm on the socket (`loop_client`)",
                        fmt("%.0f frames/s", c), ratio.median, ">= 0.90",
                        fmt("%d-byte frames; runs side by side; ", length) + ratio_note(ratio, tool.size(), t / c) +
                            fmt("; %s; preempted %.0f / %.0f times a run; echo over the stream layer "
                                "(`echo_client`, alone): %.0f frames/s, %.2fx",
                                where.describe_pairs().c_str(), median_of(tool_preempted),
                                median_of(client_preempted), e, t / e)});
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
  const Side& side = sides[0];
  const double peak_kib =
      static_cast<double>(peak_rss_kib({loop_args(ctx, 1600, FRAMES), side.dir.path(), side.dir / "loop"}));
  ctx.memory.push_back({"6 memory", "`zeb_loop` peak RSS", fmt("%.2f MiB", peak_kib / 1024.0),
                        "the 4 MiB goal", "4.00 MiB", peak_kib / 1024.0 / 4.0, "<= 1.00",
                        fmt("a run of %d frames of 1600 bytes", FRAMES)});
}

}  // namespace bench
