// Reading and writing line attachments and port names.
#include "kavd/line_attachment.h"

#include <gtest/gtest.h>

namespace {

using kavd::LineKind;

// One text that parse_line takes. The value is checked against the one field the kind uses, and
// back may differ from text: sdlc:193 comes back as sdlc:0xc1.
struct LineCase {
  const char* text;
  LineKind kind;
  std::int64_t value;  ///< rate, peer, period or address by kind
  const char* back;    ///< line_text of the result
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing case is shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.text; }

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineTest, ReadsAndWritesBack) {
  const auto a = kavd::parse_line(GetParam().text);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->kind, GetParam().kind);
  // Picks the field to compare by kind. Whatever is not a cable, talker or sdlc falls through to
  // rate, so the none and plug rows, with value 0, also require that their rate is 0.
  const std::int64_t v = a->kind == LineKind::cable    ? a->peer
                         : a->kind == LineKind::talker ? a->period_ms
                         : a->kind == LineKind::sdlc   ? a->address
                                                       : a->rate;
  EXPECT_EQ(v, GetParam().value);
  EXPECT_EQ(kavd::line_text(*a), GetParam().back);
  EXPECT_EQ(kavd::parse_line(kavd::line_text(*a))->kind, a->kind);
}

// The last two rows give one address in both notations: 0xC1 is 12 * 16 + 1 = 193. Cases are named
// by index because the texts hold colons and hyphens, which GoogleTest does not allow in test
// names.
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

// 256 and 0x100 are the same address, one past 255, in both notations. cable:3 is refused although
// parse_unit takes a bare number, so a cable's peer needs its kav prefix.
INSTANTIATE_TEST_SUITE_P(Texts, BadLineTest,
                         ::testing::Values("", "plug:1", "modem", "modem:", "modem:0", "modem:10000001",
                                           "modem:-5", "modem:12x", "modem-loop", "cable:3", "cable:kav",
                                           "cable:kavx", "talker:0", "talker:", "sdlc:256", "sdlc:0x100",
                                           "sdlc:zz", "Plug", "loop"));

struct HintCase {
  const char* text;
  const char* hint;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.text; }

class LineHintTest : public ::testing::TestWithParam<HintCase> {};

// A refused attachment is told the range of its value, and the example the
// hint gives is one that is taken.
TEST_P(LineHintTest, NamesTheRangeAndATakenExample) {
  const std::string_view hint = kavd::line_hint(GetParam().text);
  EXPECT_EQ(hint, GetParam().hint);
  EXPECT_FALSE(kavd::parse_line(GetParam().text).has_value());
  // The example is taken to run from after the eight characters of "such as " to the end of the
  // hint, so nothing may follow it, not even a full stop. Hints without an example, such as "plug
  // takes no value", skip the check.
  const std::size_t example = hint.find("such as ");
  if (example != std::string_view::npos) {
    EXPECT_TRUE(kavd::parse_line(hint.substr(example + 8)).has_value()) << hint;
  }
}

// The last three rows expect no hint because their kind is not known; Modem:5 is among them, as
// case counts. modem-loop has no value at all and still gets the range, with its own name in the
// example.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineHintTest,
    ::testing::Values(HintCase{"modem:0", "a modem's rate lies from 1 to 10000000 bit/s, such as modem:64000"},
                      HintCase{"modem:10000001", "a modem's rate lies from 1 to 10000000 bit/s, such as modem:64000"},
                      HintCase{"modem-loop", "a modem's rate lies from 1 to 10000000 bit/s, such as modem-loop:64000"},
                      HintCase{"cable:3", "a cable goes to a port, such as cable:kav1"},
                      HintCase{"talker:0", "a talker's period lies from 1 to 999999999 ms, such as talker:50"},
                      HintCase{"sdlc:0x100", "a station's address lies from 0 to 255 (0xff), such as sdlc:0xc1"},
                      HintCase{"plug:1", "plug takes no value"}, HintCase{"none:0", "none takes no value"},
                      HintCase{"wire", ""}, HintCase{"", ""}, HintCase{"Modem:5", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The bounds the hints state are the ones taken.
TEST(LineHintTest, BoundsAreTheOnesTaken) {
  EXPECT_TRUE(kavd::parse_line("modem:1").has_value());
  EXPECT_TRUE(kavd::parse_line("modem:10000000").has_value());
  EXPECT_TRUE(kavd::parse_line("talker:1").has_value());
  EXPECT_TRUE(kavd::parse_line("talker:999999999").has_value());
  EXPECT_FALSE(kavd::parse_line("talker:1000000000").has_value());
  EXPECT_TRUE(kavd::parse_line("sdlc:0").has_value());
  EXPECT_TRUE(kavd::parse_line("sdlc:0xff").has_value());
}

TEST(LineSettingHintTest, AWholeSettingGetsItsAttachmentsHintOrAnExample) {
  EXPECT_EQ(kavd::line_setting_hint("kav0=modem:0"),
            "a modem's rate lies from 1 to 10000000 bit/s, such as modem:64000");
  EXPECT_EQ(kavd::line_setting_hint("kav1=wire"), "give such as kav1=plug");
  EXPECT_EQ(kavd::line_setting_hint("kav1"), "give such as kav1=plug");
}

// The kav prefix may be left out, but digits are required and have to reach the end of the text:
// kav1x is refused rather than read as 1.
TEST(ParseUnitTest, PortNamesAndNumbers) {
  EXPECT_EQ(kavd::parse_unit("kav0"), 0);
  EXPECT_EQ(kavd::parse_unit("kav12"), 12);
  EXPECT_EQ(kavd::parse_unit("7"), 7);
  EXPECT_FALSE(kavd::parse_unit("kav").has_value());
  EXPECT_FALSE(kavd::parse_unit("kav1x").has_value());
  EXPECT_FALSE(kavd::parse_unit("zeb1").has_value());
}

// Where read is false the test returns before it looks at unit and attachment, so their values in
// those rows mean nothing.
struct SettingCase {
  const char* text;
  bool read;
  int unit;
  const char* attachment;  ///< line_text of what was read
};

class ParseLineSettingTest : public ::testing::TestWithParam<SettingCase> {};

// A setting is read once, whole: the unit, the attachment and the text as
// given (which the card's messages quote).
TEST_P(ParseLineSettingTest, ReadsBothSidesOrNothing) {
  const SettingCase& c = GetParam();
  const auto s = kavd::parse_line_setting(c.text);
  ASSERT_EQ(s.has_value(), c.read);
  if (!c.read) return;
  EXPECT_EQ(s->unit, c.unit);
  EXPECT_EQ(kavd::line_text(s->attachment), c.attachment);
  // The text is kept as given, not rebuilt from the parts: kav05=sdlc:193 stays so, while its unit
  // is 5 and its attachment is written sdlc:0xc1.
  EXPECT_EQ(s->text, c.text);
}

// kav1=plug=plug has no valid split: at the first equals sign the attachment would be plug=plug,
// at the second the port would be kav1=plug.
INSTANTIATE_TEST_SUITE_P(Settings, ParseLineSettingTest,
                         ::testing::Values(SettingCase{"kav1=plug", true, 1, "plug"},
                                           SettingCase{"kav05=sdlc:193", true, 5, "sdlc:0xc1"},
                                           SettingCase{"3=cable:kav2", true, 3, "cable:kav2"},
                                           SettingCase{"kav0=modem:64000", true, 0, "modem:64000"},
                                           SettingCase{"kav1", false, 0, ""},
                                           SettingCase{"kav1=wire", false, 0, ""},
                                           SettingCase{"kav1=modem:0", false, 0, ""},
                                           SettingCase{"zeb1=plug", false, 0, ""},
                                           SettingCase{"=plug", false, 0, ""},
                                           SettingCase{"kav1=plug=plug", false, 0, ""}));

}  // namespace
