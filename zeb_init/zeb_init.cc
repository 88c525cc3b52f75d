// zeb_init's run: open and attach the port, then show its line settings,
// change them, or reset the port.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/portaccess.h"
#include "zeb_init/zeb_init.h"

namespace zeb_init {

namespace {

using namespace portaccess;

constexpr const char* usage_lines[] = {
    "[baudrate] [loopback=[no|yes]] [nrzi=[yes|no]]",
    "[txc=[txc|-txc|baud|rxc]] [rxc=[rxc|-rxc|baud]]",
    "[mode=[fdx|ibm-fdx|ibm-hdx|ibm-mpt] [signal=[yes|no]]",
    "[external|sender|stop|reset]",
    "[mtu=<mtu_size>] [mru=<mru_size>]",
    "[txd=[txd|-txd]] [rxd=[rxd|-rxd]]",
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "Usage: zeb_init port \\\n\t%s \\\n\t%s \\\n\t%s \\\n\t%s \\\n\t%s \\\n\t%s \n",
               usage_lines[0], usage_lines[1], usage_lines[2], usage_lines[3], usage_lines[4],
               usage_lines[5]);
  std::exit(1);
}

/// Splits the port name into prefix and unit number, opens the clone device
/// and attaches the stream to the unit.
void open_port(Port& port, const char* name) {
  if (std::strlen(name) >= sizeof port.clonedevname) {
    std::fprintf(stderr, "zeb_init: port name too long (at most %zu characters): %s\n",
                 sizeof port.clonedevname - 1, name);
    std::exit(1);
  }
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.strcpy): the length is checked above.
  std::strcpy(port.clonedevname, name);
  const std::size_t digit = std::strcspn(port.clonedevname, "0123456789");
  port.unit = argtoint(port.clonedevname + digit);
  if (port.unit < 0) {
    std::printf("zeb_init: missing minor\n");
    std::exit(0);
  }
  port.clonedevname[digit] = '\0';

  char devpath[20] = "/dev/";
  if (std::strlen(devpath) + digit >= sizeof devpath) {
    std::fprintf(stderr, "zeb_init: device prefix too long (at most %zu characters): %s\n",
                 sizeof devpath - 1 - std::strlen(devpath), port.clonedevname);
    std::exit(1);
  }
  // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.strcpy): the length is checked above.
  std::strcat(devpath, port.clonedevname);
  port.fd = open(devpath, O_RDWR);
  if (port.fd < 0) {
    std::perror("zeb_init: open");
    std::printf("probably device name is not at the beginning\n");
    std::exit(1);
  }

  alignas(4) char reply[DLBUF_WORDS * 4];
  dlattachreq(port.fd, static_cast<std::uint32_t>(port.unit));
  dlokack(port.fd, reply);
}

}  // namespace

int tool_main(int argc, char** argv) {
  if (argc < 2) usage();
  Port port;
  open_port(port, argv[1]);

  if (std::strncmp(port.clonedevname, "wem", 3) == 0 || std::strncmp(port.clonedevname, "zeb", 3) == 0) {
    std::fprintf(stderr, "zeb_init: can't support zeb boards\n");
    return 1;
  }
  if (argc == 2) settings_report(port);
  const Marks marks = read_settings(port, argc - 2, argv + 2);
  apply_settings(port, marks);
}

}  // namespace zeb_init
