#include "kavd/fcs.h"

#include <array>

namespace kavd {

namespace {

/// The FCS-16 remainder of each byte value, a byte at a time.
constexpr std::array<std::uint16_t, 256> FCS_TABLE = [] {
  std::array<std::uint16_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned crc = v;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    t[v] = static_cast<std::uint16_t>(crc);
  }
  return t;
}();

/// Stuffing over one byte, least significant bit first, given the run of
/// ones before it (0 to 4): the zeros inserted and the run after it.
struct Stuffing {
  std::uint8_t added;
  std::uint8_t ones;
};

constexpr Stuffing stuff_byte(unsigned b, unsigned ones) {
  unsigned added = 0;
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
  return {static_cast<std::uint8_t>(added), static_cast<std::uint8_t>(ones)};
}

/// Every frame's bytes go through these: a table lookup per byte instead of
/// a pass per bit keeps the simulated line's cost low at high frame rates.
constexpr std::array<std::array<Stuffing, 256>, 5> STUFF_TABLE = [] {
  std::array<std::array<Stuffing, 256>, 5> t{};
  for (unsigned ones = 0; ones < 5; ++ones)
    for (unsigned b = 0; b < 256; ++b) t[ones][b] = stuff_byte(b, ones);
  return t;
}();

/// The zeros stuffed so far and the run of ones a byte stream ends with.
struct StuffCount {
  unsigned ones = 0;
  std::int64_t added = 0;
  void add(std::uint8_t b) {
    const Stuffing s = STUFF_TABLE[ones][b];
    added += s.added;
    ones = s.ones;
  }
  void add_fcs(std::uint16_t fcs) {
    add(static_cast<std::uint8_t>(fcs & 0xff));
    add(static_cast<std::uint8_t>(fcs >> 8));
  }
};

std::uint16_t fcs_step(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ FCS_TABLE[(crc ^ b) & 0xff]);
}

}  // namespace

std::uint16_t fcs16(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xffff;
  for (const std::uint8_t b : bytes) crc = fcs_step(crc, b);
  return static_cast<std::uint16_t>(~crc);
}

std::int64_t stuffed_bits(std::span<const std::uint8_t> bytes, std::uint16_t fcs) {
  StuffCount count;
  for (const std::uint8_t b : bytes) count.add(b);
  count.add_fcs(fcs);
  return count.added;
}

std::int64_t frame_bits(std::span<const std::uint8_t> bytes) {
  // One pass: each byte goes into the check sequence and the stuffing count
  // together, so a frame is read once.
  std::uint16_t crc = 0xffff;
  StuffCount count;
  for (const std::uint8_t b : bytes) {
    crc = fcs_step(crc, b);
    count.add(b);
  }
  count.add_fcs(static_cast<std::uint16_t>(~crc));
  // Two flags and two FCS bytes: the four bytes a frame has beyond its data.
  return static_cast<std::int64_t>(bytes.size() + 4) * 8 + count.added;
}

std::chrono::steady_clock::duration bits_time(std::int64_t bits, std::int64_t rate) {
  const std::int64_t ns = bits * 1000000000 / rate;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns));
}

std::chrono::steady_clock::duration line_time(std::span<const std::uint8_t> frame, std::int64_t rate) {
  return bits_time(frame_bits(frame), rate);
}

}  // namespace kavd
