// Fuzz target: zeb_loop's command line and its answer at the test-type
// prompt, run in-process against the scripted driver (tool_harness.h): the
// whole test, quiet line, first frame and many frames, with frames that come
// back intact, damaged, short, long or not at all.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/tool_harness.h"
#include "portaccess/portaccess.h"
#include "zeb_loop/zeb_loop.h"

// The tool's own main, under a name the target can call.
#define main zeb_loop_main  // NOLINT(cppcoreguidelines-macro-usage)
#include "zeb_loop/main.cc"  // NOLINT(bugprone-suspicious-include): its file-local settings are reached here
#undef main

namespace zeb_loop {

// The pause between bursts is a busy loop as long as -D asks (up to
// 2^31 * 10000 passes); the target takes every pause as taken.
void zeb_delay(long /*count*/) {}

}  // namespace zeb_loop

namespace {

/// The settings and buffers as the program starts with them.
const fuzz::Snapshot& start_state() {
  using namespace zeb_loop;
  static const fuzz::Snapshot state = fuzz::Snapshot::of(
      reccount, reclen, speed, looptype, data, verbose, delay, window, short_time, long_time, zero_time, portname,
      namebuf, fd, fd_data, pfd, packet, bigbuf, loopstr, clonedevname, clonenamebuf);
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_loop", zeb_loop_main, start_state(), input, size);
  return 0;
}
