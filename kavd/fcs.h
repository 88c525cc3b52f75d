/// What a frame costs on a synchronous line: its 16-bit frame check
/// sequence and the zero bits that bit stuffing inserts after five ones in a
/// row, counted on the frame's actual bytes.
#pragma once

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

}  // namespace kavd
