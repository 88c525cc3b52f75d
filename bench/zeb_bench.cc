// The benchmark runner: runs the whole-process measurements against the
// programs of one build and prints their table in Markdown on standard
// output; progress and failures go to standard error.
// Usage: zeb_bench BINDIR [MEASUREMENT...] (default: all, in table order).
#include <cstdio>
#include <exception>
#include <string>

#include "bench/measure.h"

namespace {

struct Measurement {
  const char* name;
  const char* title;
  void (*run)(bench::Context&);
};

constexpr Measurement MEASUREMENTS[] = {
    {"start", "1 start to finish", bench::measure_start},
    {"stat", "2 zeb_stat -a", bench::measure_stat_all},
    {"trace", "3 trace drain", bench::measure_trace},
    {"loop", "4 loop rate", bench::measure_loop},
    {"speed", "97% figure", bench::measure_line_speed},
    {"lines", "5 kavd timing", bench::measure_lines},
    {"rate", "7 card frame rate", bench::measure_card_rate},
};

bool wanted(const char* name, int argc, char** argv) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]) == name) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zeb_bench BINDIR [start|stat|trace|loop|speed|lines|rate]...\n");
    return 2;
  }
  bench::Context ctx;
  ctx.bindir = argv[1];
  int failed = 0;
  for (const Measurement& m : MEASUREMENTS) {
    if (!wanted(m.name, argc, argv)) continue;
    std::fprintf(stderr, "zeb_bench: %s...\n", m.title);
    try {
      m.run(ctx);
    } catch (const std::exception& e) {
      ++failed;
      std::fprintf(stderr, "zeb_bench: %s failed: %s\n", m.title, e.what());
      ctx.rows.push_back({m.title, "FAILED", "-", "-", "-", 0, "", e.what()});
    }
  }
  ctx.rows.insert(ctx.rows.end(), ctx.memory.begin(), ctx.memory.end());
  std::fputs(bench::markdown(ctx.rows).c_str(), stdout);
  return failed == 0 ? 0 : 1;
}
