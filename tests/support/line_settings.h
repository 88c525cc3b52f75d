/// A simulated card's line settings from the texts kavd's --line takes
/// ("kavN=ATTACHMENT"); a text it refuses is a fault in the test itself.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "kavd/line_attachment.h"

namespace testsupport {

inline std::vector<kavd::LineSetting> line_settings(const std::vector<std::string>& texts) {
  std::vector<kavd::LineSetting> out;
  for (const std::string& t : texts) {
    auto s = kavd::parse_line_setting(t);
    if (!s) throw std::invalid_argument("bad line setting in a test: " + t);
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace testsupport
