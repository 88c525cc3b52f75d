/*
 * Checks the exact line parse_sdlc prints for a trace record and the value it returns: 1 with a
 * line for sent and received frames, 0 with no text for the other event codes tried. Records built
 * by frame_rec go through the fixture's print helper, which captures standard output, and the
 * result is compared with literal text or with text formatted in the test. The fixture sets the
 * time zone before each test, because the expected clock times are in UTC.
 */
#include "zeb_trace/parse_sdlc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/zeb_trace/capture_stdout.h"
#include "tests/zeb_trace/trace_cases.h"

namespace {

using portaccess::TR_RXFRAME;
using portaccess::TR_TXFRAME;
using zeb_trace_test::capture_stdout;
using zeb_trace_test::frame_rec;

constexpr std::int32_t NOON_PAST = 12 * 3600 + 34 * 60 + 56;  // 12:34:56 UTC, day one

class ParseSdlc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The header shows local time; pin it so the text is known.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ at once; not every time conversion call is
    // required to reread it.
    tzset();
  }

  struct Printed {
    int result;
    std::string text;
  };
  // The lambda writes the return value into p by reference, which is ready in time because
  // capture_stdout runs it before returning the text.
  static Printed print(const portaccess::trace_rec& r) {
    Printed p{};
    p.text = capture_stdout([&] { p.result = zeb_trace::parse_sdlc(r); });
    return p;
  }
};

struct FrameCase {
  std::uint16_t event;
  // Seconds since the epoch, shown as time of day without the date: -1 is the last second of the
  // day before, so it prints 23:59:59.
  std::int32_t time;
  // Signed here but printed as eight hexadecimal digits, so -1 shows as ffffffff.
  std::int32_t stamp;
  std::uint16_t unit;
  // Does not limit the decoding: the row with length 0 still shows both data words and a frame
  // name.
  std::uint16_t len;
  // The frame's first four bytes, first byte highest: 0xff130000 has address ff and control 13.
  std::uint32_t d1;
  // Bytes five to eight in the same order; the frame reject rows take Z, Y, X and W from its top
  // byte.
  std::uint32_t d2;
  std::string line;
};

// The control byte decides the text. 0x98 has its low bit clear, so it is an information frame:
// bits 5 to 7 give Nr=4, bit 4 gives P/F=1 and bits 1 to 3 give Ns=4. 0x59 ends in binary 01, a
// supervisory frame, whose bits 2 and 3 select REJ, with P/F=1 and Nr=2. In a frame reject, a
// fifth byte of 0xfc splits into Z=1f, Y=1, X=0 and W=0.
const std::vector<FrameCase> frame_cases = {
    // A 12-byte UI frame sent and received on unit 12: decimal unit when
    // sent, hexadecimal when received; the stamp looks alike on both.
    {TR_TXFRAME, NOON_PAST, 0x1234abcd, 12, 12, 0xff130000, 0,
     "12:34:56 1234abcd kav12 len=0012  T: ff130000 00000000 fm: UI P/F=1\n"},
    {TR_RXFRAME, NOON_PAST, 0x1234abcd, 12, 12, 0xff130000, 0,
     "12:34:56 1234abcd kavc len=0012  R: ff130000 00000000 fm: UI P/F=1\n"},
    {TR_TXFRAME, 0, 1, 3, 4, 0x03030000, 0x00000001,
     "00:00:00 00000001 kav3 len=0004  T: 03030000 00000001 fm: UI P/F=0\n"},
    {TR_RXFRAME, 86399, -1, 65535, 9, 0x01130000, 0xdeadbeef,
     "23:59:59 ffffffff kavffff len=0009  R: 01130000 deadbeef fm: UI P/F=1\n"},
    {TR_TXFRAME, -1, 0x7fffffff, 65535, 0, 0x01130000, 0,
     "23:59:59 7fffffff kav65535 len=0000  T: 01130000 00000000 fm: UI P/F=1\n"},
    // Lengths: padded to four digits, longer ones in full.
    {TR_TXFRAME, NOON_PAST, 0, 0, 999, 0x01030000, 0,
     "12:34:56 00000000 kav0 len=0999  T: 01030000 00000000 fm: UI P/F=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 0, 12345, 0x01030000, 0,
     "12:34:56 00000000 kav0 len=12345  T: 01030000 00000000 fm: UI P/F=0\n"},
    {TR_RXFRAME, NOON_PAST, 0, 0, 65535, 0x01030000, 0,
     "12:34:56 00000000 kav0 len=65535  R: 01030000 00000000 fm: UI P/F=0\n"},
    // Information frames: P/F, N(R) and N(S).
    {TR_TXFRAME, NOON_PAST, 0, 1, 20, 0x01980000, 0,
     "12:34:56 00000000 kav1 len=0020  T: 01980000 00000000 fm: I-FR P/F=1 Nr=4 Ns=4\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 20, 0x01000000, 0,
     "12:34:56 00000000 kav1 len=0020  T: 01000000 00000000 fm: I-FR P/F=0 Nr=0 Ns=0\n"},
    {TR_RXFRAME, NOON_PAST, 0, 1, 20, 0x01ee0000, 0,
     "12:34:56 00000000 kav1 len=0020  R: 01ee0000 00000000 fm: I-FR P/F=0 Nr=7 Ns=7\n"},
    // Supervisory frames.
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x01310000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 01310000 00000000 fm: RR P/F=1 Nr=1\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x01850000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 01850000 00000000 fm: RNR P/F=0 Nr=4\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x01590000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 01590000 00000000 fm: REJ P/F=1 Nr=2\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x010d0000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 010d0000 00000000 fm: UNKNOWN!!! P/F=0 Nr=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x011d0000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 011d0000 00000000 fm: UNKNOWN!!! P/F=1 Nr=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x01fd0000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 01fd0000 00000000 fm: UNKNOWN!!! P/F=1 Nr=7\n"},
    // Unnumbered frames without a name.
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x018f0000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 018f0000 00000000 fm: UNKNOWN!!! P/F=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 2, 0x019f0000, 0,
     "12:34:56 00000000 kav1 len=0002  T: 019f0000 00000000 fm: UNKNOWN!!! P/F=1\n"},
    // Frame reject: C is byte 3, Nr and Ns from byte 4, Z Y X W from byte 5,
    // Z keeping all five upper bits.
    {TR_TXFRAME, NOON_PAST, 0, 1, 5, 0x01873ab4, 0x0f000000,
     "12:34:56 00000000 kav1 len=0005  T: 01873ab4 0f000000"
     " fm: FRMR P/F=0 C=3a Nr=5 Ns=2 Z=1 Y=1 X=1 W=1\n"},
    {TR_RXFRAME, NOON_PAST, 0, 1, 5, 0x01970000, 0x10000000,
     "12:34:56 00000000 kav1 len=0005  R: 01970000 10000000"
     " fm: FRMR P/F=1 C=0 Nr=0 Ns=0 Z=2 Y=0 X=0 W=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 5, 0x0187ffee, 0xfc00ffff,
     "12:34:56 00000000 kav1 len=0005  T: 0187ffee fc00ffff"
     " fm: FRMR P/F=0 C=ff Nr=7 Ns=7 Z=1f Y=1 X=0 W=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 5, 0x01870002, 0x02000000,
     "12:34:56 00000000 kav1 len=0005  T: 01870002 02000000"
     " fm: FRMR P/F=0 C=0 Nr=0 Ns=1 Z=0 Y=0 X=1 W=0\n"},
    {TR_TXFRAME, NOON_PAST, 0, 1, 5, 0x01870000, 0x04000000,
     "12:34:56 00000000 kav1 len=0005  T: 01870000 04000000"
     " fm: FRMR P/F=0 C=0 Nr=0 Ns=0 Z=0 Y=1 X=0 W=0\n"},
};

TEST_F(ParseSdlc, FrameLines) {
  for (const FrameCase& c : frame_cases) {
    const Printed p = print(frame_rec(c.event, c.time, c.stamp, c.unit, c.len, c.d1, c.d2));
    EXPECT_EQ(p.result, 1) << c.line;
    EXPECT_EQ(p.text, c.line);
  }
}

struct UnnumberedName {
  // Bit 4 must be clear in each entry, since the test ORs P/F into it; with the bit already set,
  // both passes would send the same byte while the first expected P/F=0.
  unsigned control_pf_clear;
  std::string name;
};

// The lookup ignores P/F: both values of every command print its name.
TEST_F(ParseSdlc, EveryUnnumberedNameWithPfClearAndSet) {
  const std::vector<UnnumberedName> names = {
      {0x03, "UI"},   {0x07, "RIM/SIM"}, {0x0F, "DM"},    {0x23, "UP"},    {0x2F, "SABM"},
      {0x43, "RD/DISC"}, {0x63, "UA"},   {0x83, "SNRM"},  {0xAF, "XID"},   {0xC7, "CFGR"},
      {0xCF, "SNRME"}, {0xE3, "TEST"},   {0xEF, "BCN"},
      // Unnumbered values that the table does not list.
      {0x0B, "UNKNOWN!!!"}, {0x27, "UNKNOWN!!!"}, {0x6F, "UNKNOWN!!!"}, {0xE7, "UNKNOWN!!!"},
  };
  for (const UnnumberedName& n : names) {
    for (unsigned pf = 0; pf < 2; ++pf) {
      // For UA, 0x63 becomes 0x73 when pf is 1, and d1 is then 0x01730000.
      const unsigned control = n.control_pf_clear | (pf << 4);
      const std::uint32_t d1 = 0x01000000u | (control << 16);
      char want[160];
      std::snprintf(want, sizeof want,
                    "12:34:56 00000042 kav2 len=0003  T: %08x 00000000 fm: %s P/F=%u\n", d1,
                    n.name.c_str(), pf);
      EXPECT_EQ(print(frame_rec(TR_TXFRAME, NOON_PAST, 0x42, 2, 3, d1, 0)).text, want);
    }
  }
}

TEST_F(ParseSdlc, OtherRecordsPrintNothing) {
  for (std::uint16_t event : {0, 1, 17, 259, 262, 300, 0xffff}) {
    // The data word would decode as a UI frame, so the event code alone has to keep the output
    // empty.
    const Printed p = print(frame_rec(event, NOON_PAST, 1, 2, 3, 0x01130000, 0));
    EXPECT_EQ(p.result, 0) << event;
    EXPECT_EQ(p.text, "") << event;
  }
}

}  // namespace
