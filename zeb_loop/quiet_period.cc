// The quiet-line check: nothing may arrive while the program sends nothing.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

/// True when a frame has come within short_time. After a hang-up poll
/// reports POLLHUP alone for ever and read gives end-of-file: that is no
/// frame, and taking it for one would read and discard for ever.
bool frame_within_short_time(Test& test) {
  test.pfd = {test.fd_data, POLLIN, 0};
  return poll(&test.pfd, 1, test.short_time) == 1 && (test.pfd.revents & POLLIN);
}

}  // namespace

void quiet_period(Test& test) {
  std::printf("%s: [ checking for quiet line ]\n", test.portname);
  while (frame_within_short_time(test)) (void)read_frame(test, sizeof test.bigbuf);
  if (frame_within_short_time(test)) {
    std::printf("%s: packet received but none sent!\n", test.portname);
    std::printf("%s: quiesce other end before starting zeb_loop\n", test.portname);
    std::exit(1);
  }
}

}  // namespace zeb_loop
