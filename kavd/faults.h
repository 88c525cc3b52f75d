/// Faults a port's line can be told to make, each a probability per frame,
/// drawn from the port's own seeded generator so that a run repeats.
/// Underrun strikes frames the port transmits; the others frames it receives.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace kavd {

enum class Fault {
  crc,       ///< received with a bad FCS: counted in crc, dropped
  abort,     ///< ended by an abort sequence: counted in abort, dropped
  overrun,   ///< receiver overrun: counted in over, dropped
  underrun,  ///< transmitter underrun: counted in under, sent as an abort
  corrupt,   ///< one byte changed, delivered
  truncate,  ///< delivered shorter
};
inline constexpr std::size_t FAULT_KINDS = 6;

/// The names "kavd ctl fault" uses, by Fault.
inline constexpr std::array<std::string_view, FAULT_KINDS> fault_names = {
    "crc", "abort", "overrun", "underrun", "corrupt", "truncate"};

struct FaultSettings {
  std::array<double, FAULT_KINDS> rate{};  ///< 0 (never) to 1 (every frame)
  std::uint64_t seed = 1;
  std::mt19937_64 rng{1};
};

/// Whether the fault strikes this frame. Draws from the generator only
/// when the fault's rate is above 0, so a port without faults repeats
/// whatever is set later.
bool strikes(FaultSettings& f, Fault which);
/// A number in 0 to n - 1 from the port's generator (n above 0).
std::size_t draw_below(FaultSettings& f, std::size_t n);

/// Applies one "kavd ctl fault" word: NAME=RATE, seed=N or off. Returns an
/// error text, or nullopt when the word was taken.
std::optional<std::string> apply_fault_word(FaultSettings& f, std::string_view word);

/// "crc=0.1 abort=0 ... seed=N", as kavd ctl show prints it.
std::string fault_text(const FaultSettings& f);

}  // namespace kavd
