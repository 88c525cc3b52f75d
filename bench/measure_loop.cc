// The loop test's frame rate on lines that carry frames in no time: what is
// left is the cost of the tool, the stream layer and the simulator. zeb_loop
// reports its rate as an estimated line speed over the many-frame phase; the
// references time the same span, first write to last frame back. The
// reference is loop_client, zeb_loop's many-frame algorithm straight on the
// socket; echo_client (a plain poll, read and write loop over the stream
// layer) is shown beside it. Rounds interleave the three programs.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bench/loop_report.h"
#include "bench/measure.h"

namespace bench {

namespace {

constexpr int FRAMES = 50000;
constexpr int ROUNDS = 9;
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

std::vector<std::string> client_args(Context& ctx, int length) {
  return {ctx.program("loop_client"), "kav0", std::to_string(FRAMES), std::to_string(length)};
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

// System calls per frame of a whole run (its start and end included).
std::string per_frame(long calls) { return calls < 0 ? "-" : fmt("%.2f", static_cast<double>(calls) / FRAMES); }

}  // namespace

void measure_loop(Context& ctx) {
  ScratchDir dir;
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path(), "--unlimited"}}, dir / "kav");
  run_expecting({{ctx.program("zeb_init"), "kav0", "loopback=yes"}, dir.path()}, 0);
  for (const int length : LENGTHS) {
    std::vector<double> tool, client, echo;
    for (int round = 0; round < ROUNDS; ++round) {
      // Each round starts one program further on.
      for (int k = 0; k < 3; ++k) {
        switch ((k + round) % 3) {
          case 0:
            tool.push_back(loop_rate(ctx, dir, length));
            break;
          case 1:
            run_expecting({client_args(ctx, length), dir.path(), dir / "client"}, 0);
            client.push_back(client_rate(read_file(dir / "client"), "loop_client"));
            break;
          default:
            run_expecting({echo_args(ctx, length), dir.path(), dir / "echo"}, 0);
            echo.push_back(client_rate(read_file(dir / "echo"), "echo_client"));
            break;
        }
      }
    }
    const double t = median(tool), c = median(client), e = median(echo);
    const double ratio = median_ratio(tool, client);  // round by round
    const long tool_calls = system_calls({loop_args(ctx, length), dir.path()});
    const long client_calls = system_calls({client_args(ctx, length), dir.path()});
    ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop -t 1 -c %d -l %d`, unlimited lines", FRAMES, length),
                        fmt("%.0f frames/s", t), "zeb_loop's algorithm on the socket (`loop_client`)",
                        fmt("%.0f frames/s", c), ratio, ">= 0.90",
                        fmt("%d-byte frames; ratio: median of the rounds' own (of the medians: %.3f); echo over "
                            "the stream layer (`echo_client`): %.0f frames/s, %.2fx",
                            length, t / c, e, t / e)});
    if (tool_calls >= 0 && client_calls >= 0) {
      const double tc = static_cast<double>(tool_calls) / FRAMES;
      ctx.rows.push_back({"4 loop rate", fmt("`zeb_loop`, %d-byte frames: system calls per frame", length),
                          per_frame(tool_calls), "`loop_client`", per_frame(client_calls), tc / 5.5, "<= 1.00",
                          "whole run under strace -c, over the frames; the ratio is against the 5.5 bound"});
    }
  }
  // The largest frames need the most buffer: their run shows the peak.
  const long peak_kib = peak_rss_kib({loop_args(ctx, 1600), dir.path(), dir / "loop"});
  ctx.memory.push_back({"6 memory", "`zeb_loop` peak RSS", fmt("%.2f MiB", peak_kib / 1024.0),
                        "the 4 MiB goal", "4.00 MiB", peak_kib / 1024.0 / 4.0, "<= 1.00",
                        fmt("a run of %d frames of 1600 bytes", FRAMES)});
}

}  // namespace bench
