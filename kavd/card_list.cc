/*
 * Turns card list text into first unit numbers, checks that the cards fit, and expands them into
 * units. Parsing judges syntax alone and reports failure as nullopt; range and overlap are left to
 * check_cards, which throws. units_of checks neither, so overlapping cards would give it repeated
 * units.
 */
#include "kavd/card_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kavd {

std::optional<std::vector<int>> parse_card_list(std::string_view text) {
  std::vector<int> out;
  std::size_t pos = 0;
  while (true) {
    // Without a further comma substr takes the rest, so "0," ends in an empty item and is refused.
    const std::size_t comma = text.find(',', pos);
    const std::string_view item = text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
    // Six digits are plenty to reach any limit while never overflowing.
    if (item.empty() || item.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    out.push_back(v);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

void check_cards(const std::vector<int>& firsts) {
  if (firsts.empty()) throw std::runtime_error("no card given");
  for (int f : firsts) {
    // 146 is the highest first unit that fits, covering 146 to 149.
    if (f < 0 || f + NUMPORTSPERCARD > MAX_UNIT)
      throw std::runtime_error("card at unit " + std::to_string(f) + " does not fit: units lie in 0 to " +
                               std::to_string(MAX_UNIT - 1));
  }
  std::vector<int> sorted = firsts;
  std::sort(sorted.begin(), sorted.end());
  // Once sorted, comparing neighbours is enough: 0 and 4 pass, 0 and 3 or a repeated 0 do not.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] < sorted[i - 1] + NUMPORTSPERCARD)
      throw std::runtime_error("cards at units " + std::to_string(sorted[i - 1]) + " and " +
                               std::to_string(sorted[i]) + " overlap");
  }
}

std::vector<int> units_of(const std::vector<int>& firsts) {
  std::vector<int> units;
  for (int f : firsts)
    for (int i = 0; i < NUMPORTSPERCARD; ++i) units.push_back(f + i);
  std::sort(units.begin(), units.end());
  return units;
}

}  // namespace kavd
