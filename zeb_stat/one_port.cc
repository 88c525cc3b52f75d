// The single-port path: reach the named port, read (or clear and read) its
// counters, then report them once or show them at an interval, each line
// what changed since the last reading and how busy the line was in each
// direction.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/report.h"
#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

void debug_counters(const portaccess::port_stats& st) {
  std::printf("Main:ipack = %d, opack=%d, ichar=%d, ochar=%d.\n", static_cast<int>(st.ipack),
              static_cast<int>(st.opack), static_cast<int>(st.ichar), static_cast<int>(st.ochar));
  std::printf(
      "Main:others.abort=%d,crc=%d,cts=%d,dcd=%d,over=%d,under=%d,ierror=%d.oerror=%d,"
      "nobuf=%d,ishort=%d,ilong=%d,inactive=%d,idma=%d,olong=%d,ohung=%d,odma=%d.\n",
      st.abort, st.crc, st.cts, st.dcd, st.over, st.under, st.ierror, st.oerror, st.nobuf,
      st.ishort, st.ilong, st.inactive, st.idma, st.olong, st.ohung, st.odma);
}

[[noreturn]] void oneshot_report(const Run& run, const JsonPort& port) {
  const portaccess::port_stats& st = run.st;
  if (run.out.json) {
    json_report(run.out.report, port, run.do_clear != 0, st);
    std::exit(0);
  }
  const unsigned isize = avgsize(st.ichar, st.ipack, MAX_MRU);
  const unsigned osize = avgsize(st.ochar, st.opack, MAX_MTU);
  print_header(run, ONESHOT_TITLES);
  std::printf(" %7u %7u %7u %7u %7u %7u %7u %7u %7u", static_cast<unsigned>(run.sm.sm_baud),
              st.ipack, st.opack, static_cast<unsigned>(st.under), static_cast<unsigned>(st.over),
              static_cast<unsigned>(st.abort), static_cast<unsigned>(st.crc), isize, osize);
  print_full_columns(run, st);
  std::exit(0);
}

/// A change of an unsigned counter; a counter that fell gives 0.
void change(std::uint32_t& base, std::uint32_t now) { base = now < base ? 0 : now - base; }

/// A change of a signed counter, the difference taken in 32 bits as the
/// driver's counters wrap; a negative difference gives 0.
void change(std::int32_t& base, std::int32_t now) {
  const auto diff =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(base));
  base = diff < 0 ? 0 : diff;
}

/// Percent of speed that bits per second make, in signed 32-bit terms; 0
/// for a speed of 0. Divided in 64 bits so that no speed the driver reports
/// can trap the division.
unsigned utilisation(std::uint32_t bits, std::int32_t speed) {
  if (speed == 0) return 0;
  const auto percent = static_cast<std::int32_t>(bits * 100u);
  return static_cast<unsigned>(static_cast<std::int32_t>(std::int64_t{percent} / speed));
}

/// One line of the periodic display (under -j the object of one sample of
/// port); count is the number of lines printed before it. A failed read
/// ends the program.
void sample(Run& run, unsigned count, int interval, const JsonPort& port) {
  portaccess::port_stats& st = run.st;
  portaccess::port_stats now{};
  if (portaccess::strioctl(run.fd, portaccess::S_IOCGETSTATS, -1, STATS_LEN, &now) < 0)
    portaccess::request_failed("S_IOCGETSTATS", "zeb_stat: can't get stats for %s", run.ifname());
  if (run.debug)
    std::printf("Sample:ipack = %d, opack=%d, ichar=%d, ochar=%d.\n", static_cast<int>(now.ipack),
                static_cast<int>(now.opack), static_cast<int>(now.ichar),
                static_cast<int>(now.ochar));

  if (run.out.json) {
    // The first object holds the totals read at the start, as the first
    // line does; every later one the changes of all twenty counters.
    json_sample(run.out.report, port, run.first_line ? st : json_change(st, now),
                run.first_line ? 0 : static_cast<unsigned>(interval));
    run.first_line = false;
    st = now;
    return;
  }

  std::uint32_t ibits = 0;
  std::uint32_t obits = 0;
  if (!run.first_line) {
    change(st.ipack, now.ipack);
    change(st.opack, now.opack);
    change(st.ichar, now.ichar);
    change(st.ochar, now.ochar);
    change(st.crc, now.crc);
    change(st.over, now.over);
    change(st.under, now.under);
    change(st.abort, now.abort);
    const auto seconds = static_cast<std::uint32_t>(interval);
    ibits = st.ichar * 8u / seconds;
    obits = st.ochar * 8u / seconds;
  }
  const unsigned iutil = utilisation(ibits, run.sm.sm_baud);
  const unsigned outil = utilisation(obits, run.sm.sm_baud);
  if (!run.first_line && run.do_full) {
    change(st.ierror, now.ierror);
    change(st.inactive, now.inactive);
    change(st.ishort, now.ishort);
    change(st.ilong, now.ilong);
    change(st.oerror, now.oerror);
    change(st.olong, now.olong);
    change(st.ohung, now.ohung);
  }
  run.first_line = false;

  if (count % 20 == 0) print_header(run, SAMPLE_TITLES);
  std::printf(" %7u %7u %7u %7u %7u %7u %7u %6u%% %6u%%", static_cast<unsigned>(run.sm.sm_baud),
              st.ipack, st.opack, static_cast<unsigned>(st.under), static_cast<unsigned>(st.over),
              static_cast<unsigned>(st.abort), static_cast<unsigned>(st.crc), iutil, outil);
  print_full_columns(run, st);

  // The whole reading is the base of the next interval.
  st = now;
}

[[noreturn]] void periodic_display(Run& run, int interval, const JsonPort& port) {
  for (unsigned count = 0;; ++count) {
    std::fflush(stdout);
    sample(run, count, interval, port);
    ::sleep(static_cast<unsigned>(interval));
  }
}

}  // namespace

void one_port(Run& run, int interval) {
  // The unit number starts at the first digit; what stands before it is the
  // clone device's path.
  char* digit = run.devprefix;
  while (*digit != '\0' && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  const int ppa = argtoint(digit);
  if (ppa < 0) {
    std::printf("linkprep: missing minor device number\n");
    std::exit(1);
  }
  *digit = '\0';
  if (run.debug) std::printf("devprefix %s ppa %d\n", run.devprefix, ppa);

  run.fd = open(run.devprefix, O_RDWR);
  if (run.fd < 0) {
    std::perror(run.errstr);
    std::exit(1);
  }
  std::uint32_t reply[portaccess::DLBUF_WORDS];  // the attach acknowledgement
  portaccess::dlattachreq(run.fd, static_cast<std::uint32_t>(ppa));
  portaccess::dlokack(run.fd, reinterpret_cast<char*>(reply));
  if (run.debug) std::printf("dlokack:returned.\n");

  if (portaccess::strioctl(run.fd, portaccess::S_IOCGETMODE, -1, MODE_LEN, &run.sm) < 0)
    portaccess::request_failed("S_IOCGETMODE", "zeb_stat: can't get sync mode info for %s",
                               run.ifname());
  // A clear that succeeds stays done even when the read after it fails.
  if (run.do_clear &&
      portaccess::strioctl(run.fd, portaccess::S_IOCCLRSTATS, -1, STATS_LEN, &run.st) < 0)
    portaccess::request_failed("S_IOCCLRSTATS", "zeb_stat: can't clear stats for %s",
                               run.ifname());
  if (run.debug) std::printf("length of ioctl = %d.\n", STATS_LEN);
  if (portaccess::strioctl(run.fd, portaccess::S_IOCGETSTATS, -1, STATS_LEN, &run.st) < 0)
    portaccess::request_failed("S_IOCGETSTATS", "zeb_stat: can't get stats for %s", run.ifname());
  if (run.debug) debug_counters(run.st);

  // The port as read: the clone device's name and the unit attached.
  const JsonPort port{run.devprefix + sizeof "/dev/" - 1, ppa, run.sm.sm_baud};
  if (interval > 0) periodic_display(run, interval, port);
  oneshot_report(run, port);
}

}  // namespace zeb_stat
