/*
 * Checks the text parse_trace prints for event records by comparing captured standard output byte
 * for byte. A table of cases covers the codes that have wording of their own, including those
 * whose data words choose between wordings. Two lists of codes, one for the shared general line
 * and one for own wording, then let a sweep confirm that codes in neither list get the unlisted
 * line. A code that changes from one kind of line to another must therefore be moved in these
 * lists as well as in the cases.
 */
#include "zeb_trace/parse_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/zeb_trace/capture_stdout.h"
#include "tests/zeb_trace/trace_cases.h"

namespace {

using zeb_trace_test::capture_stdout;
using zeb_trace_test::event_rec;

struct EventCase {
  std::uint16_t event;
  // Printed in decimal after "unit=", but in hexadecimal where a line shows it as data: 26 appears
  // as 1a for event 49.
  std::uint16_t unit;
  // Held unsigned, though some lines print a data word as a signed number: 0xfffffffe is code=-2
  // for event 61.
  std::uint32_t d1;
  std::uint32_t d2;
  // The whole output, with leading tabs and the final newline, both of which differ in importance
  // from mere layout because the comparison is exact.
  std::string text;
};

std::string parsed(const portaccess::trace_rec& r) {
  return capture_stdout([&] { zeb_trace::parse_trace(r); });
}

// Every listed row, and every condition of the conditional rows.
const std::vector<EventCase> event_cases = {
    {16, 3, 0x2a, 0, "\t\tConfigure zeb/s unit=3, sm->sm_config=2a\n"},
    {19, 1, 190, 0, "\t\tReset zeb/s unit=1 Begin: \n"},
    {19, 1, 237, 0, "\t\tReset zeb/s unit=1 End: \n"},
    {19, 1, 0, 190, "\t\tReset zeb/s unit=1 End: \n"},
    {21, 2, 0x7A01, 0, "\t\tRcvd IOCTL unit=2 cmd=S_IOCGETMODE\n"},
    {21, 2, 0x7A3F, 0, "\t\tRcvd IOCTL unit=2 cmd=S_IOCREGS\n"},
    {21, 2, 0x7A0E, 0, "\t\tRcvd IOCTL unit=2 cmd=Unknown ioctl cmd\n"},
    {32, 0, 0x103, 6, "\t\tTx-State: unit=0 state=TS_TX->Unknown TX State\n"},
    {32, 0, 5, 7, "\t\tTx-State: unit=0 state=TS_FLAG->TS_ABORT\n"},
    {40, 4, 0xdeadbeef, 0xffffffff, "\tTx-Start: unit=4 cp=deadbeef len=-1\n"},
    {46, 5, 12, 0, "\t\tNo Tx Buffer unit=5 buf->xbuf_tofill->d_word_count=12\n"},
    {47, 6, 0xc0ffee, 0, "\tEmpty Write Queue unit=6 queue=c0ffee\n"},
    {48, 7, 0, 0x44, "\t\tExternal Status Interrupt Begin: unit=7 (s0&x0)=44\n"},
    {48, 7, 1, 0x80, "\t\tExternal Status Interrupt BREAK: unit=7 (s0&x0)=80\n"},
    {48, 7, 2, 0x20, "\t\tExternal Status Interrupt CTS High: unit=7 (s0&x0)=20\n"},
    {48, 7, 3, 0x1, "\t\tExternal Status Interrupt TS_ABORT: unit=7 (s0&x0)=1\n"},
    {48, 7, 4, 0xff, "\t\tExternal Status Interrupt TS_TX: unit=7 (s0&x0)=ff\n"},
    {48, 7, 5, 0xff, "\t\tExternal Status Interrupt \n"},
    {48, 7, 7, 0x12, "\t\tExternal Status Interrupt \n"},
    {48, 7, 0xffffffff, 0x12, "\t\tExternal Status Interrupt \n"},
    {49, 26, 0x1234, 1, "\t\tTxint: FDX Data=1a 1234\n"},
    {49, 26, 0x1234, 0, "\t\tTxint: HDX Data=1a 1234\n"},
    {60, 8, 0, 0, "\t\tTx Watch Timer Expired: unit=8\n"},
    {61, 9, 0xfffffffe, 300, "\t\tTx Done unit=9 code=-2 xbuf_toxmit->d_word_count=300\n"},
    {66, 10, 0, 0, "\t\tReceive Overrun: unit=10\n"},
    {67, 11, 42, 0, "\t\tReceive CRC error: unit=11 crc_err=42\n"},
    {80, 1, 0xab, 190, "\t\tExternal Receive Interrupt Begin: unit=1  zd->zd_ractive=ab\n"},
    {80, 1, 0xab, 237, "\t\tExternal Receive Interrupt End: unit=1\n"},
    {80, 12, 0x1000000, 5, "\t\tExternal Receive Interrupt: Data = c 1000000 5\n"},
    {80, 12, 0, 0, "\t\tExternal Receive Interrupt: Data = c 0 0\n"},
    {80, 12, 0x1000001, 5, "External Receive Interrupt: Data = c 1000001 5\n"},
    {80, 12, 0xffffffff, 5, "External Receive Interrupt: Data = c ffffffff 5\n"},
    {96, 13, 0, 0, "\t\tT_READ: unit=13\n"},
    {99, 14, 1500, 0x0c, "\t\tSend Up packet: unit=14 byte_cnt=1500 rr1=c\n"},
    {101, 15, 2, 0, "\t\tReceive Short: unit=15 byte_cnt=2\n"},
    {102, 16, 4000, 0, "\t\tReceive long: unit=16 byte_cnt=4000\n"},
    {103, 17, 190, 0, "\t\tkav_rxsoft: unit=17 Begin:\n"},
    {103, 17, 237, 0, "\t\tkav_rxsoft: unit=17 End:\n"},
    {103, 17, 1, 190, "\t\tkav_rxsoft: unit=17 End:\n"},
    {104, 18, 0, 0, "\t\tNull SLP: unit=18 \n"},
    {105, 19, 0x1000, 0x2000, "Putnext: unit=19 qp=1000 msgp=2000\n"},
    {106, 20, 0x1000, 0x2000, "\t\tCannot putnext: unit=20 qp=1000, msgp=2000\n"},
    {112, 21, 0x30, 0x40, "\t\tRcvd Packet: unit=21 top=30, m=40\n"},
    {112, 21, 0, 0x40, "\t\tRcvd Packet: unit=21 offset pass over\n"},
    {160, 22, 3, 0, "\t\tCTS Time Out unit=22 cts=3\n"},
    {176, 23, 0x20, 0, "\t\tCTS LOW unit=23 s0=20\n"},
    {177, 24, 0x20, 0, "\t\tCTS HIGH unit=24 s0=20\n"},
    {178, 25, 0x8, 0, "\t\tDCD LOW unit=25 s0=8\n"},
    {179, 26, 0x8, 0, "\t\tDCD HIGH unit=26 s0=8\n"},
    {192, 27, 0xabc, 0x1, "\tWrite Put: unit=27 qp=abc msg_type=1\n"},
    {193, 28, 0xabc, 0xdef, "Put Queue: unit=28 qp=abc msgp=def\n"},
    {194, 29, 0x100, 190, "\tWrite Service: unit=29 wq=100 Begin:\n"},
    {194, 29, 0x100, 237, "\tWrite Service: unit=29 wq=100 End:\n"},
    {194, 29, 0x100, 64, "\tWrite Service: unit=29 mp=100 len=64\n"},
    {195, 30, 0x11, 0x22, "\t\tkav_proto: unit=30 qp=11 msgp=22\n"},
    {196, 31, 0x11, 0x22, "\t\tFlush Queue: unit=31 qp=11 mp->b_rptr=22\n"},
    {210, 32, 0x11, 0, "\tRead Service: unit=32 qp=11\n"},
    {227, 33, 0xfeed, 128, "\t\tkav_btom: bcopy from buf=feed len=128\n"},
    {240, 34, 0, 190, "\t\tInterrupt Main: unit=34 Begin\n"},
    {240, 34, 1, 190, "\t\tInterrupt Main: unit=34 Begin\n"},
    {240, 34, 0, 237, "\t\tInterrupt Main: unit=34 End\n"},
    {240, 34, 1, 5, "\t\tInterrupt Main: unit=34 End\n"},
    {240, 34, 2, 0x7f, "\t\tExternal Receive Status: unit=34 extstatus=7f\n"},
    {240, 34, 3, 0x7f, "\t\tExternal Receive Interrupt: unit=34 extstatus=7f\n"},
    {240, 34, 4, 0x7f, "\t\tSCC/DMA Interrupt: unit=34 sccsstatus=7f\n"},
    {240, 34, 0xffffffff, 0x7f, "\t\tSCC/DMA Interrupt: unit=34 sccsstatus=7f\n"},
    {241, 35, 0x3c, 0, "\t\tSCC Interrupt: unit=35, dvector=3c\n"},
    {242, 36, 0x3d, 0, "\t\tDMA Interrupt: unit=36, st=3d\n"},
    {259, 37, 4, 0, "\t\tTx Finish unit=37 tx_state=TS_CRC\n"},
    {259, 37, 0x106, 0, "\t\tTx Finish unit=37 tx_state=Unknown TX State\n"},
    // Units print in full as unsigned 16-bit values.
    {60, 65535, 0, 0, "\t\tTx Watch Timer Expired: unit=65535\n"},
    {49, 65535, 1, 1, "\t\tTxint: FDX Data=ffff 1\n"},
    {16, 40000, 1, 0, "\t\tConfigure zeb/s unit=40000, sm->sm_config=1\n"},
    // Event 227 prints no unit.
    {227, 65535, 0, 0xffffffff, "\t\tkav_btom: bcopy from buf=0 len=-1\n"},
};

// Several codes pick their wording from the data, and the rows probe which word decides. For event
// 19, d1=190 gives Begin, but d1=0 with d2=190 gives End, so d2 has no say; for event 194 it is d2
// that holds 190 or 237. Event 80 changes at a limit: d1=0x1000000 still prints the leading tabs,
// while 0x1000001 prints the same wording without them.
TEST(ParseTrace, EveryRowAndCondition) {
  for (const EventCase& c : event_cases) {
    EXPECT_EQ(parsed(event_rec(c.event, c.unit, c.d1, c.d2)), c.text)
        << "event " << c.event << " data " << std::hex << c.d1 << " " << c.d2;
  }
}

// Codes that share the plain "Event=" line; they must not also appear in own_text_codes, as the
// sweep checks the combined size.
constexpr int general_codes[] = {17,  20,  22,  33,  34,  35,  36,  37,  38,  39,
                                 50,  51,  52,  62,  64,  65,  68,  81,  82,  94,
                                 100, 111, 113, 114, 161, 224, 225, 226, 257, 258};

// Has to hold the same codes as event_cases. A code given its own wording but left out here would
// be expected to print the unlisted line, and the sweep would fail.
constexpr int own_text_codes[] = {16,  19,  21,  32,  40,  46,  47,  48,  49,  60,  61,  66,  67,
                                  80,  96,  99,  101, 102, 103, 104, 105, 106, 112, 160, 176, 177,
                                  178, 179, 192, 193, 194, 195, 196, 210, 227, 240, 241, 242, 259};

TEST(ParseTrace, GeneralEventLineForItsThirtyCodes) {
  for (int code : general_codes) {
    char want[128];
    // The code is printed in hexadecimal, so 17 reads Event=11, followed by the unit and both data
    // words.
    std::snprintf(want, sizeof want, "\t\tEvent=%x Data=2 10 ffffffff\n", code);
    EXPECT_EQ(parsed(event_rec(static_cast<std::uint16_t>(code), 2, 0x10, 0xffffffff)), want)
        << code;
  }
}

// Every code without a row of its own, inside the table's range and around
// it, takes the unlisted line; a row placed at the wrong index shows here.
TEST(ParseTrace, UnlistedEventLineForEveryOtherCode) {
  std::set<int> listed(std::begin(general_codes), std::end(general_codes));
  listed.insert(std::begin(own_text_codes), std::end(own_text_codes));
  // 30 general codes and 39 with their own text make 69. The set drops duplicates, so a code
  // repeated within or across the lists makes the size fall short.
  ASSERT_EQ(listed.size(), 69u);
  int unlisted_in_table = 0;
  // Starts at 1, so code 0 is not tried here.
  for (int code = 1; code <= 0xffff; ++code) {
    if (listed.count(code) != 0) continue;
    // Leaves 1 to 400 and 0xff00 to 0xffff. The gap lies wholly above 259, so it cannot disturb
    // the count made on the next line.
    if (code > 400 && code < 0xff00) continue;  // nothing new to learn in between
    if (code >= 16 && code <= 259) ++unlisted_in_table;
    char want[128];
    std::snprintf(want, sizeof want, "\t\tUnknown trace event=%x Data=ffff 7 8\n", code);
    // Stops at the first mismatch, since one misplaced row could otherwise report a failure for
    // many codes.
    ASSERT_EQ(parsed(event_rec(static_cast<std::uint16_t>(code), 0xffff, 7, 8)), want) << code;
  }
  // Codes 16 to 259 are 244 values, and taking away the 69 listed ones, which all lie in that
  // range, leaves 175.
  EXPECT_EQ(unlisted_in_table, 175);
}

// Code 18 lies between listed codes, 15 just below the lowest, and 262 and 300 above the highest.
// The expected text is written out by hand, so the hexadecimal form is checked without snprintf:
// 300 is 12c.
TEST(ParseTrace, EdgeCodesNamedByTheDesign) {
  EXPECT_EQ(parsed(event_rec(18, 1, 2, 3)), "\t\tUnknown trace event=12 Data=1 2 3\n");
  EXPECT_EQ(parsed(event_rec(300, 1, 2, 3)), "\t\tUnknown trace event=12c Data=1 2 3\n");
  EXPECT_EQ(parsed(event_rec(15, 1, 2, 3)), "\t\tUnknown trace event=f Data=1 2 3\n");
  EXPECT_EQ(parsed(event_rec(262, 1, 2, 3)), "\t\tUnknown trace event=106 Data=1 2 3\n");
}

}  // namespace
