// zeb_loop [ options ] portname: loopback test of one port of the card.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/portaccess.h"
#include "zeb_loop/zeb_loop.h"

namespace {

using namespace zeb_loop;

/// Longest port name that "/dev/" and the name leave room for in namebuf.
constexpr std::size_t MAX_PORTNAME = NAME_BUF - sizeof "/dev/";

char clonedevname[NAME_BUF];
char clonenamebuf[NAME_BUF] = "/dev/";

/// Splits the port name into device prefix and unit number; a name without
/// a unit number ends the program with status 0, nothing opened.
int split_port_name() {
  if (std::strlen(portname) > MAX_PORTNAME) {
    std::fprintf(stderr, "zeb_loop: port name %s too long (at most %zu characters)\n", portname,
                 MAX_PORTNAME);
    std::exit(1);
  }
  // Fits: the name was measured against MAX_PORTNAME above.
  std::strcpy(clonedevname, portname);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy)
  const std::size_t digit = std::strcspn(clonedevname, "0123456789");
  const int unit = argtoint(clonedevname + digit);
  if (unit < 0) {
    std::printf("zeb_loop: missing minor\n");
    std::exit(0);
  }
  clonedevname[digit] = '\0';
  return unit;
}

/// Opens the data path and the clone device, and attaches the clone stream
/// to the unit.
void open_streams(int unit) {
  std::strcat(namebuf, portname);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy): fits, measured in split_port_name
  std::fprintf(stderr, "open(%s)\n", namebuf);
  fd_data = open(namebuf, O_RDWR);
  if (fd_data < 0) {
    std::perror("zeb_loop");
    std::fprintf(stderr, "zeb_loop: cannot open data path %s\n", namebuf);
    std::exit(1);
  }
  std::strcat(clonenamebuf, clonedevname);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy): fits, measured in split_port_name
  fd = open(clonenamebuf, O_RDWR);
  if (fd < 0) {
    std::perror("zeb_loop");
    std::fprintf(stderr, "zeb_loop: cannot open clone %s\n", clonenamebuf);
    std::exit(1);
  }
  alignas(4) static char dlbuf[portaccess::DLBUF_WORDS * 4];
  portaccess::dlattachreq(fd, static_cast<std::uint32_t>(unit));
  portaccess::dlokack(fd, dlbuf);
}

}  // namespace

int main(int argc, char** argv) {
  portname = argv[parse_options(argc, argv)];
  open_streams(split_port_name());
  if (reclen < 0 || reclen > FRAME_BUF) {
    std::printf("invalid packet length: %d\n", reclen);
    return 1;
  }
  std::printf("%s: [ Using %s ]\n", portname, namebuf);

  portaccess::scc_mode sm{};
  get_mode(sm);
  portaccess::scc_mode saved = sm;
  ask_test_type();
  set_test_mode(sm);
  set_mode(sm);
  get_mode(sm);
  print_config(sm);

  quiet_period();
  first_packet();
  many_packets();

  // Only a complete run gives the port its mode back; every earlier end
  // leaves it in the test configuration for a look at what failed.
  set_mode(saved);
  return 0;
}
