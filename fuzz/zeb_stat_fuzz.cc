// Fuzz target: zeb_stat's command line (options, port counts, device names
// and intervals) run in-process against the scripted driver
// (tool_harness.h), through the single-port, periodic and multi-port paths.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/tool_harness.h"
#include "zeb_stat/zeb_stat.h"

// -j's output, standing in for output.cc: a run's standard output is the
// harness's memory, so the objects go there and no descriptor is touched.
// A many-port report of no ports under -j rightly prints nothing before its
// status 1 (no header stands in for it), which the harness would take for a
// silent failure: the stand-in says on standard error that -j was taken.
zeb_stat::Output zeb_stat::take_output(int argc, char** argv) {
  Output out;
  for (int i = 1; i < argc; ++i) out.json = out.json || std::strcmp(argv[i], "-j") == 0;
  if (out.json) std::fputs("(-j taken)\n", stderr);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_stat", zeb_stat::tool_main, input, size);
  return 0;
}
