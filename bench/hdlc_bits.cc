/*
 * Finds a frame's length on the line by passing its data and FCS bit by bit through a counter of
 * stuffed zeros, without building the stuffed frame.
 */
#include "bench/hdlc_bits.h"

namespace bench {

std::uint16_t hdlc_fcs(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0xffff;
  for (const std::uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

std::int64_t hdlc_frame_bits(std::span<const std::uint8_t> data) {
  std::int64_t stuffed = 0;
  // Kept across send calls, so a run can cross byte borders and pass from data into FCS: data ff
  // ff has 16 ones and gets three zeros.
  int ones = 0;
  auto send = [&](std::uint8_t b) {
    for (int i = 0; i < 8; ++i) {
      if (((b >> i) & 1) == 0) {
        ones = 0;
      } else if (++ones == 5) {
        ++stuffed;  // the inserted zero breaks the run
        ones = 0;
      }
    }
  };
  for (const std::uint8_t b : data) send(b);
  const std::uint16_t fcs = hdlc_fcs(data);
  send(static_cast<std::uint8_t>(fcs & 0xff));
  send(static_cast<std::uint8_t>(fcs >> 8));
  return static_cast<std::int64_t>(data.size() + 4) * 8 + stuffed;
}

}  // namespace bench
