/*
 * Runs one table of headers and payload lengths through encode, then check and decode, and expects
 * both to give the same verdict on the packet. Where they accept it, header and payload must come
 * back unchanged. A second test gives check packets too short to hold a header.
 */
#include "streams/wire.h"

#include <gtest/gtest.h>

namespace {

using namespace streams::wire;

struct RecordCase {
  const char* name;
  Header h;
  // Bytes sent after the header, set apart from the lengths in h so that a row can make the two
  // disagree.
  std::size_t payload;
  bool valid;
};

// For MSG the third and fourth header fields are part lengths, and -1 is an absent part that adds
// nothing: 4 and 5 need a payload of 9, 4 and -1 need 4.
constexpr RecordCase kCases[] = {
    {"ordinary control and data", {MSG, 0, 4, 5, 0}, 9, true},
    {"no parts", {MSG, 0, -1, -1, 0}, 0, true},
    {"high priority with control", {MSG, 1, 0, -1, 0}, 0, true},
    {"full parts", {MSG, 0, MAX_PART, MAX_PART, 0}, 2 * std::size_t{MAX_PART}, true},
    {"high priority without control", {MSG, 1, -1, 3, 0}, 3, false},
    {"priority 2", {MSG, 2, 1, -1, 0}, 1, false},
    {"payload too long", {MSG, 0, 4, -1, 0}, 5, false},
    {"payload too short", {MSG, 0, 4, 4, 0}, 7, false},
    {"length below -1", {MSG, 0, -2, -1, 0}, 0, false},
    {"part above the limit", {MSG, 0, MAX_PART + 1, -1, 0}, MAX_PART + 1, false},
    {"request", {IOCTL, 1, 0x7a01, -1, 12}, 12, true},
    {"request length disagrees", {IOCTL, 1, 0x7a01, -1, 12}, 11, false},
    {"answer", {IOCACK, 1, 0, 12, 0}, 12, true},
    {"refusal", {IOCNAK, 1, 22, 0, 0}, 0, true},
    {"refusal length disagrees", {IOCNAK, 1, 22, 0, 0}, 1, false},
    {"hang-up", {HANGUP, 0, 0, 0, 0}, 0, true},
    {"hang-up with payload", {HANGUP, 0, 0, 0, 0}, 1, false},
    {"type 0", {0, 0, 0, 0, 0}, 0, false},
    {"type 6", {6, 0, 0, 0, 0}, 0, false},
};

TEST(Wire, CheckAndDecodeAgree) {
  for (const RecordCase& c : kCases) {
    std::vector<std::uint8_t> payload(c.payload, 0x5a);
    const auto pkt = encode(c.h, payload);
    const auto h = check(pkt);
    const auto r = decode(pkt);
    EXPECT_EQ(h.has_value(), c.valid) << c.name;
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    if (h && r) {
      EXPECT_EQ(std::memcmp(&*h, &c.h, HEADER_SIZE), 0) << c.name;
      EXPECT_EQ(r->payload, payload) << c.name;
    }
  }
}

TEST(Wire, ShortPacketsAreRefused) {
  const std::vector<std::uint8_t> pkt(HEADER_SIZE - 1, 0);
  // n starts at 0, so the empty packet is tried too.
  for (std::size_t n = 0; n < HEADER_SIZE; ++n) EXPECT_FALSE(check(std::span(pkt.data(), n))) << n;
}

}  // namespace
