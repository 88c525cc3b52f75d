// zeb_trace: switches on the driver's event trace, empties it on request,
// then reads it one record at a time and prints every record, for as long
// as it runs. It names no port: its stream is attached with the trace PPA.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "portaccess/portaccess.h"
#include "portaccess/trace_rec.h"
#include "zeb_trace/prt_trace.h"

namespace {

using namespace portaccess;

// Settings, from the command line.
int do_clear = 0;    // -c: empty the trace before reading it
int do_verbose = 0;  // -v: the S_IOCSETTRACE data
int do_sleep = 0;    // -s<n>: seconds to pause after every read

constexpr const char devprefix[] = "/dev/kav";
constexpr const char errstr[] = "zeb_trace: /dev/";
// The tool names no port, so the clear failure shows an empty name.
constexpr const char ifname[] = "";

constexpr const char* usage_lines[] = {
    "Usage: zeb_trace -c device",
    "       zeb_trace device",
};

void usage() { std::fprintf(stderr, "%s\n%s\n", usage_lines[0], usage_lines[1]); }

/// Reads the options; -h prints the usage and ends with status 1.
void read_options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;  // no port name is taken
    const char letter[2] = {arg[1], '\0'};
    std::printf("zeb_trace: option = %s\n", letter);
    switch (arg[1]) {
      case 'c':
        do_clear = 1;
        break;
      case 'v':
        do_verbose = 1;
        break;
      case 's':
        do_sleep = std::atoi(arg + 2);
        break;
      case 'h':
        usage();
        std::exit(1);
      default:
        break;
    }
  }
}

/// One read of the trace: 0 to go on, 1 to stop on a failed read.
int sample(int fd) {
  trace_rec rec{};
  if (portaccess::strioctl(fd, S_IOCGETTRACE, -1, sizeof rec, &rec) < 0) {
    if (errno == ENODATA) {
      sleep(2);
      return 0;
    }
    std::perror("S_IOCGETTRACE");
    return 1;
  }
  // The returned length is not looked at: the record is taken whole.
  std::fflush(stdout);
  zeb_trace::prt_trace(rec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv);

  const int fd = open(devprefix, O_RDWR);
  if (fd < 0) {
    std::perror(errstr);
    return 1;
  }

  std::uint32_t dlbuf[DLBUF_WORDS];  // the attach acknowledgement
  dlattachreq(fd, TRACE_PPA);
  dlokack(fd, reinterpret_cast<char*>(dlbuf));

  scc_mode sm{};
  if (portaccess::strioctl(fd, S_IOCGETMODE, -1, sizeof sm, &sm) < 0) {
    std::perror("S_IOCGETMODE");
    return 1;
  }
  if (portaccess::strioctl(fd, S_IOCSETTRACE, -1, sizeof do_verbose, &do_verbose) < 0) {
    std::perror("S_IOCSETTRACE");
    return 1;
  }
  if (do_clear) {
    char cleared[80] = {};
    if (portaccess::strioctl(fd, S_IOCCLRTRACE, -1, sizeof cleared, cleared) < 0) {
      std::perror("S_IOCCLRTRACE");
      std::fprintf(stderr, "zeb_trace: can't clear trace for %s\n", ifname);
      return 1;
    }
  }

  std::printf("Starting tracing...\n");
  for (;;) {
    if (sample(fd) != 0) return 0;
    // A negative pause (-s-3) is taken as no pause, like -s0: sleep() takes
    // an unsigned count and would otherwise wait for decades.
    if (do_sleep > 0) sleep(static_cast<unsigned>(do_sleep));
  }
}
