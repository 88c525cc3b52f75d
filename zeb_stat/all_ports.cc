// The multi-port path: cards are found by probing the driver, and every
// port is reached on a fresh clone stream of its own, closed before the
// next one opens.
#include <fcntl.h>
#include <stropts.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/report.h"
#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

/// Opens the clone device and attaches the stream to port; a refused
/// attach ends the program. Returns the stream, or -1 when the open failed.
int open_port(const char* path, int port) {
  const int s = open(path, O_RDWR);
  if (s < 0) return -1;
  std::uint32_t reply[portaccess::DLBUF_WORDS];  // the attach acknowledgement
  portaccess::dlattachreq(s, static_cast<std::uint32_t>(port));
  portaccess::dlokack(s, reinterpret_cast<char*>(reply));
  return s;
}

/// Walks the cards from unit 0, calling each(port) for up to ports ports;
/// a card stops at its first failing port. tag names the walk in debug.
template <typename Each>
void walk_cards(Run& run, int ports, const char* tag, Each each) {
  int next = 0;
  while (ports > 0) {
    const int card = findFirstValidPort(run, next);
    if (run.debug) std::printf("%s:newPort = %d.\n", tag, card);
    if (card < 0) break;
    const int on_card = std::min(ports, NUMPORTSPERCARD);
    for (int i = 0; i < on_card; ++i)
      if (each(card + i) < 0) break;
    // The count is spent a whole card at a time, printed or not.
    ports -= NUMPORTSPERCARD;
    next = card + NUMPORTSPERCARD;
  }
}

}  // namespace

void get_all_stats(Run& run, int ports) {
  if (!run.out.json) print_header(run, ALLPORTS_TITLES);
  walk_cards(run, ports, "get_all", [&run](int port) { return get_one_stat(run, port); });
}

void clear_all_stats(Run& run, int ports) {
  walk_cards(run, ports, "clear_all", [&run](int port) { return clear_one_stat(run, port); });
  if (run.debug) std::printf("clear_all:getting %d ports.\n", ports);
  get_all_stats(run, ports);
}

int get_one_stat(Run& run, int port) {
  portaccess::scc_mode& sm = run.sm;
  portaccess::port_stats& st = run.st;
  char path[20] = "/dev/kav";
  const int s = open_port(path, port);
  if (s < 0) {
    std::printf("get_one:can't open device, %s.\n", path);
    return -1;
  }
  if (portaccess::strioctl(s, portaccess::S_IOCGETMODE, -1, MODE_LEN, &sm) < 0) {
    portaccess::request_failure("S_IOCGETMODE", "zeb_stat: can't get mode for /dev/kav%d", port);
    close(s);
    return -1;
  }
  if (portaccess::strioctl(s, portaccess::S_IOCGETSTATS, -1, STATS_LEN, &st) < 0) {
    portaccess::request_failure("S_IOCGETSTATS", "zeb_stat: can't get stats for /dev/kav%d", port);
    close(s);
    return -1;
  }
  if (run.out.json) {
    json_report(run.out.report, JsonPort{"kav", port, sm.sm_baud}, run.do_clear != 0, st);
    close(s);
    return port;
  }
  const unsigned isize = avgsize(st.ichar, st.ipack, MAX_MRU);
  const unsigned osize = avgsize(st.ochar, st.opack, MAX_MTU);
  std::printf(" kav%d\t%7u %7u %7u %7u %7u %7u %7u %7u %7u", port,
              static_cast<unsigned>(sm.sm_baud), st.ipack, st.opack,
              static_cast<unsigned>(st.under), static_cast<unsigned>(st.over),
              static_cast<unsigned>(st.abort), static_cast<unsigned>(st.crc), isize, osize);
  print_full_columns(run, st);
  close(s);
  return port;
}

int clear_one_stat(Run& run, int port) {
  char path[20] = "/dev/kav";
  const int s = open_port(path, port);
  if (s < 0) {
    if (run.debug) std::printf("Clear_one:can't open %s.\n", path);
    return -1;
  }
  if (portaccess::strioctl(s, portaccess::S_IOCCLRSTATS, -1, STATS_LEN, &run.st) < 0) {
    portaccess::request_failure("S_IOCCLRSTATS", "zeb_stat: can't clear stats for /dev/kav%d",
                                port);
    close(s);
    return -1;
  }
  close(s);
  if (run.debug) std::printf("clear_one_stat:returning %d.\n", port);
  return port;
}

int findFirstValidPort(Run& run, int start) {
  char path[20] = "/dev/kav";
  const int s = open(path, O_RDWR);
  if (s < 0) {
    const int e = errno;
    std::printf("Can't open device:%s, errno=%d.\n", path, e);
    errno = e;
    std::perror("Can't open device because:");
    return -1;
  }

  // A refused attach leaves the stream unattached, so the next unit is
  // tried on the same stream.
  std::uint32_t reply[portaccess::DLBUF_WORDS];  // each probe's acknowledgement
  int found = -1;
  int p = start;
  for (; p < LAST_POSSIBLE_PORTNUM; ++p) {
    portaccess::dlattachreq(s, static_cast<std::uint32_t>(p));
    strbuf ctl{portaccess::MAXDLBUF, 0, reinterpret_cast<char*>(reply)};
    int flags = 0;
    portaccess::strgetmsg(s, &ctl, nullptr, &flags, "findFirstValidPort");
    if (reply[0] == DL_OK_ACK) {
      found = p;
      break;
    }
  }
  if (found < 0 && run.debug) std::printf("findFirst:no such port %d.\n", p);

  if (close(s) < 0) {
    const int e = errno;
    std::printf("zeb_stat: error %d in closing %d.\n", e, s);
    errno = e;
    std::perror("Can't close device because:");
    return -1;
  }
  return found;
}

}  // namespace zeb_stat
