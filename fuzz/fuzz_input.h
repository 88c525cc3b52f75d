/// The fuzzer's input read as a little script: values and byte runs are
/// taken from the front, and reads past the end give zeros, so every input,
/// however short, is a complete script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace fuzz {

struct Input {
  const std::uint8_t* data;
  std::size_t size;

  /// True once every byte has been taken.
  bool empty() const { return size == 0; }

  /// The next byte, 0 past the end.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }

  /// The next n bytes as an unsigned number in host order, zeros past the end.
  template <typename T>
  T value() {
    T v{};
    const std::size_t k = std::min(sizeof v, size);
    if (k > 0) std::memcpy(&v, data, k);
    data += k;
    size -= k;
    return v;
  }

  /// Up to n bytes (fewer when the input ends first).
  std::span<const std::uint8_t> bytes(std::size_t n) {
    const std::size_t k = std::min(n, size);
    const std::span<const std::uint8_t> s(data, k);
    data += k;
    size -= k;
    return s;
  }

  /// One entry of a table, chosen by the next byte.
  template <typename T, std::size_t N>
  T pick(const T (&table)[N]) {
    return table[byte() % N];
  }
};

/// A part length for a record or a buffer: mostly the sizes where bounds
/// bite (none, empty, one, a word, a header, the transport's largest and one
/// past it), sometimes any 16-bit or 32-bit value the input holds.
inline std::int32_t part_length(Input& in) {
  constexpr std::int32_t edges[] = {-1, 0, 1, 3, 4, 8, 12, 19, 20, 24, 80, 4096, 65535, 65536, 65537};
  const std::uint8_t b = in.byte();
  if (b < 200) return edges[b % std::size(edges)];
  if (b < 250) return in.value<std::uint16_t>();
  return in.value<std::int32_t>();
}

}  // namespace fuzz
