// The mode record's name tables, the reason texts and the clock names.
#include "portaccess/scc_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pa = portaccess;

// Walks the table up to its null pointer, which is left out of the result, so a table without that
// terminator would be read past its end. Copying into strings makes the later comparison go by
// content instead of by address.
std::vector<std::string> entries(const char* const* table) {
  std::vector<std::string> v;
  for (; *table != nullptr; ++table) v.emplace_back(*table);
  return v;
}

struct TableCase {
  const char* name;
  const char* const* table;
  std::vector<std::string> expected;
};

// The order of entries matters as much as their text, because a table is indexed by a code or a
// masked field. Modenames fills all eight values of a three-bit index, so 6 and 7 both read
// "ibm-mpt".
const TableCase tables[] = {
    {"Yesno", pa::yesno, {"no", "yes", "silent"}},
    {"Txnames", pa::txnames, {"txc", "rxc", "baud", "pll", "sysclk", "-txc"}},
    {"Rxnames", pa::rxnames, {"rxc", "txc", "baud", "pll", "sysclk", "-rxc"}},
    {"Txdnames", pa::txdnames, {"txd", "!?", "-txd"}},
    {"Rxdnames", pa::rxdnames, {"rxd", "-rxd"}},
    {"Modenames",
     pa::modenames,
     {"fdx", "junk-hdx", "junk-mpt", "invalid!?", "ibm-fdx", "ibm-hdx", "ibm-mpt", "ibm-mpt"}},
    {"Loopnames", pa::loopnames, {"no", "yes", "echo", "invalid"}},
    {"Portab", pa::portab, {"rs422", "v35"}},
};

class Tables : public ::testing::TestWithParam<TableCase> {};

TEST_P(Tables, HoldExactlyTheListedEntriesThenNull) {
  EXPECT_EQ(entries(GetParam().table), GetParam().expected);
}

// GoogleTest takes letters, digits and underscores in a parameter name and needs each one to be
// unique, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(SccMode, Tables, ::testing::ValuesIn(tables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SccMode, ReasonTextsOnePerBit) {
  const char* expected[8] = {"transmit clock source not valid",
                             "receive clock source not valid",
                             "inversion flags not valid",
                             "CONN_HDX set without CONN_IBM",
                             "CONN_MPT set without CONN_IBM",
                             "invalid loopback/echo combination",
                             "baudrate translates to 0 timeconst",
                             "PLL set with BRG or w/o NRZI"};
  // std::size needs the array's real extent, and the check ties the loop bound below to it at
  // compile time.
  static_assert(std::size(pa::zeb_reason_codes) == 8);
  for (int i = 0; i < 8; ++i) EXPECT_STREQ(pa::zeb_reason_codes[i], expected[i]) << i;
}

TEST(SccMode, DerivedWordsOfTheEdgeCases) {
  // 0x25 is 0010 0101 in binary: the low three bits give 5, "ibm-hdx", and bits 5 and 6 give 1,
  // "yes". 0x60 has both loop bits set, hence index 3, "invalid".
  EXPECT_STREQ(pa::modenames[0x25 & 0x07], "ibm-hdx");
  EXPECT_STREQ(pa::loopnames[(0x25 >> 5) & 3], "yes");
  EXPECT_STREQ(pa::loopnames[(0x60 >> 5) & 3], "invalid");
  EXPECT_STREQ(pa::modenames[0x03 & 0x07], "invalid!?");
  // The masked bit is used as the index without a shift, so this one has to come out as 2; index 1
  // holds the filler "!?".
  EXPECT_STREQ(pa::txdnames[0x03 & pa::INV_TXD], "-txd");
  EXPECT_STREQ(pa::rxdnames[0x03 & pa::INV_RXD], "-rxd");
}

struct ClockCase {
  int code;
  const char* tx;
  const char* rx;
};

class Clocks : public ::testing::TestWithParam<ClockCase> {};

TEST_P(Clocks, NameOrUnknownText) {
  EXPECT_STREQ(pa::txclockname(GetParam().code), GetParam().tx);
  EXPECT_STREQ(pa::rxclockname(GetParam().code), GetParam().rx);
}

// Codes 0 to 5 have names and 6 is the first past them. Negative codes must get the fallback text
// too, not index before the table. The smallest int is written as a subtraction because 2147483648
// does not fit an int; its text is the longest, 20 characters and the terminating zero.
INSTANTIATE_TEST_SUITE_P(
    SccMode, Clocks,
    ::testing::Values(ClockCase{0, "txc", "rxc"}, ClockCase{1, "rxc", "txc"},
                      ClockCase{2, "baud", "baud"}, ClockCase{3, "pll", "pll"},
                      ClockCase{4, "sysclk", "sysclk"}, ClockCase{5, "-txc", "-rxc"},
                      ClockCase{6, "unknown(6)", "unknown(6)"},
                      ClockCase{-1, "unknown(-1)", "unknown(-1)"},
                      ClockCase{-128, "unknown(-128)", "unknown(-128)"},
                      ClockCase{127, "unknown(127)", "unknown(127)"},
                      ClockCase{-2147483647 - 1, "unknown(-2147483648)", "unknown(-2147483648)"}));

TEST(SccMode, TransmitAndReceiveFallbacksHaveTheirOwnBuffers) {
  // Both pointers are kept before either text is compared: with one shared buffer the second call
  // would overwrite the first, and tx would read "unknown(8)".
  const char* tx = pa::txclockname(9);
  const char* rx = pa::rxclockname(8);
  EXPECT_STREQ(tx, "unknown(9)");
  EXPECT_STREQ(rx, "unknown(8)");
}

}  // namespace
