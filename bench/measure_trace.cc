// Draining the trace: zeb_trace against trace_line_client, zeb_trace's
// algorithm straight on the socket (the same requests, one round trip, one
// flush and one line per record, printed by zeb_trace's own printer), both
// writing into a file. A run takes seconds, long enough for the machine to
// change under it, so the two run side by side, each on a processor of its
// own against a driver of its own on another: both see the same machine at
// the same time. They swap sides every round. trace_client (one I_STR per
// record over the stream layer, binary records out) is shown beside them,
// run alone after each pair.
#include <algorithm>
#include <stdexcept>

#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/sides.h"

namespace bench {

namespace {

// Records in each driver, and the rounds of each size (the larger takes
// half a minute a run, so it has no warm-up of its own: the smaller size
// ran just before). An even number of rounds gives each program each pair
// of processors equally often.
struct Size {
  int records;
  int warmup;
  int rounds;
};
constexpr Size SIZES[] = {{100000, 1, 8}, {1000000, 0, 2}};
constexpr int COUNTED = 10000;  // records of the run under strace

long count_lines(const std::string& s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); }

void check_lines(const std::string& path, int records, const char* who) {
  // "Starting tracing..." and one line per record.
  const long lines = count_lines(read_file(path));
  if (lines != records + 1) throw std::runtime_error(fmt("%s wrote %ld lines", who, lines));
}

}  // namespace

void measure_trace(Context& ctx) {
  const Placed placed;
  const Placement& where = placed.where();
  for (const Size& size : SIZES) {
    const int records = size.records;
    const std::string count = std::to_string(records);
    Sides sides;
    start_sides(sides, where, [&](const std::string& dir) -> std::vector<std::string> {
      return {ctx.program("trace_driver"), dir, count};
    });
    std::vector<double> tool, line, binary;
    // The binary client is shown for the smaller size only.
    const bool with_binary = records == SIZES[0].records;
    for (int round = 0; round < size.warmup + size.rounds; ++round) {
      const Side& t = subject_side(sides, round);
      const Side& l = reference_side(sides, round);
      const Spawn ts{{ctx.program("zeb_trace")}, t.dir.path(), t.dir / "trace.txt", t.dir / "err", t.program};
      const Spawn ls{{ctx.program("trace_line_client")}, l.dir.path(), l.dir / "line.txt", "/dev/null", l.program};
      const auto [tr, lr] = run_pair(ts, ls, round);
      if (tr.status != 0 || lr.status != 0)
        throw std::runtime_error(fmt("zeb_trace ended with %d, trace_line_client with %d", tr.status, lr.status));
      check_lines(t.dir / "trace.txt", records, "zeb_trace");
      check_lines(l.dir / "line.txt", records, "trace_line_client");
      double b = 0;
      if (with_binary) {
        const Side& side = sides[0];
        b = run_expecting({{ctx.program("trace_client")}, side.dir.path(), side.dir / "trace.bin", "/dev/null",
                           side.program},
                          0)
                .seconds;
        if (read_file(side.dir / "trace.bin").size() != 24u * static_cast<std::size_t>(records))
          throw std::runtime_error("trace_client wrote a short file");
      }
      if (round < size.warmup) continue;
      tool.push_back(tr.seconds);
      line.push_back(lr.seconds);
      if (with_binary) binary.push_back(b);
    }
    const double t = median(tool), l = median(line);
    const Spread ratio = ratio_spread(line, tool);  // round by round: rate over rate
    std::string note = fmt("whole runs side by side: %.3f s against %.3f s; ", t, l) +
                       ratio_note(ratio, tool.size(), l / t) + "; " + where.describe_pairs();
    if (!binary.empty())
      note += fmt("; binary records over the stream layer (`trace_client`, alone): %.0f records/s",
                  records / median(binary));
    ctx.rows.push_back({"3 trace drain", fmt("`zeb_trace` > file, %d records", records),
                        fmt("%.0f records/s", records / t), "zeb_trace's algorithm on the socket (`trace_line_client`)",
                        fmt("%.0f records/s", records / l), ratio.median, ">= 0.95", note});
  }
  ScratchDir dir;
  Background driver({{ctx.program("trace_driver"), dir.path(), std::to_string(COUNTED)}}, dir / "kav");
  const long tool_calls = system_calls({{ctx.program("zeb_trace")}, dir.path()});
  const long line_calls = system_calls({{ctx.program("trace_line_client")}, dir.path()});
  if (tool_calls >= 0 && line_calls >= 0)
    ctx.rows.push_back({"3 trace drain", fmt("`zeb_trace`, %d records: system calls per record", COUNTED),
                        fmt("%.2f", static_cast<double>(tool_calls) / COUNTED), "`trace_line_client`",
                        fmt("%.2f", static_cast<double>(line_calls) / COUNTED),
                        static_cast<double>(tool_calls) / static_cast<double>(line_calls), "",
                        "whole run under strace -c, over the records"});
}

}  // namespace bench
