// Fuzz target: zeb_loop's command line and its answer at the test-type
// prompt, run in-process against the scripted driver (tool_harness.h): the
// whole test, quiet line, first frame and many frames, with frames that come
// back intact, damaged, short, long or not at all.
#include <cstdint>

#include "fuzz/tool_harness.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

// The pause between bursts is a busy loop as long as -D asks (up to
// 2^31 * 10000 passes); the target takes every pause as taken.
void zeb_delay(const Test& /*test*/, long /*count*/) {}

}  // namespace zeb_loop

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_loop", zeb_loop::tool_main, input, size);
  return 0;
}
