// The periodic display: each line shows what changed since the last reading
// and how busy the line was in each direction.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "portaccess/control.h"
#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

namespace {

/// Set until the first line is printed: that line shows the totals.
int first_line = 1;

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

}  // namespace

void sample(unsigned count, int interval, const Output& out, const JsonPort& port) {
  portaccess::port_stats now{};
  if (portaccess::strioctl(fd, portaccess::S_IOCGETSTATS, -1, STATS_LEN, &now) < 0) {
    std::perror("S_IOCGETSTATS");
    std::fprintf(stderr, "zeb_stat: can't get stats for %s\n", ifname);
    std::exit(1);
  }
  if (debug)
    std::printf("Sample:ipack = %d, opack=%d, ichar=%d, ochar=%d.\n", static_cast<int>(now.ipack),
                static_cast<int>(now.opack), static_cast<int>(now.ichar),
                static_cast<int>(now.ochar));

  if (out.json) {
    // The first object holds the totals read at the start, as the first
    // line does; every later one the changes of all twenty counters.
    json_sample(out.report, port, first_line ? st : json_change(st, now),
                first_line ? 0 : static_cast<unsigned>(interval));
    first_line = 0;
    st = now;
    return;
  }

  std::uint32_t ibits = 0;
  std::uint32_t obits = 0;
  if (!first_line) {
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
  const unsigned iutil = utilisation(ibits, sm.sm_baud);
  const unsigned outil = utilisation(obits, sm.sm_baud);
  if (!first_line && do_full) {
    change(st.ierror, now.ierror);
    change(st.inactive, now.inactive);
    change(st.ishort, now.ishort);
    change(st.ilong, now.ilong);
    change(st.oerror, now.oerror);
    change(st.olong, now.olong);
    change(st.ohung, now.ohung);
  }
  first_line = 0;

  if (count % 20 == 0) print_header(SAMPLE_TITLES);
  std::printf(" %7u %7u %7u %7u %7u %7u %7u %6u%% %6u%%", static_cast<unsigned>(sm.sm_baud),
              st.ipack, st.opack, static_cast<unsigned>(st.under), static_cast<unsigned>(st.over),
              static_cast<unsigned>(st.abort), static_cast<unsigned>(st.crc), iutil, outil);
  print_full_columns(st);

  // The whole reading is the base of the next interval.
  st = now;
}

}  // namespace zeb_stat
