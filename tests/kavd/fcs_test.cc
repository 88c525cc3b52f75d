// The frame check sequence and the bit-stuffing count behind a frame's time
// on the line.
#include "kavd/fcs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(FcsTest, CheckValueOfTheStandardString) {
  EXPECT_EQ(kavd::fcs16(text("123456789")), 0x906e);
}

TEST(FcsTest, EmptyAndOneByteFrames) {
  EXPECT_EQ(kavd::fcs16({}), 0x0000);
  EXPECT_EQ(kavd::fcs16(Bytes{0xff}), 0xff00);
}

struct StuffCase {
  const char* name;
  Bytes bytes;
  std::uint16_t fcs;
  std::int64_t stuffed;
};

class StuffingTest : public ::testing::TestWithParam<StuffCase> {};

TEST_P(StuffingTest, OneZeroAfterEveryFiveOnes) {
  EXPECT_EQ(kavd::stuffed_bits(GetParam().bytes, GetParam().fcs), GetParam().stuffed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuffingTest,
    ::testing::Values(StuffCase{"zeros", Bytes(100, 0x00), 0x0000, 0},
                      // 800 ones in a row, then a zero FCS.
                      StuffCase{"ones", Bytes(100, 0xff), 0x0000, 160},
                      // 816 ones: the run goes on through the FCS.
                      StuffCase{"ones_into_fcs", Bytes(100, 0xff), 0xffff, 163},
                      // Least significant bit first: 0x1f starts with five ones.
                      StuffCase{"low_five", Bytes{0x1f}, 0x0000, 1},
                      StuffCase{"high_four", Bytes{0xf0}, 0x0000, 0},
                      StuffCase{"run_across_bytes", Bytes{0xf0, 0x01}, 0x0000, 1},
                      StuffCase{"alternating", Bytes(50, 0x55), 0x0000, 0},
                      StuffCase{"run_into_fcs", Bytes{0xf0}, 0x0001, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FcsTest, FrameBitsCountFlagsFcsAndStuffing) {
  EXPECT_EQ(kavd::frame_bits({}), 32);
  // 0xff, then its FCS 0x00 0xff: two runs of eight ones.
  EXPECT_EQ(kavd::frame_bits(Bytes{0xff}), 42);
  const Bytes ones(100, 0xff);
  EXPECT_EQ(kavd::frame_bits(ones), std::int64_t{104} * 8 + kavd::stuffed_bits(ones, kavd::fcs16(ones)));
  EXPECT_GE(kavd::frame_bits(ones), 104 * 8 + 160);
}

// The line's costs a bit at a time, straight from their definitions: the
// byte-wise tables must agree with them on any frame.
std::uint16_t fcs_bit_by_bit(const Bytes& bytes) {
  std::uint16_t crc = 0xffff;
  for (const std::uint8_t b : bytes)
    for (int i = 0; i < 8; ++i) {
      const bool feedback = ((crc ^ (b >> i)) & 1) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (feedback) crc ^= 0x8408;
    }
  return static_cast<std::uint16_t>(~crc);
}

std::int64_t stuffing_bit_by_bit(Bytes bytes, std::uint16_t fcs) {
  bytes.push_back(static_cast<std::uint8_t>(fcs & 0xff));
  bytes.push_back(static_cast<std::uint8_t>(fcs >> 8));
  std::int64_t added = 0;
  int ones = 0;
  for (const std::uint8_t b : bytes)
    for (int i = 0; i < 8; ++i) {
      ones = ((b >> i) & 1) ? ones + 1 : 0;
      if (ones == 5) {
        ++added;
        ones = 0;
      }
    }
  return added;
}

TEST(FcsTest, TablesAndTheOnePassCountAgreeWithTheBitwiseDefinitionsOnRandomFrames) {
  std::mt19937 gen(1600);
  for (int n = 0; n < 2000; ++n) {
    Bytes frame(gen() % 300);
    // Runs of ones are what stuffing is about: bias some frames towards 0xff.
    const bool dense = n % 2 == 0;
    for (auto& b : frame) {
      const std::uint32_t r = gen();
      b = static_cast<std::uint8_t>(dense ? (r | (r >> 8)) : r);
    }
    const std::uint16_t fcs = kavd::fcs16(frame);
    ASSERT_EQ(fcs, fcs_bit_by_bit(frame)) << "frame " << n;
    ASSERT_EQ(kavd::stuffed_bits(frame, fcs), stuffing_bit_by_bit(frame, fcs)) << "frame " << n;
    // frame_bits takes the check sequence and the stuffing in one pass.
    ASSERT_EQ(kavd::frame_bits(frame), static_cast<std::int64_t>(frame.size() + 4) * 8 + stuffing_bit_by_bit(frame, fcs))
        << "frame " << n;
  }
}

}  // namespace
