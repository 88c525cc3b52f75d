// zeb_trace's run: switches on the driver's event trace, empties it on
// request, then reads it one record at a time and prints every record, for
// as long as it runs. It names no port: its stream is attached with the trace PPA.
// With -w FILE it also writes every frame record to FILE as a capture.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "portaccess/portaccess.h"
#include "zeb_trace/capture_file.h"
#include "zeb_trace/prt_trace.h"
#include "zeb_trace/zeb_trace.h"

namespace zeb_trace {

namespace {

using namespace portaccess;

/// The run's settings, from the command line.
struct Settings {
  int do_clear = 0;    ///< -c: empty the trace before reading it
  int do_verbose = 0;  ///< -v: the S_IOCSETTRACE data
  int do_sleep = 0;    ///< -s<n>: seconds to pause after every read
};

constexpr const char devprefix[] = "/dev/kav";
constexpr const char errstr[] = "zeb_trace: /dev/";
// The tool names no port, so the clear failure shows an empty name.
constexpr const char ifname[] = "";

constexpr const char* usage_lines[] = {
    "Usage: zeb_trace -c device",
    "       zeb_trace device",
};

void usage() { std::fprintf(stderr, "%s\n%s\n", usage_lines[0], usage_lines[1]); }

/// Reads the options into settings and returns the capture file's name
/// (-w FILE or -wFILE), or null; -h prints the usage and ends with status 1.
const char* read_options(Settings& settings, int argc, char** argv) {
  const char* capture = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;  // no port name is taken
    const char letter[2] = {arg[1], '\0'};
    std::printf("zeb_trace: option = %s\n", letter);
    switch (arg[1]) {
      case 'c':
        settings.do_clear = 1;
        break;
      case 'v':
        settings.do_verbose = 1;
        break;
      case 's':
        settings.do_sleep = std::atoi(arg + 2);
        break;
      case 'w':
        capture = arg[2] != '\0' ? arg + 2 : i + 1 < argc ? argv[++i] : nullptr;
        if (capture == nullptr) {
          std::fprintf(stderr, "zeb_trace: -w needs the name of a capture file\n");
          std::exit(1);
        }
        break;
      case 'h':
        usage();
        std::exit(1);
      default:
        break;
    }
  }
  return capture;
}

/// The capture file named, created before the driver is touched; one that
/// cannot be created ends the tool with status 1.
std::optional<CaptureFile> open_capture(const char* path) {
  if (path == nullptr) return std::nullopt;
  auto file = CaptureFile::create(path);
  if (!file) {
    std::fprintf(stderr, "zeb_trace: can't create capture file %s: %s\n", path,
                 std::strerror(errno));
    std::exit(1);
  }
  return file;
}

/// One read of the trace: 0 to go on, 1 to stop on a failed read. A frame
/// record also goes to the capture, when there is one; a failed write to it
/// ends the tool with status 1.
int sample(int fd, std::optional<CaptureFile>& capture) {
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
  prt_trace(rec);
  if (capture && !capture->add(rec, std::time(nullptr))) {
    std::fflush(stdout);
    std::fprintf(stderr, "zeb_trace: can't write capture file %s: %s\n", capture->path(),
                 std::strerror(errno));
    std::exit(1);
  }
  return 0;
}

}  // namespace

int tool_main(int argc, char** argv) {
  Settings settings;
  std::optional<CaptureFile> capture = open_capture(read_options(settings, argc, argv));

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
  if (portaccess::strioctl(fd, S_IOCSETTRACE, -1, sizeof settings.do_verbose,
                           &settings.do_verbose) < 0) {
    std::perror("S_IOCSETTRACE");
    return 1;
  }
  if (settings.do_clear) {
    char cleared[CLRTRACE_SIZE] = {};
    if (portaccess::strioctl(fd, S_IOCCLRTRACE, -1, sizeof cleared, cleared) < 0) {
      request_failure("S_IOCCLRTRACE", "zeb_trace: can't clear trace for %s", ifname);
      return 1;
    }
  }

  std::printf("Starting tracing...\n");
  for (;;) {
    if (sample(fd, capture) != 0) return 0;
    // A negative pause (-s-3) is taken as no pause, like -s0: sleep() takes
    // an unsigned count and would otherwise wait for decades.
    if (settings.do_sleep > 0) sleep(static_cast<unsigned>(settings.do_sleep));
  }
}

}  // namespace zeb_trace
