// The control requests on the attached stream and the one write of a frame,
// each ending the program with its own lines when it fails; and the read of
// a frame.
#include <stropts.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "portaccess/control.h"
#include "portaccess/report.h"
#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

using namespace portaccess;

void get_mode(const Test& test, scc_mode& sm) {
  if (portaccess::strioctl(test.fd, S_IOCGETMODE, -1, sizeof sm, &sm) < 0)
    request_failed("S_IOCGETMODE", "zeb_loop: can't get sync mode info for %s", test.namebuf);
}

void set_mode(const Test& test, scc_mode& sm) {
  if (portaccess::strioctl(test.fd, S_IOCSETMODE, -1, sizeof sm, &sm) < 0)
    request_failed("S_IOCSETMODE", "zeb_loop: can't set sync mode info for %s", test.namebuf);
}

void get_stats(const Test& test, port_stats& st) {
  if (portaccess::strioctl(test.fd, S_IOCGETSTATS, -1, sizeof st, &st) < 0) syserr("S_IOCGETSTATS");
}

void write_packet(const Test& test) {
  if (write(test.fd_data, test.packet, static_cast<std::size_t>(test.reclen)) != test.reclen) {
    std::fprintf(stderr, "packet write failed, errno %d\n", errno);
    std::exit(1);
  }
}

ssize_t read_frame(Test& test, std::size_t n) {
  const ssize_t r = read(test.fd_data, test.bigbuf, n);
  if (r >= 0 || errno != EBADMSG) return r;
  // A message with a control part, or a high-priority one, is first in
  // line and read leaves it there: take it off whole, so that it is met once.
  const int saved = errno;
  char ctl[FRAME_BUF];
  strbuf c{sizeof ctl, 0, ctl};
  strbuf d{sizeof test.bigbuf, 0, reinterpret_cast<char*>(test.bigbuf)};
  int flags = 0;
  while (getmsg(test.fd_data, &c, &d, &flags) > 0) flags = 0;
  errno = saved;
  return -1;
}

}  // namespace zeb_loop
