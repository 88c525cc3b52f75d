// The reference for draining the trace: the least a client can do over the
// stream layer. It attaches the trace PPA with one putmsg and one getmsg,
// then issues one S_IOCGETTRACE round trip per record and writes each
// 24-byte record to standard output, until a request fails.
// Usage: trace_client (the device directory comes from KAV_DEVDIR).
#include <fcntl.h>

#include <cstdio>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/trace_rec.h"
#include "streams/stream.h"

namespace pa = portaccess;

int main() {
  const int fd = streams::open("/dev/kav", O_RDWR);
  if (fd < 0) {
    std::perror("trace_client: /dev/kav");
    return 1;
  }
  dl_attach_req_t req{DL_ATTACH_REQ, pa::TRACE_PPA};
  streams::strbuf ctl{0, sizeof req, reinterpret_cast<char*>(&req)};
  if (streams::putmsg(fd, &ctl, nullptr, 0) < 0) {
    std::perror("trace_client: putmsg");
    return 1;
  }
  char ack[64];
  streams::strbuf reply{sizeof ack, 0, ack};
  int flags = 0;
  if (streams::getmsg(fd, &reply, nullptr, &flags) < 0) {
    std::perror("trace_client: getmsg");
    return 1;
  }
  long records = 0;
  while (true) {
    pa::trace_rec r{};
    streams::strioctl io{pa::S_IOCGETTRACE, -1, sizeof r, reinterpret_cast<char*>(&r)};
    if (streams::ioctl(fd, I_STR, &io) < 0) break;
    std::fwrite(&r, sizeof r, 1, stdout);
    ++records;
  }
  std::fprintf(stderr, "trace_client: %ld records\n", records);
  return 0;
}
