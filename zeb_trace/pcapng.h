/// The three blocks of a pcapng capture that zeb_trace writes: the section
/// header that opens the file, an interface description per port, and an
/// enhanced packet block per frame. Each is returned whole, in the host's
/// byte order (the section header's byte-order magic tells a reader which
/// that is), with every field and option padded to 32 bits as the format
/// requires.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zeb_trace::pcapng {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t SECTION_HEADER = 0x0A0D0D0A;
inline constexpr std::uint32_t INTERFACE_DESCRIPTION = 0x00000001;
inline constexpr std::uint32_t ENHANCED_PACKET = 0x00000006;
inline constexpr std::uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;

/// The link type of frames that begin with the SDLC address and control
/// fields.
inline constexpr std::uint16_t LINKTYPE_SDLC = 268;

/// Option codes: the end of the options, and those written here.
inline constexpr std::uint16_t OPT_ENDOFOPT = 0;
inline constexpr std::uint16_t SHB_USERAPPL = 4;
inline constexpr std::uint16_t IF_NAME = 2;
inline constexpr std::uint16_t IF_TSRESOL = 9;
inline constexpr std::uint16_t EPB_FLAGS = 2;

/// The direction bits of epb_flags.
enum class Direction : std::uint32_t { inbound = 1, outbound = 2 };

/// Section header, version 1.0, section length not given, naming the
/// application that wrote it.
Bytes section_header(std::string_view application);

/// Interface description with the name given and time stamps in
/// microseconds.
Bytes interface_description(std::uint16_t link_type, std::uint32_t snaplen, std::string_view name);

/// Enhanced packet block: the captured bytes, the frame's length on the
/// line (original_length, at least data.size()), a time stamp in
/// microseconds since 1970 and the direction flag.
Bytes enhanced_packet(std::uint32_t interface_id, std::uint64_t time_us,
                      std::span<const std::uint8_t> data, std::uint32_t original_length,
                      Direction direction);

}  // namespace zeb_trace::pcapng
