#include "kavd/fcs.h"

namespace kavd {

std::uint16_t fcs16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xffff;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  return static_cast<std::uint16_t>(~crc);
}

namespace {

/// Counts stuffing over one byte, carrying the run of ones across bytes.
std::int64_t stuff_byte(std::uint8_t b, int& ones) {
  std::int64_t added = 0;
  for (int i = 0; i < 8; ++i) {
    if ((b >> i) & 1) {
      if (++ones == 5) {
        ++added;
        ones = 0;
      }
    } else {
      ones = 0;
    }
  }
  return added;
}

}  // namespace

std::int64_t stuffed_bits(std::span<const std::uint8_t> bytes, std::uint16_t fcs) {
  int ones = 0;
  std::int64_t added = 0;
  for (const std::uint8_t b : bytes) added += stuff_byte(b, ones);
  added += stuff_byte(static_cast<std::uint8_t>(fcs & 0xff), ones);
  added += stuff_byte(static_cast<std::uint8_t>(fcs >> 8), ones);
  return added;
}

std::int64_t frame_bits(std::span<const std::uint8_t> bytes) {
  // Two flags and two FCS bytes: the four bytes a frame has beyond its data.
  const auto base = static_cast<std::int64_t>(bytes.size() + 4) * 8;
  return base + stuffed_bits(bytes, fcs16(bytes));
}

}  // namespace kavd
