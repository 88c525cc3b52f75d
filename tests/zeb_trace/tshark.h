/// Reading a capture file back with tshark, as the people who use the
/// capture do: the fields of every frame, one row per frame.
#pragma once

#include <string>
#include <vector>

namespace zeb_trace_test {

/// tshark's path on PATH, or empty when it is not installed.
std::string tshark_path();

/// The named fields of every frame in file, one row per frame and one
/// string per field (empty where the frame has none). A tshark that fails
/// fails the test and gives no rows.
std::vector<std::vector<std::string>> tshark_fields(const std::string& tshark,
                                                    const std::string& file,
                                                    const std::vector<std::string>& fields);

}  // namespace zeb_trace_test

/// Declares path as tshark's path, or skips the test when tshark is
/// missing. (The argument names the variable declared, so it stands bare.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define SKIP_WITHOUT_TSHARK(path)                                                       \
  const std::string path = zeb_trace_test::tshark_path();                              \
  if (path.empty()) {                                                                  \
    GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it): the " \
                    "capture cannot be read back";                                     \
  }
// NOLINTEND(bugprone-macro-parentheses)
