// The control requests on the attached stream and the one write of a frame,
// each ending the program with its own lines when it fails; and the read of
// a frame.
#include <stropts.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "portaccess/control.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

using namespace portaccess;

void get_mode(scc_mode& sm) {
  if (portaccess::strioctl(fd, S_IOCGETMODE, -1, sizeof sm, &sm) < 0) {
    std::perror("S_IOCGETMODE");
    std::fprintf(stderr, "zeb_loop: can't get sync mode info for %s\n", namebuf);
    std::exit(1);
  }
}

void set_mode(scc_mode& sm) {
  if (portaccess::strioctl(fd, S_IOCSETMODE, -1, sizeof sm, &sm) < 0) {
    std::perror("S_IOCSETMODE");
    std::fprintf(stderr, "zeb_loop: can't set sync mode info for %s\n", namebuf);
    std::exit(1);
  }
}

void get_stats(port_stats& st) {
  if (portaccess::strioctl(fd, S_IOCGETSTATS, -1, sizeof st, &st) < 0) {
    std::perror("S_IOCGETSTATS");
    std::exit(1);
  }
}

void write_packet() {
  if (write(fd_data, packet, static_cast<std::size_t>(reclen)) != reclen) {
    std::fprintf(stderr, "packet write failed, errno %d\n", errno);
    std::exit(1);
  }
}

ssize_t read_frame(std::size_t n) {
  const ssize_t r = read(fd_data, bigbuf, n);
  if (r >= 0 || errno != EBADMSG) return r;
  // A message with a control part, or a high-priority one, is first in
  // line and read leaves it there: take it off whole, so that it is met once.
  const int saved = errno;
  char ctl[FRAME_BUF];
  strbuf c{sizeof ctl, 0, ctl};
  strbuf d{sizeof bigbuf, 0, reinterpret_cast<char*>(bigbuf)};
  int flags = 0;
  while (getmsg(fd_data, &c, &d, &flags) > 0) flags = 0;
  errno = saved;
  return -1;
}

}  // namespace zeb_loop
