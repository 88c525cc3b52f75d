// Where this run's report goes: the tables on standard output, or under
// -j the objects on standard output's descriptor, every other line moved
// to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

Output take_output(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) json = json || std::strcmp(argv[i], "-j") == 0;
  if (!json) return {};
  // The objects keep standard output's descriptor; the descriptor 1 that
  // every other writer uses becomes standard error, line by line so that
  // those lines keep their order with the system error lines.
  const int keep = ::dup(STDOUT_FILENO);
  std::FILE* report = keep < 0 ? nullptr : ::fdopen(keep, "w");
  if (report == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("zeb_stat: -j");
    std::exit(1);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return {true, report};
}

}  // namespace zeb_stat
