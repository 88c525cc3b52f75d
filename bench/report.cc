/*
 * Turns measured rows into a Markdown table and supplies the statistics behind them. markdown
 * builds one line per row, passing free text through cell and judging the ratio with verdict. The
 * ratio functions pair two series round by round before taking a median or quartiles, so a
 * disturbance that hits both sides of a round largely cancels out.
 */
#include "bench/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace bench {

// Both bounds are inclusive. A goal in none of the three forms gives "-", like an empty one.
std::string verdict(const Row& r) {
  const std::string& g = r.goal;
  if (g.empty()) return "-";
  if (g.rfind("<= ", 0) == 0) return r.ratio <= std::strtod(g.c_str() + 3, nullptr) ? "yes" : "no";
  if (g.rfind(">= ", 0) == 0) return r.ratio >= std::strtod(g.c_str() + 3, nullptr) ? "yes" : "no";
  const std::size_t dots = g.find("..");
  if (dots != std::string::npos) {
    // strtod stops at the second dot, so "0.95..1.05" gives 0.95 here and 1.05 from just past the
    // dots.
    const double lo = std::strtod(g.c_str(), nullptr);
    const double hi = std::strtod(g.c_str() + dots + 2, nullptr);
    return r.ratio >= lo && r.ratio <= hi ? "yes" : "no";
  }
  return "-";
}

namespace {

/// A text fit for one table cell: on one line, its bars escaped, cut short.
std::string cell(const std::string& text) {
  std::string out;
  // The cut comes before the escaping, so it cannot separate a backslash from its bar.
  for (const char c : text.substr(0, 480)) {
    if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
    } else {
      if (c == '|') out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string markdown(const std::vector<Row>& rows) {
  std::string out =
      "| Measurement | Subject | Value | Reference | Value | Ratio | Goal | Met | Note |\n"
      "|---|---|---:|---|---:|---:|---|---|---|\n";
  for (const Row& r : rows)
    out += "| " + cell(r.measurement) + " | " + cell(r.subject) + " | " + cell(r.subject_value) + " | " +
           cell(r.reference) + " | " + cell(r.reference_value) + " | " + fmt("%.3f", r.ratio) + " | " +
           (r.goal.empty() ? "-" : r.goal) + " | " + verdict(r) + " | " + cell(r.note) + " |\n";
  return out;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 4, 1, 3, 2 gives
// 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

// Divides entry by entry; surplus entries of the longer series and pairs whose divisor is not
// positive are left out.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return r;
}

/// The value a fraction f of the way through sorted values.
double quantile(const std::vector<double>& sorted, double f) {
  // The values must not be empty, or size() - 1 would wrap around. For 10, 20, 30, 40 and f = 0.25
  // the position is 0.75, which gives 17.5.
  const double at = f * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - static_cast<double>(lo));
}

}  // namespace

// Not the ratio of the medians: 2, 30, 4 over 1, 10, 4 has the ratios 2, 3, 1 and gives 2, while
// both medians are 4.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) { return median(ratios(a, b)); }

Spread spread(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {quantile(v, 0.5), quantile(v, 0.25), quantile(v, 0.75)};
}

Spread ratio_spread(const std::vector<double>& a, const std::vector<double>& b) { return spread(ratios(a, b)); }

std::string ratio_note(const Spread& s, std::size_t rounds, double of_medians) {
  return fmt("ratio: median of the rounds' own, interquartile range %.3f-%.3f over %zu rounds (of the medians: %.3f)",
             s.q1, s.q3, rounds, of_medians);
}

std::string fmt(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  char buf[512];
  // Longer results are cut to 511 characters and the terminating zero.
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

}  // namespace bench
