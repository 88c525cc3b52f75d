// Reading and writing line attachments and port names.
#include "kavd/line_attachment.h"

#include <gtest/gtest.h>

namespace {

using kavd::LineKind;

struct LineCase {
  const char* text;
  LineKind kind;
  std::int64_t value;  ///< rate, peer, period or address by kind
  const char* back;    ///< line_text of the result
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.text; }

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineTest, ReadsAndWritesBack) {
  const auto a = kavd::parse_line(GetParam().text);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->kind, GetParam().kind);
  const std::int64_t v = a->kind == LineKind::cable    ? a->peer
                         : a->kind == LineKind::talker ? a->period_ms
                         : a->kind == LineKind::sdlc   ? a->address
                                                       : a->rate;
  EXPECT_EQ(v, GetParam().value);
  EXPECT_EQ(kavd::line_text(*a), GetParam().back);
  EXPECT_EQ(kavd::parse_line(kavd::line_text(*a))->kind, a->kind);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseLineTest,
                         ::testing::Values(LineCase{"none", LineKind::none, 0, "none"},
                                           LineCase{"plug", LineKind::plug, 0, "plug"},
                                           LineCase{"modem:64000", LineKind::modem, 64000, "modem:64000"},
                                           LineCase{"modem-loop:2048000", LineKind::modem_loop, 2048000,
                                                    "modem-loop:2048000"},
                                           LineCase{"cable:kav3", LineKind::cable, 3, "cable:kav3"},
                                           LineCase{"talker:250", LineKind::talker, 250, "talker:250"},
                                           LineCase{"sdlc:193", LineKind::sdlc, 193, "sdlc:0xc1"},
                                           LineCase{"sdlc:0xC1", LineKind::sdlc, 193, "sdlc:0xc1"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class BadLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadLineTest, IsRefused) { EXPECT_FALSE(kavd::parse_line(GetParam()).has_value()); }

INSTANTIATE_TEST_SUITE_P(Texts, BadLineTest,
                         ::testing::Values("", "plug:1", "modem", "modem:", "modem:0", "modem:10000001",
                                           "modem:-5", "modem:12x", "modem-loop", "cable:3", "cable:kav",
                                           "cable:kavx", "talker:0", "talker:", "sdlc:256", "sdlc:0x100",
                                           "sdlc:zz", "Plug", "loop"));

TEST(ParseUnitTest, PortNamesAndNumbers) {
  EXPECT_EQ(kavd::parse_unit("kav0"), 0);
  EXPECT_EQ(kavd::parse_unit("kav12"), 12);
  EXPECT_EQ(kavd::parse_unit("7"), 7);
  EXPECT_FALSE(kavd::parse_unit("kav").has_value());
  EXPECT_FALSE(kavd::parse_unit("kav1x").has_value());
  EXPECT_FALSE(kavd::parse_unit("zeb1").has_value());
}

}  // namespace
