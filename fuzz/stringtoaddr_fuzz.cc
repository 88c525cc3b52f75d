// Fuzz target: stringtoaddr on any text of up to MAX_TEXT characters (the
// input up to its first NUL). stringtoaddr ends the process on a token that
// is no hexadecimal byte, by design; such texts are recognised beforehand
// with the same grammar (tokens are the runs between ':', as strtok cuts
// them; each must scan with "%lx" to at most 0xff) and not passed on.
//
// Output room: every token holds at least one character and tokens are
// separated by at least one ':', so a text of n characters has at most
// (n + 1) / 2 tokens. The address buffer is exactly that big, so one byte
// written past the worst case the text allows is a heap overflow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "portaccess/dlpi_print.h"

namespace {

constexpr std::size_t MAX_TEXT = 4096;

/// The bytes stringtoaddr stores for text, or nullopt when it would end the
/// process instead.
std::optional<std::vector<unsigned char>> expected_bytes(const std::string& text) {
  std::vector<unsigned char> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ':') {
      ++i;
      continue;
    }
    const std::size_t end = text.find(':', i);
    const std::string token = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    unsigned long value = 0;
    if (std::sscanf(token.c_str(), "%lx", &value) != 1 || value > 0xff) return std::nullopt;
    out.push_back(static_cast<unsigned char>(value));
    i = end == std::string::npos ? text.size() : end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t n = strnlen(reinterpret_cast<const char*>(data), size);
  if (n > MAX_TEXT) return 0;
  const std::string text(reinterpret_cast<const char*>(data), n);
  const auto expected = expected_bytes(text);
  if (!expected) return 0;

  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  std::vector<unsigned char> addr((n + 1) / 2);
  const int count = portaccess::stringtoaddr(buf.data(), addr.data());
  if (count < 0 || static_cast<std::size_t>(count) != expected->size() ||
      !std::equal(expected->begin(), expected->end(), addr.begin())) {
    std::fprintf(stderr, "stringtoaddr stored %d bytes, %zu expected\n", count, expected->size());
    std::abort();
  }
  return 0;
}
