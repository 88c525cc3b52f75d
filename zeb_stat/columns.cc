// The report columns that the one-shot report, the periodic display and the
// multi-port report share.
#include <cstdio>

#include "zeb_stat/zeb_stat.h"

namespace zeb_stat {

const char ONESHOT_TITLES[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize";
const char SAMPLE_TITLES[] =
    "    speed   ipkts   opkts  undrun  ovrrun   abort     crc   iutil   outil";
const char ALLPORTS_TITLES[] =
    " port      speed   ipkts   opkts  undrun  ovrrun   abort     crc   isize   osize";

namespace {
// Unlike the shared title strings, this one ends its own line, so print_header adds no newline
// after it.
constexpr char FULL_TITLES[] = "   ierror  inactiv ishort  ilong   oerror  olong   ohung\n";
}  // namespace

// Integer division drops the fraction, and zero frames must return before it. For example, 5000
// bytes in 3 frames give 1666, which a cap of 1600 cuts to 1600.
unsigned avgsize(std::uint32_t bytes, std::uint32_t frames, unsigned cap) {
  if (frames == 0) return 0;
  const unsigned size = bytes / frames;
  return size > cap ? cap : size;
}

void print_header(const Run& run, const char* titles) {
  std::fputs(titles, stdout);
  std::fputs(run.do_full ? FULL_TITLES : "\n", stdout);
}

// Callers print their own columns without a newline and rely on this call to end the line, with or
// without -f. The casts make a negative counter print as a large unsigned number.
void print_full_columns(const Run& run, const portaccess::port_stats& r) {
  if (!run.do_full) {
    std::putchar('\n');
    return;
  }
  std::printf(" %7u %7u %7u %7u %7u %7u %7u\n", static_cast<unsigned>(r.ierror),
              static_cast<unsigned>(r.inactive), static_cast<unsigned>(r.ishort),
              static_cast<unsigned>(r.ilong), static_cast<unsigned>(r.oerror),
              static_cast<unsigned>(r.olong), static_cast<unsigned>(r.ohung));
}

}  // namespace zeb_stat
