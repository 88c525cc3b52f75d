// Fuzz target: zeb_trace's command line run in-process against the
// scripted driver (tool_harness.h): the options, the attach to the trace,
// and records read until the driver refuses one or goes away.
#include <cstdint>
#include <ctime>
#include <optional>
#include <utility>

#include "fuzz/tool_harness.h"
#include "portaccess/trace_rec.h"
#include "zeb_trace/capture_file.h"
#include "zeb_trace/trace_capture.h"
#include "zeb_trace/zeb_trace.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  fuzz::run_tool("zeb_trace", zeb_trace::tool_main, input, size);
  return 0;
}
