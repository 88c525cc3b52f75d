/// Runs a piece of code with standard output sent to a temporary file and
/// returns what it wrote, so printers that write to stdout can be checked
/// byte for byte in-process.
#pragma once

#include <functional>
#include <string>

namespace zeb_trace_test {

/// What fn wrote on standard output (through stdio or file descriptor 1).
std::string capture_stdout(const std::function<void()>& fn);

}  // namespace zeb_trace_test
