// The first frame: build the test frame and prove one round trip.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

constexpr int ATTEMPTS = 5;

/// Fills the first reclen bytes of packet: the -d byte, or the next values
/// of rand, which is never seeded so that every run sends the same frame.
void fill_packet(Test& test) {
  for (int i = 0; i < test.reclen; ++i)
    test.packet[i] =
        static_cast<unsigned char>(test.data != -1 ? test.data & 0xff : std::rand() & 0xff);
}

/// One attempt: true when the frame came back intact.
bool attempt(Test& test) {
  write_packet(test);
  test.pfd = {test.fd_data, POLLIN, 0};
  const int r = poll(&test.pfd, 1, test.long_time);
  if (r < 0) std::perror("poll");
  if (r == 0) std::printf("%s: poll: nothing to read.\n", test.portname);
  // A hung-up stream is ready without input; its end-of-file is no frame.
  if (r != 1 || !(test.pfd.revents & POLLIN)) return false;
  const ssize_t n = read_frame(test, static_cast<std::size_t>(test.reclen));
  if (n != test.reclen) {
    std::printf("%s: len %d should be %d\n", test.portname, static_cast<int>(n), test.reclen);
    return false;
  }
  if (std::memcmp(test.bigbuf, test.packet, static_cast<std::size_t>(test.reclen)) == 0)
    return true;
  std::printf("%s: Received corrupted data packet!\n", test.portname);
  if (test.verbose) dump_frame(test, static_cast<int>(n));
  return false;
}

}  // namespace

void first_packet(Test& test) {
  fill_packet(test);
  std::printf("%s: [ Trying first packet ]\n", test.portname);
  portaccess::port_stats before{};
  get_stats(test, before);
  for (int i = 0; i < ATTEMPTS; ++i)
    if (attempt(test)) return;
  std::printf("%s: Loopback has TOTALLY FAILED - ", test.portname);
  std::printf("%s: no packets returned after %d attempts\n", test.portname, ATTEMPTS);
  portaccess::port_stats after{};
  get_stats(test, after);
  if (after.opack == before.opack)
    std::printf("%s: No packets transmitted - no transmit clock present\n", test.portname);
  std::exit(1);
}

}  // namespace zeb_loop
