/*
 * Sends descriptor 1 to an anonymous temporary file while the callback runs, then restores it and
 * reads the file back as text.
 */
#include "tests/zeb_trace/capture_stdout.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace zeb_trace_test {

std::string capture_stdout(const std::function<void()>& fn) {
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) throw std::runtime_error("tmpfile failed");
  // Earlier buffered output must leave first, or it would join the capture.
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(::fileno(tmp), 1);
  fn();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);

  std::string text;
  std::rewind(tmp);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
  std::fclose(tmp);
  return text;
}

}  // namespace zeb_trace_test
