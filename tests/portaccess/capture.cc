/*
 * Points descriptor 1 at a file in a temporary directory while a callback runs, then puts it back
 * and returns the file's bytes.
 */
#include "tests/portaccess/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace patest {

std::string capture_stdout(const std::function<void()>& f) {
  testsupport::TempDir dir;
  const std::string path = dir / "stdout";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) throw std::runtime_error("cannot create " + path);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  f();
  // This must come before descriptor 1 is restored, or text still in the stdio buffer would go to
  // the real output.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace patest
