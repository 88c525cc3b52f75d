/*
 * Serialises capture blocks into byte vectors. Each of the three functions appends its fields to a
 * Block in the order the format lays them down, closes the option list, and then calls finish,
 * which fills in the length at the front and repeats it at the end.
 */
#include "zeb_trace/pcapng.h"

#include <cstring>

namespace zeb_trace::pcapng {

namespace {

/// Builds one block: the type and a length to be filled in, the body, and
/// the length again at the end.
class Block {
 public:
  explicit Block(std::uint32_t type) {
    u32(type);
    u32(0);  // total length, known at the end
  }

  void u16(std::uint16_t v) { raw(&v, sizeof v); }
  void u32(std::uint32_t v) { raw(&v, sizeof v); }
  void u64(std::uint64_t v) { raw(&v, sizeof v); }
  void bytes(std::span<const std::uint8_t> b) {
    b_.insert(b_.end(), b.begin(), b.end());
    pad();
  }
  void option(std::uint16_t code, std::span<const std::uint8_t> value) {
    u16(code);
    // The length stored is that of the value alone; bytes then adds the padding, so a 9-byte name
    // records 9 and occupies 12.
    u16(static_cast<std::uint16_t>(value.size()));
    bytes(value);
  }
  void option(std::uint16_t code, std::string_view text) {
    option(code, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void end_of_options() {
    u16(OPT_ENDOFOPT);
    u16(0);
  }

  // Moves the buffer out, so the block is spent afterwards; the && makes callers say so with
  // std::move.
  Bytes finish() && {
    // The total counts the trailing length not yet appended: a packet block with 8 data bytes
    // holds 48 bytes here and records 52.
    const auto total = static_cast<std::uint32_t>(b_.size() + sizeof(std::uint32_t));
    std::memcpy(b_.data() + sizeof(std::uint32_t), &total, sizeof total);
    u32(total);
    return std::move(b_);
  }

 private:
  void raw(const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  // Rounds the whole buffer up, 45 bytes to 48, so the fields before the padded value must already
  // end on a multiple of 4.
  void pad() { b_.resize((b_.size() + 3) & ~std::size_t{3}, 0); }

  Bytes b_;
};

}  // namespace

Bytes section_header(std::string_view application) {
  Block b(SECTION_HEADER);
  b.u32(BYTE_ORDER_MAGIC);
  b.u16(1);  // major version
  b.u16(0);  // minor version
  b.u64(~std::uint64_t{0});  // section length: not given
  b.option(SHB_USERAPPL, application);
  b.end_of_options();
  return std::move(b).finish();
}

Bytes interface_description(std::uint16_t link_type, std::uint32_t snaplen, std::string_view name) {
  Block b(INTERFACE_DESCRIPTION);
  b.u16(link_type);
  b.u16(0);  // reserved
  b.u32(snaplen);
  b.option(IF_NAME, name);
  constexpr std::uint8_t microseconds = 6;  // 10^-6 seconds
  b.option(IF_TSRESOL, std::span(&microseconds, 1));
  b.end_of_options();
  return std::move(b).finish();
}

Bytes enhanced_packet(std::uint32_t interface_id, std::uint64_t time_us,
                      std::span<const std::uint8_t> data, std::uint32_t original_length,
                      Direction direction) {
  Block b(ENHANCED_PACKET);
  b.u32(interface_id);
  // The 64-bit time goes out as two words, upper half first, whatever the host's byte order.
  b.u32(static_cast<std::uint32_t>(time_us >> 32));
  b.u32(static_cast<std::uint32_t>(time_us));
  b.u32(static_cast<std::uint32_t>(data.size()));
  b.u32(original_length);
  b.bytes(data);
  const auto flags = static_cast<std::uint32_t>(direction);
  std::uint8_t flag_bytes[sizeof flags];
  std::memcpy(flag_bytes, &flags, sizeof flags);
  b.option(EPB_FLAGS, flag_bytes);
  b.end_of_options();
  return std::move(b).finish();
}

}  // namespace zeb_trace::pcapng
