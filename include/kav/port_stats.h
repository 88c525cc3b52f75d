/// The 80-byte record of a port's twenty counters that the kav driver
/// returns for S_IOCGETSTATS (and takes as the buffer of S_IOCCLRSTATS).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kav {

// Lays down the byte layout in which the counts are exchanged: 4-byte fields without padding, so
// 20 * 4 = 80. The assertions after it pin the size and each offset, so a field that is inserted,
// resized or moved stops the build instead of shifting the numbers a reader gets.
struct port_stats {
  std::uint32_t ipack;
  std::uint32_t opack;
  std::uint32_t ichar;
  std::uint32_t ochar;
  // Signed from here on, so a count past 2147483647 reads as negative; the four above reach
  // 4294967295.
  std::int32_t abort;
  std::int32_t crc;
  std::int32_t cts;
  std::int32_t dcd;
  std::int32_t over;
  std::int32_t under;
  std::int32_t ierror;
  std::int32_t oerror;
  std::int32_t nobuf;
  std::int32_t ishort;
  std::int32_t ilong;
  std::int32_t inactive;
  std::int32_t idma;
  std::int32_t olong;
  std::int32_t ohung;
  std::int32_t odma;
};
// The size alone would not notice two fields swapped; the offsets do, but neither notices a
// changed sign.
static_assert(sizeof(port_stats) == 80);
static_assert(offsetof(port_stats, ipack) == 0);
static_assert(offsetof(port_stats, opack) == 4);
static_assert(offsetof(port_stats, ichar) == 8);
static_assert(offsetof(port_stats, ochar) == 12);
static_assert(offsetof(port_stats, abort) == 16);
static_assert(offsetof(port_stats, crc) == 20);
static_assert(offsetof(port_stats, cts) == 24);
static_assert(offsetof(port_stats, dcd) == 28);
static_assert(offsetof(port_stats, over) == 32);
static_assert(offsetof(port_stats, under) == 36);
static_assert(offsetof(port_stats, ierror) == 40);
static_assert(offsetof(port_stats, oerror) == 44);
static_assert(offsetof(port_stats, nobuf) == 48);
static_assert(offsetof(port_stats, ishort) == 52);
static_assert(offsetof(port_stats, ilong) == 56);
static_assert(offsetof(port_stats, inactive) == 60);
static_assert(offsetof(port_stats, idma) == 64);
static_assert(offsetof(port_stats, olong) == 68);
static_assert(offsetof(port_stats, ohung) == 72);
static_assert(offsetof(port_stats, odma) == 76);

}  // namespace kav
