// Draining the trace: zeb_trace against trace_line_client, zeb_trace's
// algorithm straight on the socket (the same requests, one round trip, one
// flush and one line per record, printed by zeb_trace's own printer), both
// served by one driver holding the records for every stream, both writing
// into a file. trace_client (one I_STR per record over the stream layer,
// binary records out) is shown beside them. Rounds interleave.
#include <algorithm>
#include <stdexcept>

#include "bench/measure.h"

namespace bench {

namespace {

// Records in the driver, and the rounds of each size (the larger takes
// half a minute a run).
struct Size {
  int records;
  int rounds;
};
constexpr Size SIZES[] = {{100000, 5}, {1000000, 2}};
constexpr int COUNTED = 10000;  // records of the run under strace

long count_lines(const std::string& s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); }

void check_lines(const std::string& path, int records, const char* who) {
  // "Starting tracing..." and one line per record.
  const long lines = count_lines(read_file(path));
  if (lines != records + 1) throw std::runtime_error(fmt("%s wrote %ld lines", who, lines));
}

}  // namespace

void measure_trace(Context& ctx) {
  for (const auto& [records, rounds] : SIZES) {
    ScratchDir dir;
    Background driver({{ctx.program("trace_driver"), dir.path(), std::to_string(records)}}, dir / "kav");
    std::vector<double> tool, line, binary;
    // The binary client is shown for the smaller size only.
    const int programs = records == SIZES[0].records ? 3 : 2;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < programs; ++k) {
        switch ((k + round) % programs) {
          case 0:
            tool.push_back(
                run_expecting({{ctx.program("zeb_trace")}, dir.path(), dir / "trace.txt", dir / "err"}, 0).seconds);
            check_lines(dir / "trace.txt", records, "zeb_trace");
            break;
          case 1:
            line.push_back(run_expecting({{ctx.program("trace_line_client")}, dir.path(), dir / "line.txt"}, 0).seconds);
            check_lines(dir / "line.txt", records, "trace_line_client");
            break;
          default:
            binary.push_back(run_expecting({{ctx.program("trace_client")}, dir.path(), dir / "trace.bin"}, 0).seconds);
            if (read_file(dir / "trace.bin").size() != 24u * static_cast<std::size_t>(records))
              throw std::runtime_error("trace_client wrote a short file");
            break;
        }
      }
    }
    const double t = median(tool), l = median(line);
    const double ratio = median_ratio(line, tool);  // round by round: rate over rate
    std::string note = fmt("whole runs: %.3f s against %.3f s; ratio: median of the rounds' own", t, l);
    if (!binary.empty())
      note += fmt("; binary records over the stream layer (`trace_client`): %.0f records/s", records / median(binary));
    ctx.rows.push_back({"3 trace drain", fmt("`zeb_trace` > file, %d records", records),
                        fmt("%.0f records/s", records / t), "zeb_trace's algorithm on the socket (`trace_line_client`)",
                        fmt("%.0f records/s", records / l), ratio, ">= 0.95", note});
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
