// Draining the trace: zeb_trace against a client that does nothing but one
// S_IOCGETTRACE round trip per record, both served by the same driver
// holding 100000 records for every stream, both writing into a file.
#include <algorithm>
#include <stdexcept>

#include "bench/measure.h"

namespace bench {

namespace {

constexpr int RECORDS = 100000;
constexpr int ROUNDS = 3;

long count_lines(const std::string& s) { return static_cast<long>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

void measure_trace(Context& ctx) {
  ScratchDir dir;
  Background driver({{ctx.program("trace_driver"), dir.path(), std::to_string(RECORDS)}}, dir / "kav");
  std::vector<double> tool, client;
  for (int round = 0; round < ROUNDS; ++round) {
    tool.push_back(run_expecting({{ctx.program("zeb_trace")}, dir.path(), dir / "trace.txt", dir / "err"}, 0).seconds);
    // "Starting tracing..." and one line per record.
    const long lines = count_lines(read_file(dir / "trace.txt"));
    if (lines != RECORDS + 1) throw std::runtime_error(fmt("zeb_trace wrote %ld lines", lines));
    client.push_back(run_expecting({{ctx.program("trace_client")}, dir.path(), dir / "trace.bin"}, 0).seconds);
    const std::size_t bytes = read_file(dir / "trace.bin").size();
    if (bytes != 24u * RECORDS) throw std::runtime_error(fmt("trace_client wrote %zu bytes", bytes));
  }
  const double t = median(tool), c = median(client);
  ctx.rows.push_back({"3 trace drain", "`zeb_trace` > file, 100000 records", fmt("%.0f records/s", RECORDS / t),
                      "one I_STR per record (`trace_client`)", fmt("%.0f records/s", RECORDS / c), c / t, ">= 0.50",
                      fmt("whole runs: %.3f s against %.3f s", t, c)});
}

}  // namespace bench
