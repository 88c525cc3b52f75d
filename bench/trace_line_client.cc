// The reference for zeb_trace: its algorithm straight on the socket. It
// attaches the trace PPA, makes zeb_trace's two requests (S_IOCGETMODE,
// S_IOCSETTRACE), prints "Starting tracing...", then for each record one
// S_IOCGETTRACE round trip, a flush and the record's line (zeb_trace's own
// printer, so both print the same text), until a request is refused.
// Usage: trace_line_client (the device directory comes from KAV_DEVDIR).
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "bench/raw_stream.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/scc_mode.h"
#include "portaccess/trace_rec.h"
#include "zeb_trace/prt_trace.h"

namespace pa = portaccess;
using streams::wire::Header;

extern "C" void on_alarm(int) { _exit(1); }

int main() {
  const int fd = bench::raw::open_node("kav");
  if (fd < 0) {
    std::perror("trace_line_client: kav");
    return 1;
  }
  const dl_attach_req_t req{DL_ATTACH_REQ, pa::TRACE_PPA};
  if (!bench::raw::send(fd, Header{streams::wire::MSG, 0, sizeof req, -1, 0}, &req, sizeof req)) return 1;
  ::signal(SIGALRM, on_alarm);
  ::alarm(15);
  alignas(4) static std::uint32_t reply[pa::DLBUF_WORDS];
  Header h{};
  if (bench::raw::receive(fd, h, reply, sizeof reply) < 4) return 1;
  ::alarm(0);
  std::int32_t id = 1;
  pa::scc_mode sm{};
  int verbose = 0;
  if (bench::raw::request(fd, id++, pa::S_IOCGETMODE, -1, &sm, sizeof sm) < 0) return 1;
  if (bench::raw::request(fd, id++, pa::S_IOCSETTRACE, -1, &verbose, sizeof verbose) < 0) return 1;
  std::printf("Starting tracing...\n");
  for (;;) {
    pa::trace_rec rec{};
    if (bench::raw::request(fd, id++, pa::S_IOCGETTRACE, -1, &rec, sizeof rec) < 0) return 0;
    std::fflush(stdout);
    zeb_trace::prt_trace(rec);
  }
}
