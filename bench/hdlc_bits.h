/// What one frame costs on a synchronous HDLC line, counted independently of
/// the simulator so the benchmarks can judge its timing: the data, the
/// 16-bit FCS, one opening and one closing flag, and the zero bits that bit
/// stuffing inserts after every five ones in a row.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

/// FCS-16 as a transmitter appends it: initial 0xffff, reflected polynomial
/// 0x8408, ones' complement; sent low byte first.
std::uint16_t hdlc_fcs(std::span<const std::uint8_t> data);

/// Bits the frame occupies between two frames on the line: (size + 4) * 8
/// plus the stuffed zeros over the data and FCS sent least significant bit
/// first.
std::int64_t hdlc_frame_bits(std::span<const std::uint8_t> data);

}  // namespace bench
