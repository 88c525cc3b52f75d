/*
 * Finds the tshark program and runs it over a capture file, turning its tab-separated output into
 * rows of strings. A caller takes the path from the search first, and passes it on only when it is
 * not empty.
 */
#include "tests/zeb_trace/tshark.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/run_tool.h"

namespace zeb_trace_test {

std::string tshark_path() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/tshark";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::vector<std::vector<std::string>> tshark_fields(const std::string& tshark,
                                                    const std::string& file,
                                                    const std::vector<std::string>& fields) {
  std::vector<std::string> args = {"-r", file, "-T", "fields", "-E", "separator=/t"};
  for (const std::string& f : fields) args.insert(args.end(), {"-e", f});
  testsupport::RunOptions o;
  o.timeout_ms = 60000;
  testsupport::ToolProcess p(tshark, args, o);
  const testsupport::ToolResult r = p.wait(o.timeout_ms);
  EXPECT_EQ(r.status, 0) << "tshark could not read " << file << ": " << r.err;
  std::vector<std::vector<std::string>> rows;
  // EXPECT_EQ records the failure but does not leave the function, so this return keeps partial
  // output from being parsed.
  if (r.status != 0) return rows;
  std::stringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    std::size_t at = 0;
    // Splitting by find keeps empty fields, a trailing one included: "a", tab, tab gives "a", "",
    // "". Reading with getline would lose the last.
    for (;;) {
      const std::size_t tab = line.find('\t', at);
      row.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    row.resize(fields.size());
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zeb_trace_test
