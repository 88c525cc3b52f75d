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
void fill_packet() {
  for (int i = 0; i < reclen; ++i)
    packet[i] = static_cast<unsigned char>(data != -1 ? data & 0xff : std::rand() & 0xff);
}

/// One attempt: true when the frame came back intact.
bool attempt() {
  write_packet();
  pfd = {fd_data, POLLIN, 0};
  const int r = poll(&pfd, 1, long_time);
  if (r < 0) std::perror("poll");
  if (r == 0) std::printf("%s: poll: nothing to read.\n", portname);
  // A hung-up stream is ready without input; its end-of-file is no frame.
  if (r != 1 || !(pfd.revents & POLLIN)) return false;
  const ssize_t n = read_frame(static_cast<std::size_t>(reclen));
  if (n != reclen) {
    std::printf("%s: len %d should be %d\n", portname, static_cast<int>(n), reclen);
    return false;
  }
  if (std::memcmp(bigbuf, packet, static_cast<std::size_t>(reclen)) == 0) return true;
  std::printf("%s: Received corrupted data packet!\n", portname);
  if (verbose) dump_frame(static_cast<int>(n));
  return false;
}

}  // namespace

void first_packet() {
  fill_packet();
  std::printf("%s: [ Trying first packet ]\n", portname);
  portaccess::port_stats before{};
  get_stats(before);
  for (int i = 0; i < ATTEMPTS; ++i)
    if (attempt()) return;
  std::printf("%s: Loopback has TOTALLY FAILED - ", portname);
  std::printf("%s: no packets returned after %d attempts\n", portname, ATTEMPTS);
  portaccess::port_stats after{};
  get_stats(after);
  if (after.opack == before.opack)
    std::printf("%s: No packets transmitted - no transmit clock present\n", portname);
  std::exit(1);
}

}  // namespace zeb_loop
