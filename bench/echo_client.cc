// The reference for the loop test's rate: the least a program can do to
// send frames round a looping port. It opens the port's data device through
// the stream layer and, driven by poll, writes a frame whenever there is
// room and reads one whenever one waits, until COUNT frames have come back.
// It prints the frames received and the seconds from the first write to the
// last frame received, the span zeb_loop's own estimate covers.
// Usage: echo_client DEVICE COUNT LENGTH (the port must already loop).
#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "streams/stream.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: echo_client DEVICE COUNT LENGTH\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  const long length = std::strtol(argv[3], nullptr, 10);
  if (count <= 0 || length <= 0 || length > streams::MAX_PART) {
    std::fprintf(stderr, "echo_client: bad count or length\n");
    return 2;
  }
  const int fd = streams::open(argv[1], O_RDWR);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> frame(static_cast<std::size_t>(length), 'e');
  std::vector<char> in(static_cast<std::size_t>(length) + 1);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  long sent = 0, received = 0;
  while (received < count) {
    pollfd p{fd, static_cast<short>(sent < count ? POLLIN | POLLOUT : POLLIN), 0};
    if (streams::poll(&p, 1, 8000) != 1 || (p.revents & (POLLIN | POLLOUT)) == 0) break;
    if (p.revents & POLLIN) {
      if (streams::read(fd, in.data(), in.size()) != length) break;
      ++received;
      last = Clock::now();
    }
    if ((p.revents & POLLOUT) && sent < count) {
      if (streams::write(fd, frame.data(), frame.size()) != length) break;
      ++sent;
    }
  }
  std::printf("%ld %.9f\n", received, std::chrono::duration<double>(last - start).count());
  return received == count ? 0 : 1;
}
