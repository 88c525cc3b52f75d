// zeb_loop's estimated line speed on a simulated line at 2048000 bit/s. The
// tool counts each frame as its data and 4 bytes; the line also carries the
// zero bits stuffed into the frame, so the most it can show is the clock
// rate times (length + 4) * 8 over the frame's bits on the line. The frame is
// the tool's own: rand() values, never seeded, the same in every run.
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "bench/hdlc_bits.h"
#include "bench/loop_report.h"
#include "bench/measure.h"

namespace bench {

namespace {

constexpr long RATE = 2048000;

struct Case {
  int length;
  int frames;  ///< about a second of traffic
};
constexpr Case CASES[] = {{100, 2000}, {1600, 160}};

/// The frame zeb_loop sends: its first length rand() values, byte by byte.
/// An unseeded rand gives the sequence of seed 1.
std::vector<std::uint8_t> loop_frame(int length) {
  std::srand(1);
  std::vector<std::uint8_t> f(static_cast<std::size_t>(length));
  for (auto& b : f) b = static_cast<std::uint8_t>(std::rand() & 0xff);
  return f;
}

}  // namespace

void measure_line_speed(Context& ctx) {
  ScratchDir dir;
  Background kavd({{ctx.program("kavd"), "--devdir", dir.path()}}, dir / "kav");
  for (const Case& c : CASES) {
    run_expecting({{ctx.program("zeb_loop"), "-t", "1", "-s", std::to_string(RATE), "-c",
                                        std::to_string(c.frames), "-l", std::to_string(c.length), "kav0"},
                                       dir.path(), dir / "loop"},
                                      0);
    const std::string out = read_file(dir / "loop");
    const auto f = read_loop_report(out);
    if (!f || f->received != c.frames) throw std::runtime_error("zeb_loop did not get every frame back: " + out);
    const std::int64_t bits = hdlc_frame_bits(loop_frame(c.length));
    const double allowed = static_cast<double>(RATE) * (c.length + 4) * 8 / static_cast<double>(bits);
    ctx.rows.push_back({"97% figure", fmt("`zeb_loop -t 1 -s 2048000 -c %d -l %d` estimate", c.frames, c.length),
                        fmt("%ld bps", f->speed), "clock rate x (length+4)*8 / frame bits on the line",
                        fmt("%.0f bps", allowed), static_cast<double>(f->speed) / allowed, ">= 0.97",
                        fmt("frame: %lld bits on the line, %d counted", static_cast<long long>(bits),
                            (c.length + 4) * 8)});
  }
}

}  // namespace bench
