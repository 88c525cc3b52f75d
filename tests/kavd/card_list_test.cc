// Reading and checking the list of cards.
#include "kavd/card_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavdtest {
namespace {

// A text and the list read from it; std::nullopt means the whole text is refused, with no partial
// list for input such as "0,".
struct ParseCase {
  const char* text;
  std::optional<std::vector<int>> cards;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseCardListTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCardListTest, ReadsDecimalListsOnly) {
  EXPECT_EQ(kavd::parse_card_list(GetParam().text), GetParam().cards) << GetParam().text;
}

// Only the form is judged here: "999999" is read although check_cards() would refuse such a unit,
// while the seven digits of "1234567" are too many. Leading zeros do not mean octal, so "007" is
// 7, and "8,0" keeps its order. Signs, spaces, hex and empty items are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCardListTest,
    ::testing::Values(ParseCase{"0", std::vector<int>{0}}, ParseCase{"0,8", std::vector<int>{0, 8}},
                      ParseCase{"8,0", std::vector<int>{8, 0}}, ParseCase{"146", std::vector<int>{146}},
                      ParseCase{"007", std::vector<int>{7}}, ParseCase{"999999", std::vector<int>{999999}},
                      ParseCase{"", std::nullopt}, ParseCase{",", std::nullopt}, ParseCase{"0,", std::nullopt},
                      ParseCase{",0", std::nullopt}, ParseCase{"0,,8", std::nullopt}, ParseCase{"-4", std::nullopt},
                      ParseCase{"+4", std::nullopt}, ParseCase{"0x8", std::nullopt}, ParseCase{"0 8", std::nullopt},
                      ParseCase{" 0", std::nullopt}, ParseCase{"1234567", std::nullopt},
                      ParseCase{"a", std::nullopt}));

struct CheckCase {
  std::vector<int> cards;
  const char* error;  ///< nullptr: accepted
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  for (int f : c.cards) *os << f << ' ';
}

class CheckCardsTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCardsTest, RefusesOverlapsAndUnitsOutOfRange) {
  const CheckCase& c = GetParam();
  if (c.error == nullptr) {
    EXPECT_NO_THROW(kavd::check_cards(c.cards));
    return;
  }
  try {
    kavd::check_cards(c.cards);
    // Reached only when nothing was thrown; without it a wrongly accepted list would pass the
    // test. An exception of another type is not caught below and fails the test as well.
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
}

// Each card needs its base and the three units after it. A card at 146 ends at 149 and fits, while
// one at 147 would reach 150. Cards at 0 and 4 just touch, but 0 and 3 share unit 3. In {8, 0, 10}
// the clash is between cards that are not neighbours in the list, so comparing adjacent entries
// alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Lists, CheckCardsTest,
    ::testing::Values(CheckCase{{0}, nullptr}, CheckCase{{0, 4}, nullptr}, CheckCase{{8, 0}, nullptr},
                      CheckCase{{146}, nullptr}, CheckCase{{1, 5, 140}, nullptr},
                      CheckCase{{147}, "card at unit 147 does not fit: units lie in 0 to 149"},
                      CheckCase{{150}, "card at unit 150 does not fit: units lie in 0 to 149"},
                      CheckCase{{-1}, "card at unit -1 does not fit: units lie in 0 to 149"},
                      CheckCase{{0, 3}, "cards at units 0 and 3 overlap"},
                      CheckCase{{8, 0, 10}, "cards at units 8 and 10 overlap"},
                      CheckCase{{4, 4}, "cards at units 4 and 4 overlap"},
                      CheckCase{{}, "no card given"}));

TEST(CardListTest, UnitsOfCardsAscend) {
  // The cards are given in descending order on purpose: the units must come out sorted, not in the
  // order of the list.
  EXPECT_EQ(kavd::units_of({8, 0}), (std::vector<int>{0, 1, 2, 3, 8, 9, 10, 11}));
  EXPECT_EQ(kavd::units_of({146}), (std::vector<int>{146, 147, 148, 149}));
}

}  // namespace
}  // namespace kavdtest
