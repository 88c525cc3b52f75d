/// The benchmark runner's results: one row per figure, each a subject
/// measured against a reference from the same run, printed as a Markdown
/// table; and the small statistics the rows are made from.
#pragma once

#include <string>
#include <vector>

namespace bench {

/// One figure of the table.
struct Row {
  std::string measurement;  ///< which measurement (its number and name)
  std::string subject;      ///< what was measured
  std::string subject_value;
  std::string reference;    ///< what it is measured against
  std::string reference_value;
  double ratio = 0;         ///< subject / reference, as the goal reads it
  std::string goal;         ///< e.g. "<= 2.00", ">= 0.50"; empty: none
  std::string note;         ///< anything else worth reading beside it
};

/// Whether the ratio meets the goal: "yes", "no", or "-" without a goal.
/// Goals read "<= X", ">= X", or "X..Y" (both ends included).
std::string verdict(const Row& r);

/// The rows as a Markdown table, one line per row, with a header.
std::string markdown(const std::vector<Row>& rows);

/// The median of the values (0 for none).
double median(std::vector<double> v);

/// The median of a[i] / b[i]: the ratio of two programs measured side by
/// side in each round, which a change of the machine's load between rounds
/// moves less than it moves the ratio of their medians.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b);

/// The middle and the quartiles of a set of values (linear between the
/// nearest two; all 0 for none).
struct Spread {
  double median = 0;
  double q1 = 0;  ///< a quarter of the values lie below
  double q3 = 0;  ///< a quarter lie above
};
Spread spread(std::vector<double> v);

/// The spread of a[i] / b[i], the rounds' own ratios.
Spread ratio_spread(const std::vector<double>& a, const std::vector<double>& b);

/// For a note: "ratio: median of the rounds' own, interquartile range
/// 0.912-0.948 over 15 rounds (of the medians: 0.931)".
std::string ratio_note(const Spread& s, std::size_t rounds, double of_medians);

/// printf into a std::string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
