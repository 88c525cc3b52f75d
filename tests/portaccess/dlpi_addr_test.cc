// Address text: addrtostring and stringtoaddr.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "portaccess/dlpi_print.h"

namespace {

namespace pa = portaccess;

struct ToTextCase {
  std::vector<unsigned char> bytes;
  std::string text;
};

class ToText : public ::testing::TestWithParam<ToTextCase> {};

TEST_P(ToText, GroupsInLowerCaseHexJoinedByColons) {
  char text[pa::ADDR_TEXT_MAX];
  // The buffer starts without a terminator, so the empty address passes only if addrtostring
  // writes one itself.
  std::memset(text, 'x', sizeof text);
  const auto& b = GetParam().bytes;
  pa::addrtostring(b.data(), static_cast<std::uint32_t>(b.size()), text);
  EXPECT_EQ(std::string(text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Addrtostring, ToText,
                         ::testing::Values(ToTextCase{{0x00, 0xff}, "0:ff"}, ToTextCase{{}, ""},
                                           ToTextCase{{0x08, 0x00, 0x2a}, "8:0:2a"},
                                           ToTextCase{{0xAB}, "ab"},
                                           ToTextCase{{0x10, 0x01, 0xc0, 0x0c}, "10:1:c0:c"}));

/// A text buffer with guard bytes behind its ADDR_TEXT_MAX characters.
struct Guarded {
  // The guard directly follows the text, so a write past the end of the text changes a '#' there.
  char text[pa::ADDR_TEXT_MAX];
  char guard[16];
};

TEST(Addrtostring, LongAddressIsCutAfterTheLastWholeGroupThatFits) {
  const std::vector<unsigned char> ff(400, 0xff);
  Guarded g;
  std::memset(&g, '#', sizeof g);
  pa::addrtostring(ff.data(), static_cast<std::uint32_t>(ff.size()), g.text);
  std::string expected;
  // The first group takes 2 characters and each later one 3, so 341 groups take 2 + 340 * 3 =
  // 1022. One more would need 1025 and the terminator, past the 1024 there are.
  for (int i = 0; i < 341; ++i) expected += i ? ":ff" : "ff";
  EXPECT_EQ(std::string(g.text), expected);
  EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(16, '#'));
}

TEST(Addrtostring, ShortGroupsFillTheWholeText) {
  // Two-character groups leave no slack at the end, unlike the ff groups above, so being off by
  // one would show in the length or the guard.
  const std::vector<unsigned char> ones(2000, 0x01);
  Guarded g;
  std::memset(&g, '#', sizeof g);
  pa::addrtostring(ones.data(), static_cast<std::uint32_t>(ones.size()), g.text);
  // 512 groups "1:" fill 1024 characters; the last ':' ends the text.
  EXPECT_EQ(std::strlen(g.text), 1023u);
  EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(16, '#'));
}

struct ToAddrCase {
  const char* text;
  std::vector<unsigned char> bytes;
};

class ToAddr : public ::testing::TestWithParam<ToAddrCase> {};

TEST_P(ToAddr, StoresOneByteEachToken) {
  // A writable copy is needed because stringtoaddr cuts the text it parses.
  std::string input = GetParam().text;
  unsigned char addr[64];
  const int n = pa::stringtoaddr(input.data(), addr);
  EXPECT_EQ(std::vector<unsigned char>(addr, addr + n), GetParam().bytes);
}

// Empty groups yield no byte, since strtok skips runs of separators: "1::2" gives two bytes and
// ":" gives none. Either case of hex digit and a 0x prefix are accepted.
INSTANTIATE_TEST_SUITE_P(Stringtoaddr, ToAddr,
                         ::testing::Values(ToAddrCase{"8:0:2a", {0x08, 0x00, 0x2a}},
                                           ToAddrCase{"", {}}, ToAddrCase{"ff", {0xff}},
                                           ToAddrCase{"FF:0", {0xff, 0x00}},
                                           ToAddrCase{"1::2", {0x01, 0x02}},
                                           ToAddrCase{":", {}}, ToAddrCase{"0x1f", {0x1f}}));

TEST(Stringtoaddr, ConsumesItsText) {
  char text[] = "8:0:2a";
  unsigned char addr[8];
  ASSERT_EQ(pa::stringtoaddr(text, addr), 3);
  EXPECT_STREQ(text, "8");  // strtok cut it at the first ':'
}

class BadText : public ::testing::TestWithParam<const char*> {};

TEST_P(BadText, EndsTheToolShowingTheTextAsGiven) {
  std::string input = GetParam();
  unsigned char addr[64];
  // The anchors make this the whole of the error output. For "1:zz:3" the message must show all of
  // the text, although parsing has by then cut it at a colon.
  const std::string expected = "^stringtoaddr:  invalid input string:  " + input + "\n$";
  EXPECT_EXIT(pa::stringtoaddr(input.data(), addr), ::testing::ExitedWithCode(1), expected);
}

// Groups are hex, so "100" is 256, one above the largest byte. "100000000" is 2^32, which would
// pass as 0 if it were cut to 32 bits before the range check. The last row fails only after three
// good groups.
INSTANTIATE_TEST_SUITE_P(Stringtoaddr, BadText,
                         ::testing::Values("1:100", "zz", "1:zz:3", "100", "-1", "100000000",
                                           "8:0:2a:fff"));

}  // namespace
