// zeb_stat's run: the command line picks the job and the job runs.
#include <cstdio>
#include <cstdlib>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

int tool_main(int argc, char** argv) {
  Run run;
  run.out = take_output(argc, argv);
  const int interval = parse_args(run, argc, argv);

  // A clear and a periodic display do not go together.
  if (interval > 0 && run.do_all == 0 && run.do_clear) usage();

  if (run.do_all) {
    if (interval != 0) std::printf("\nzeb_stat: Can't sample multiple ports simultaneously.\n\n");
    if (run.do_clear)
      clear_all_stats(run, run.numPorts);
    else
      get_all_stats(run, run.numPorts);
    // The multi-port path ends with status 1, whatever it found.
    std::exit(1);
  }
  one_port(run, interval);
}

}  // namespace zeb_stat
