// The single-port path: reach the named port, read (or clear and read) its
// counters, then report them once or hand over to the periodic display.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

void debug_counters() {
  std::printf("Main:ipack = %d, opack=%d, ichar=%d, ochar=%d.\n", static_cast<int>(st.ipack),
              static_cast<int>(st.opack), static_cast<int>(st.ichar), static_cast<int>(st.ochar));
  std::printf(
      "Main:others.abort=%d,crc=%d,cts=%d,dcd=%d,over=%d,under=%d,ierror=%d.oerror=%d,"
      "nobuf=%d,ishort=%d,ilong=%d,inactive=%d,idma=%d,olong=%d,ohung=%d,odma=%d.\n",
      st.abort, st.crc, st.cts, st.dcd, st.over, st.under, st.ierror, st.oerror, st.nobuf,
      st.ishort, st.ilong, st.inactive, st.idma, st.olong, st.ohung, st.odma);
}

[[noreturn]] void oneshot_report(const Output& out, const JsonPort& port) {
  if (out.json) {
    json_report(out.report, port, st);
    std::exit(0);
  }
  const unsigned isize = avgsize(st.ichar, st.ipack, MAX_MRU);
  const unsigned osize = avgsize(st.ochar, st.opack, MAX_MTU);
  print_header(ONESHOT_TITLES);
  std::printf(" %7u %7u %7u %7u %7u %7u %7u %7u %7u", static_cast<unsigned>(sm.sm_baud), st.ipack,
              st.opack, static_cast<unsigned>(st.under), static_cast<unsigned>(st.over),
              static_cast<unsigned>(st.abort), static_cast<unsigned>(st.crc), isize, osize);
  print_full_columns(st);
  std::exit(0);
}

[[noreturn]] void periodic_display(int interval, const Output& out, const JsonPort& port) {
  for (unsigned count = 0;; ++count) {
    std::fflush(stdout);
    sample(count, interval, out, port);
    ::sleep(static_cast<unsigned>(interval));
  }
}

}  // namespace

void one_port(int interval, const Output& out) {
  // The unit number starts at the first digit; what stands before it is the
  // clone device's path.
  char* digit = devprefix;
  while (*digit != '\0' && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  const int ppa = argtoint(digit);
  if (ppa < 0) {
    std::printf("linkprep: missing minor device number\n");
    std::exit(1);
  }
  *digit = '\0';
  if (debug) std::printf("devprefix %s ppa %d\n", devprefix, ppa);

  fd = open(devprefix, O_RDWR);
  if (fd < 0) {
    std::perror(errstr);
    std::exit(1);
  }
  portaccess::dlattachreq(fd, static_cast<std::uint32_t>(ppa));
  portaccess::dlokack(fd, reinterpret_cast<char*>(buf));
  if (debug) std::printf("dlokack:returned.\n");

  if (portaccess::strioctl(fd, portaccess::S_IOCGETMODE, -1, MODE_LEN, &sm) < 0) {
    std::perror("S_IOCGETMODE");
    std::fprintf(stderr, "zeb_stat: can't get sync mode info for %s\n", ifname);
    std::exit(1);
  }
  // A clear that succeeds stays done even when the read after it fails.
  if (do_clear && portaccess::strioctl(fd, portaccess::S_IOCCLRSTATS, -1, STATS_LEN, &st) < 0) {
    std::perror("S_IOCCLRSTATS");
    std::fprintf(stderr, "zeb_stat: can't clear stats for %s\n", ifname);
    std::exit(1);
  }
  if (debug) std::printf("length of ioctl = %d.\n", STATS_LEN);
  if (portaccess::strioctl(fd, portaccess::S_IOCGETSTATS, -1, STATS_LEN, &st) < 0) {
    std::perror("S_IOCGETSTATS");
    std::fprintf(stderr, "zeb_stat: can't get stats for %s\n", ifname);
    std::exit(1);
  }
  if (debug) debug_counters();

  // The port as read: the clone device's name and the unit attached.
  const JsonPort port{devprefix + sizeof "/dev/" - 1, ppa, sm.sm_baud};
  if (interval > 0) periodic_display(interval, out, port);
  oneshot_report(out, port);
}

}  // namespace zeb_stat
