// Fuzz target: zeb_init's command line, the port name and any settings,
// run in-process against the scripted driver (tool_harness.h).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/tool_harness.h"
#include "portaccess/portaccess.h"
#include "zeb_init/zeb_init.h"

// The tool's own main, under a name the target can call.
#define main zeb_init_main  // NOLINT(cppcoreguidelines-macro-usage)
#include "zeb_init/main.cc"  // NOLINT(bugprone-suspicious-include): its file-local settings are reached here
#undef main

namespace {

/// zeb_init keeps everything of a run in main's frame: nothing to put back.
const fuzz::Snapshot& start_state() {
  static const fuzz::Snapshot state;
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_init", zeb_init_main, start_state(), input, size);
  return 0;
}
