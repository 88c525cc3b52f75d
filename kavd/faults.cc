/*
 * Decides at random when faults occur, from per-kind rates and one seeded generator held in
 * FaultSettings. Setting words change the rates or reseed the generator, and fault_text prints the
 * current state as such words. Both kinds of draw advance the same generator, so their order
 * matters for repeating a run.
 */
#include "kavd/faults.h"

#include <cstdio>
#include <cstdlib>

namespace kavd {

bool strikes(FaultSettings& f, Fault which) {
  const double r = f.rate[static_cast<std::size_t>(which)];
  // A disabled fault draws nothing, leaving the sequence for the others unchanged.
  if (r <= 0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(f.rng) < r;
}

// n must be at least 1, since n - 1 would wrap at 0.
std::size_t draw_below(FaultSettings& f, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(f.rng);
}

std::optional<std::string> apply_fault_word(FaultSettings& f, std::string_view word) {
  if (word == "off") {
    f.rate = {};
    return std::nullopt;
  }
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return "bad fault setting '" + std::string(word) + "'";
  const std::string_view name = word.substr(0, eq);
  const std::string value(word.substr(eq + 1));
  char* end = nullptr;
  if (name == "seed") {
    const unsigned long long s = std::strtoull(value.c_str(), &end, 10);
    // strtoull would accept a minus sign and wrap the value.
    if (value.empty() || *end != '\0' || value[0] == '-') return "bad seed '" + value + "'";
    f.seed = s;
    f.rng.seed(s);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < FAULT_KINDS; ++i) {
    if (fault_names[i] != name) continue;
    const double r = std::strtod(value.c_str(), &end);
    // Written as a negation so that NaN, which strtod parses, is refused too.
    if (value.empty() || *end != '\0' || !(r >= 0 && r <= 1))
      return "bad rate '" + value + "' for " + std::string(name) + ": give 0 to 1";
    f.rate[i] = r;
    return std::nullopt;
  }
  return "unknown fault '" + std::string(name) + "'";
}

std::string fault_text(const FaultSettings& f) {
  std::string out;
  for (std::size_t i = 0; i < FAULT_KINDS; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s=%g ", std::string(fault_names[i]).c_str(), f.rate[i]);
    out += buf;
  }
  return out + "seed=" + std::to_string(f.seed);
}

}  // namespace kavd
