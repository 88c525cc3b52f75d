/// What a frame costs on a synchronous line: its 16-bit frame check
/// sequence and the zero bits that bit stuffing inserts after five ones in a
/// row, counted on the frame's actual bytes, and the time those bits take
/// at a clock's rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace kavd {

/// FCS-16 of the bytes as the transmitter appends it (initial value 0xffff,
/// reflected polynomial 0x8408, ones' complement at the end); sent low byte
/// first.
std::uint16_t fcs16(std::span<const std::uint8_t> bytes);

/// Zero bits inserted when the bytes, then the FCS, go out least
/// significant bit first: one after every run of five ones.
std::int64_t stuffed_bits(std::span<const std::uint8_t> bytes, std::uint16_t fcs);

/// Bits the frame occupies on the line: opening flag, bytes, FCS, the
/// stuffed zeros and closing flag.
std::int64_t frame_bits(std::span<const std::uint8_t> bytes);

/// How long bits take on a line clocked at rate bit/s (above 0).
std::chrono::steady_clock::duration bits_time(std::int64_t bits, std::int64_t rate);
/// How long a frame occupies a line clocked at rate bit/s (above 0).
std::chrono::steady_clock::duration line_time(std::span<const std::uint8_t> frame, std::int64_t rate);

}  // namespace kavd
