/// Capturing what a printer writes on standard output, in-process.
#pragma once

#include <functional>
#include <string>

namespace patest {

/// Runs f with file descriptor 1 sent to a temporary file and returns the
/// bytes written; stdout is flushed before and after.
std::string capture_stdout(const std::function<void()>& f);

}  // namespace patest
