// Draining the trace: zeb_trace against trace_line_client, zeb_trace's
// algorithm straight on the socket (the same requests, one round trip, one
// flush and one line per record, printed by zeb_trace's own printer), both
// served by one driver holding the records for every stream, both writing
// into a file. trace_client (one I_STR per record over the stream layer,
// binary records out) is shown beside them. Rounds interleave, the programs
// on one processor, the driver on another.
#include <algorithm>
#include <stdexcept>

#include "bench/measure.h"
#include "bench/placement.h"
#include "bench/rounds.h"

namespace bench {

namespace {

// Records in the driver, and the rounds of each size: the larger takes
// half a minute a run, so it has no warm-up of its own (the smaller size
// ran just before) and is not run again for a change of load.
struct Size {
  int records;
  int warmup;
  int rounds;
  int again;  ///< rounds that may be run again; -1: the default
};
constexpr Size SIZES[] = {{100000, 1, 6, -1}, {1000000, 0, 2, 0}};
enum : std::size_t { TOOL, LINE, BINARY };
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
    ScratchDir dir;
    Background driver(
        {{ctx.program("trace_driver"), dir.path(), std::to_string(records)}, "", "/dev/null", "/dev/null", where.driver},
        dir / "kav");
    const auto measure = [&](std::size_t k) {
      switch (k) {
        case TOOL: {
          const double s =
              run_expecting({{ctx.program("zeb_trace")}, dir.path(), dir / "trace.txt", dir / "err"}, 0).seconds;
          check_lines(dir / "trace.txt", records, "zeb_trace");
          return s;
        }
        case LINE: {
          const double s = run_expecting({{ctx.program("trace_line_client")}, dir.path(), dir / "line.txt"}, 0).seconds;
          check_lines(dir / "line.txt", records, "trace_line_client");
          return s;
        }
        default: {
          const double s = run_expecting({{ctx.program("trace_client")}, dir.path(), dir / "trace.bin"}, 0).seconds;
          if (read_file(dir / "trace.bin").size() != 24u * static_cast<std::size_t>(records))
            throw std::runtime_error("trace_client wrote a short file");
          return s;
        }
      }
    };
    RoundPlan plan{size.warmup, size.rounds};
    plan.check_load = true;
    plan.again = size.again;
    plan.drivers = {driver.pid()};
    // The binary client is shown for the smaller size only.
    const RoundResults res = run_rounds(records == SIZES[0].records ? 3 : 2, plan, measure);
    const std::vector<double>& tool = res.values[TOOL];
    const std::vector<double>& line = res.values[LINE];
    const double t = median(tool), l = median(line);
    const Spread ratio = ratio_spread(line, tool);  // round by round: rate over rate
    std::string note = fmt("whole runs: %.3f s against %.3f s; ", t, l) + ratio_note(ratio, tool.size(), l / t) + "; " +
                       describe(res) + "; " + where.describe();
    if (res.values.size() > BINARY)
      note += fmt("; binary records over the stream layer (`trace_client`): %.0f records/s",
                  records / median(res.values[BINARY]));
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
