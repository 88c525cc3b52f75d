// A fairer reference for a tool's start to finish: open the clone device and
// attach port 0 through the port access library, as every tool does first,
// then end.
#include <fcntl.h>

#include <cstdio>

#include "portaccess/dlpi.h"
#include "streams/stream.h"

int main() {
  const int fd = streams::open("/dev/kav", O_RDWR);
  if (fd < 0) {
    std::perror("attach_only: /dev/kav");
    return 1;
  }
  static char buf[portaccess::DLBUF_WORDS * 4];
  portaccess::dlattachreq(fd, 0);
  portaccess::dlokack(fd, buf);
  return 0;
}
