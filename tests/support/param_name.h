/// Names parameterised test cases after their `name` field, so ctest lists
/// them by what they check.
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

struct ParamName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param.name;
    for (char& c : n)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
  }
};
inline constexpr ParamName param_name{};

}  // namespace testsupport
