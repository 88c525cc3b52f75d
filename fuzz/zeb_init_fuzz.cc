// Fuzz target: zeb_init's command line, the port name and any settings,
// run in-process against the scripted driver (tool_harness.h).
#include <cstdint>

#include "fuzz/tool_harness.h"
#include "zeb_init/zeb_init.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_init", zeb_init::tool_main, input, size);
  return 0;
}
