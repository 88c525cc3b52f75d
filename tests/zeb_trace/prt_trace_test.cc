/*
 * Passes hand-built trace records to prt_trace with standard output captured, and compares the
 * text with the expected line, newline included. Records with event 0 and frame records print
 * without the stamp-and-data prefix, so the table holds them beside plain events.
 */
#include "zeb_trace/prt_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/zeb_trace/capture_stdout.h"
#include "tests/zeb_trace/trace_cases.h"

namespace {

using zeb_trace_test::capture_stdout;
using zeb_trace_test::event_rec;
using zeb_trace_test::frame_rec;

class PrtTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    // Frame records print their second as a local time of day, so the zone is fixed: 45296 is
    // 12*3600 + 34*60 + 56, which reads 12:34:56 under UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static std::string printed(const portaccess::trace_rec& r) {
    return capture_stdout([&] { zeb_trace::prt_trace(r); });
  }
};

struct RecordCase {
  portaccess::trace_rec rec;
  std::string line;
};

// The stamp is right-aligned to ten columns: 1234 gets six blanks, while the lowest 32-bit value
// needs eleven and widens the line. Frame lines give the unit in hex, so unit 10 prints as kava.
TEST_F(PrtTrace, OneLinePerRecord) {
  const std::vector<RecordCase> cases = {
      // The record prefix, then the event text.
      {event_rec(17, 2, 0x10, 0, 1234), "      1234  Data=11 2 10 0 ==> \t\tEvent=11 Data=2 10 0\n"},
      {event_rec(60, 65535, 0xffffffff, 0x80000000, -5),
       "        -5  Data=3c ffff ffffffff 80000000 ==> \t\tTx Watch Timer Expired: unit=65535\n"},
      {event_rec(300, 1, 2, 3, 2147483647),
       "2147483647  Data=12c 1 2 3 ==> \t\tUnknown trace event=12c Data=1 2 3\n"},
      {event_rec(1, 0, 0, 0, -2147483647 - 1),
       "-2147483648  Data=1 0 0 0 ==> \t\tUnknown trace event=1 Data=0 0 0\n"},
      {event_rec(105, 3, 0xa, 0xb, 7), "         7  Data=69 3 a b ==> Putnext: unit=3 qp=a msgp=b\n"},
      // Event 0: only the corrupted-record line, whatever else it holds.
      {event_rec(0, 5, 0x01130000, 9, 77), "zeb_trace: Corrupted trace record?\n"},
      {frame_rec(0, 45296, 1, 2, 12, 0x01130000, 0), "zeb_trace: Corrupted trace record?\n"},
      // Frame records are the frame decoder's line alone, without the prefix.
      {frame_rec(portaccess::TR_TXFRAME, 45296, 0x99, 4, 12, 0xff130000, 0),
       "12:34:56 00000099 kav4 len=0012  T: ff130000 00000000 fm: UI P/F=1\n"},
      {frame_rec(portaccess::TR_RXFRAME, 45296, 0x99, 10, 2, 0x01010000, 0),
       "12:34:56 00000099 kava len=0002  R: 01010000 00000000 fm: RR P/F=0 Nr=0\n"},
  };
  for (const RecordCase& c : cases) EXPECT_EQ(printed(c.rec), c.line);
}

}  // namespace
