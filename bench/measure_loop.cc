// The loop test's frame rate on lines that carry frames in no time: what is
// left is the cost of the tool, the stream layer and the simulator. zeb_loop
// reports its rate as an estimated line speed over the many-frame phase; the
// echo client times the same span, first write to last frame back.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/loop_report.h"
#include "bench/measure.h"

namespace bench {

namespace {

constexpr int FRAMES = 20000;
constexpr int ROUNDS = 3;
constexpr int LENGTHS[] = {100, 1600};

double echo_rate(Context& ctx, const ScratchDir& dir, int length) {
  run_expecting({{ctx.program("zeb_init"), "kav0", "loopback=yes"}, dir.path()}, 0);
  run_expecting({{ctx.program("echo_client"), "/dev/kav0", std::to_string(FRAMES), std::to_string(length)},
                 dir.path(), dir / "echo"},
                0);
  long received = 0;
  double seconds = 0;
  if (std::sscanf(read_file(dir / "echo").c_str(), "%ld %lf", &received, &seconds) != 2 || seconds <= 0)
    throw std::runtime_error("echo_client gave no figures");
  return static_cast<double>(received) / seconds;
}

std::vector<std::string> loop_args(Context& ctx, int length) {
  return {ctx.program("zeb_loop"), "-t", "1", "-c", std::to_string(FRAMES), "-l", std::to_string(length), "kav0"};
}

double loop_rate(Context& ctx, const ScratchDir& dir, int length) {
  run_expecting({loop_args(ctx, length), dir.path(), dir / "loop"}, 0);
  const std::string out = read_file(dir / "loop");
  const auto f = read_loop_report(out);
  if (!f || f->received != FRAMES) throw std::runtime_error("zeb_loop did not get every frame back: " + out);
  return frames_per_second(f->speed, length);
}

}  // namespace

void measure_loop(Context& ctx) {
  ScratchDir dir;
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--unlimited"}}, dir / "kav");
  for (const int length : LENGTHS) {
    std::vector<double> tool, echo;
    for (int round = 0; round < ROUNDS; ++round) {
      echo.push_back(echo_rate(ctx, dir, length));
      tool.push_back(loop_rate(ctx, dir, length));
    }
    const double t = median(tool), e = median(echo);
    ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop -t 1 -c %d -l %d`, unlimited lines", FRAMES, length),
                        fmt("%.0f frames/s", t), "minimal echo (`echo_client`)", fmt("%.0f frames/s", e), t / e,
                        ">= 0.50", fmt("%d-byte frames", length)});
  }
  // The largest frames need the most buffer: their run shows the peak.
  const long peak_kib = peak_rss_kib({loop_args(ctx, 1600), dir.path(), dir / "loop"});
  ctx.memory.push_back({"6 memory", "`zeb_loop` peak RSS", fmt("%.2f MiB", peak_kib / 1024.0),
                        "the 4 MiB goal", "4.00 MiB", peak_kib / 1024.0 / 4.0, "<= 1.00",
                        fmt("a run of %d frames of 1600 bytes", FRAMES)});
}

}  // namespace bench
