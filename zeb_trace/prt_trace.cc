/*
 * Offers each record to the frame decoder first, and prints the prefix and event text when that
 * decoder declines it.
 */
#include "zeb_trace/prt_trace.h"

#include <cstdio>

#include "zeb_trace/parse_sdlc.h"
#include "zeb_trace/parse_trace.h"

namespace zeb_trace {

void prt_trace(const kav::trace_rec& r) {
  if (r.tr_event == 0) {
    std::printf("zeb_trace: Corrupted trace record?\n");
    return;
  }
  if (parse_sdlc(r) == 1) return;
  // The line is left open here; parse_trace supplies the newline.
  std::printf("%10d  Data=%x %x %x %x ==> ", r.tr_stamp, static_cast<unsigned>(r.tr_event),
              static_cast<unsigned>(r.tr_unit), r.tr_data1, r.tr_data2);
  parse_trace(r);
}

}  // namespace zeb_trace
