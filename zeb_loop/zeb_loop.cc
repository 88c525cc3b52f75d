// The loopback test of one port, phase by phase: the command line, the
// port's streams and test mode, the quiet line, the first frame, the
// many-frame run, and the mode given back.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portaccess/portaccess.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

/// Longest port name that "/dev/" and the name leave room for in namebuf.
constexpr std::size_t MAX_PORTNAME = NAME_BUF - sizeof "/dev/";

/// Splits the port name into device prefix and unit number; a name without
/// a unit number ends the program with status 0, nothing opened.
int split_port_name(Test& test) {
  if (std::strlen(test.portname) > MAX_PORTNAME) {
    std::fprintf(stderr, "zeb_loop: port name %s too long (at most %zu characters)\n",
                 test.portname, MAX_PORTNAME);
    std::exit(1);
  }
  // Fits: the name was measured against MAX_PORTNAME above.
  std::strcpy(test.clonedevname, test.portname);  // NOLINT(clang-analyzer-security.insecureAPI.strcpy)
  const std::size_t digit = std::strcspn(test.clonedevname, "0123456789");
  const int unit = argtoint(test.clonedevname + digit);
  if (unit < 0) {
    std::printf("zeb_loop: missing minor\n");
    std::exit(0);
  }
  test.clonedevname[digit] = '\0';
  return unit;
}

/// Opens the data path and the clone device, and attaches the clone stream
/// to the unit.
void open_streams(Test& test, int unit) {
  // Both paths fit: the name was measured in split_port_name.
  std::snprintf(test.namebuf, sizeof test.namebuf, "/dev/%s", test.portname);
  std::fprintf(stderr, "open(%s)\n", test.namebuf);
  test.fd_data = open(test.namebuf, O_RDWR);
  if (test.fd_data < 0) {
    std::perror("zeb_loop");
    std::fprintf(stderr, "zeb_loop: cannot open data path %s\n", test.namebuf);
    std::exit(1);
  }
  std::snprintf(test.clonenamebuf, sizeof test.clonenamebuf, "/dev/%s", test.clonedevname);
  test.fd = open(test.clonenamebuf, O_RDWR);
  if (test.fd < 0) {
    std::perror("zeb_loop");
    std::fprintf(stderr, "zeb_loop: cannot open clone %s\n", test.clonenamebuf);
    std::exit(1);
  }
  alignas(4) static char dlbuf[portaccess::DLBUF_WORDS * 4];
  portaccess::dlattachreq(test.fd, static_cast<std::uint32_t>(unit));
  portaccess::dlokack(test.fd, dlbuf);
}

}  // namespace

int tool_main(int argc, char** argv) {
  Test test;
  test.portname = argv[parse_options(test, argc, argv)];
  open_streams(test, split_port_name(test));
  if (test.reclen < 0 || test.reclen > FRAME_BUF) {
    std::printf("invalid packet length: %d\n", test.reclen);
    return 1;
  }
  std::printf("%s: [ Using %s ]\n", test.portname, test.namebuf);

  portaccess::scc_mode sm{};
  get_mode(test, sm);
  portaccess::scc_mode saved = sm;
  ask_test_type(test);
  set_test_mode(test, sm);
  set_mode(test, sm);
  get_mode(test, sm);
  print_config(test, sm);

  quiet_period(test);
  first_packet(test);
  many_packets(test);

  // Only a complete run gives the port its mode back; every earlier end
  // leaves it in the test configuration for a look at what failed.
  set_mode(test, saved);
  return 0;
}

}  // namespace zeb_loop
