// Fault settings: the words of "kavd ctl fault" and the seeded draws.
#include "kavd/faults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kavd::Fault;
using kavd::FaultSettings;

// Words go in one at a time through apply_fault_word, which answers nothing when it takes a word
// and a message when it refuses one. The tests then read the settings back through fault_text, so
// one string shows every rate and the seed. The draws helper goes round the words: it puts a rate
// and a seed straight into fresh settings and records what strikes returns.
TEST(FaultsTest, WordsSetRatesAndSeed) {
  FaultSettings f;
  EXPECT_FALSE(kavd::apply_fault_word(f, "crc=0.25").has_value());
  EXPECT_FALSE(kavd::apply_fault_word(f, "truncate=1").has_value());
  EXPECT_FALSE(kavd::apply_fault_word(f, "seed=42").has_value());
  EXPECT_EQ(kavd::fault_text(f), "crc=0.25 abort=0 overrun=0 underrun=0 corrupt=0 truncate=1 seed=42");
  EXPECT_FALSE(kavd::apply_fault_word(f, "off").has_value());
  EXPECT_EQ(kavd::fault_text(f), "crc=0 abort=0 overrun=0 underrun=0 corrupt=0 truncate=0 seed=42");
}

TEST(FaultsTest, BadWordsAreRefusedWithAReason) {
  FaultSettings f;
  EXPECT_EQ(kavd::apply_fault_word(f, "crc=2"), "bad rate '2' for crc: give 0 to 1");
  EXPECT_EQ(kavd::apply_fault_word(f, "crc=-0.1"), "bad rate '-0.1' for crc: give 0 to 1");
  EXPECT_EQ(kavd::apply_fault_word(f, "crc="), "bad rate '' for crc: give 0 to 1");
  EXPECT_EQ(kavd::apply_fault_word(f, "noise=0.1"), "unknown fault 'noise'");
  EXPECT_EQ(kavd::apply_fault_word(f, "seed=x"), "bad seed 'x'");
  EXPECT_EQ(kavd::apply_fault_word(f, "crc"), "bad fault setting 'crc'");
  // Refused words leave the settings at their defaults: all rates 0, seed 1.
  EXPECT_EQ(kavd::fault_text(f), "crc=0 abort=0 overrun=0 underrun=0 corrupt=0 truncate=0 seed=1");
}

std::vector<bool> draws(std::uint64_t seed, double rate, int n) {
  FaultSettings f;
  f.rate[static_cast<std::size_t>(Fault::crc)] = rate;
  f.rng.seed(seed);
  std::vector<bool> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(kavd::strikes(f, Fault::crc));
  return out;
}

TEST(FaultsTest, SameSeedSameDraws) {
  EXPECT_EQ(draws(7, 0.5, 200), draws(7, 0.5, 200));
  EXPECT_NE(draws(7, 0.5, 200), draws(8, 0.5, 200));
  const auto d = draws(7, 0.5, 1000);
  // Rate 0.5 over 1000 draws should hit about 500 times; the bounds leave 100 either way.
  const auto hits = std::count(d.begin(), d.end(), true);
  EXPECT_GT(hits, 400);
  EXPECT_LT(hits, 600);
}

TEST(FaultsTest, RatesZeroAndOne) {
  for (bool b : draws(3, 0.0, 100)) EXPECT_FALSE(b);
  for (bool b : draws(3, 1.0, 100)) EXPECT_TRUE(b);
}

}  // namespace
