// zeb_stat's entry: the settings with their defaults, then the command line
// picks the job and the job runs.
#include <cstdio>
#include <cstdlib>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

int do_clear = 0;
int do_full = 0;
int do_all = 1;
int numPorts = 0;
int debug = 0;

char devprefix[DEVPREFIX_SIZE] = "/dev/";
char errstr[ERRSTR_SIZE] = "zeb_stat: /dev/";
char* const ifname = errstr + sizeof "zeb_stat: /dev/" - 1;
int fd = -1;
portaccess::scc_mode sm{};
portaccess::port_stats st{};
std::uint32_t buf[portaccess::DLBUF_WORDS];

}  // namespace zeb_stat

int main(int argc, char** argv) {
  using namespace zeb_stat;
  const Output out = take_output(argc, argv);
  const int interval = parse_args(argc, argv);

  // A clear and a periodic display do not go together.
  if (interval > 0 && do_all == 0 && do_clear) usage();

  if (do_all) {
    if (interval != 0) std::printf("\nzeb_stat: Can't sample multiple ports simultaneously.\n\n");
    if (do_clear)
      clear_all_stats(numPorts, out);
    else
      get_all_stats(numPorts, out);
    // The multi-port path ends with status 1, whatever it found.
    std::exit(1);
  }
  one_port(interval, out);
}
