// Fuzz target: zeb_trace's command line run in-process against the
// scripted driver (tool_harness.h): the options, the attach to the trace,
// and records read until the driver refuses one or goes away.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/tool_harness.h"
#include "portaccess/portaccess.h"
#include "portaccess/trace_rec.h"
#include "zeb_trace/prt_trace.h"

// The tool's own main, under a name the target can call.
#define main zeb_trace_main  // NOLINT(cppcoreguidelines-macro-usage)
#include "zeb_trace/zeb_trace.cc"  // NOLINT(bugprone-suspicious-include): its file-local settings are reached here
#undef main

// The capture file of -w, standing in for capture_file.cc: the names an
// input gives are not files to make, so each record's blocks are formed as
// the tool forms them and written nowhere.
namespace zeb_trace {

std::optional<CaptureFile> CaptureFile::create(const char* path) { return CaptureFile(-1, path); }

CaptureFile::CaptureFile(CaptureFile&& other) noexcept
    : fd_(other.fd_), path_(other.path_), capture_(std::move(other.capture_)) {}

CaptureFile::~CaptureFile() = default;

bool CaptureFile::add(const portaccess::trace_rec& r, std::time_t now) {
  return append(capture_blocks(capture_, r, now));
}

bool CaptureFile::append(const pcapng::Bytes& blocks) {
  size_ += static_cast<long long>(blocks.size());
  return true;
}

}  // namespace zeb_trace

namespace {

/// The settings as the program starts with them.
const fuzz::Snapshot& start_state() {
  static const fuzz::Snapshot state = fuzz::Snapshot::of(do_clear, do_verbose, do_sleep);
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_trace", zeb_trace_main, start_state(), input, size);
  return 0;
}
