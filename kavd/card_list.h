/// The cards the simulator presents: reading a --cards list and checking
/// that the cards fit below MAX_UNIT without sharing a unit.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kavd {

/// Ports per card; a card's units are its first unit and the three after it.
inline constexpr int NUMPORTSPERCARD = 4;
/// Unit numbers lie below this.
inline constexpr int MAX_UNIT = 150;

/// Reads a comma-separated list of decimal first unit numbers ("0,8").
/// nullopt when the text is empty or any item is not a plain decimal number.
std::optional<std::vector<int>> parse_card_list(std::string_view text);

/// Throws std::runtime_error naming the offending card when a card's units
/// do not all lie in 0 to MAX_UNIT - 1, when two cards share a unit, or when
/// there is no card.
void check_cards(const std::vector<int>& firsts);

/// Every unit of the cards, ascending.
std::vector<int> units_of(const std::vector<int>& firsts);

}  // namespace kavd
