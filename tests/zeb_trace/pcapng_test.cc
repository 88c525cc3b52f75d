// The capture's blocks byte for byte, against the layout of the pcapng
// format written out by hand: the section header, an interface
// description, an enhanced packet block, and what a trace record turns into.
#include "zeb_trace/pcapng.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "tests/zeb_trace/trace_cases.h"
#include "zeb_trace/trace_capture.h"

namespace {

using namespace zeb_trace;
using pcapng::Bytes;
using zeb_trace_test::event_rec;
using zeb_trace_test::frame_rec;

// The expected bytes below are those of a little-endian host.
#define SKIP_UNLESS_LITTLE_ENDIAN()                                                   \
  if constexpr (std::endian::native != std::endian::little) {                        \
    GTEST_SKIP() << "the expected blocks are written out for a little-endian host"; \
  }

TEST(Pcapng, SectionHeader) {
  SKIP_UNLESS_LITTLE_ENDIAN();
  const Bytes want = {
      0x0a, 0x0d, 0x0d, 0x0a,  0x30, 0x00, 0x00, 0x00,  // type, total length 48
      0x4d, 0x3c, 0x2b, 0x1a,                          // byte-order magic
      0x01, 0x00, 0x00, 0x00,                          // version 1.0
      0xff, 0xff, 0xff, 0xff,  0xff, 0xff, 0xff, 0xff,  // section length not given
      0x04, 0x00, 0x09, 0x00,                          // shb_userappl, 9 bytes
      'z',  'e',  'b',  '_',   't',  'r',  'a',  'c',  'e', 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,                          // end of options
      0x30, 0x00, 0x00, 0x00,                          // total length again
  };
  EXPECT_EQ(pcapng::section_header("zeb_trace"), want);
}

TEST(Pcapng, InterfaceDescription) {
  SKIP_UNLESS_LITTLE_ENDIAN();
  const Bytes want = {
      0x01, 0x00, 0x00, 0x00,  0x28, 0x00, 0x00, 0x00,  // type, total length 40
      0x0c, 0x01, 0x00, 0x00,                          // link type 268, reserved
      0x08, 0x00, 0x00, 0x00,                          // snapshot length 8
      0x02, 0x00, 0x04, 0x00,  'k',  'a',  'v',  '3',   // if_name
      0x09, 0x00, 0x01, 0x00,  0x06, 0x00, 0x00, 0x00,  // if_tsresol: microseconds
      0x00, 0x00, 0x00, 0x00,                          // end of options
      0x28, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(pcapng::interface_description(pcapng::LINKTYPE_SDLC, 8, "kav3"), want);
}

TEST(Pcapng, EnhancedPacketPadsTheDataAndCarriesTheDirection) {
  SKIP_UNLESS_LITTLE_ENDIAN();
  const std::vector<std::uint8_t> frame = {0xc1, 0x97, 0xf3, 0x40, 0x01};
  const Bytes want = {
      0x06, 0x00, 0x00, 0x00,  0x34, 0x00, 0x00, 0x00,  // type, total length 52
      0x01, 0x00, 0x00, 0x00,                          // interface 1
      0x00, 0x5f, 0x06, 0x00,  0x44, 0x33, 0x22, 0x11,  // time stamp, high then low
      0x05, 0x00, 0x00, 0x00,                          // captured length
      0x09, 0x00, 0x00, 0x00,                          // original length
      0xc1, 0x97, 0xf3, 0x40,  0x01, 0x00, 0x00, 0x00,  // data, padded
      0x02, 0x00, 0x04, 0x00,  0x01, 0x00, 0x00, 0x00,  // epb_flags: inbound
      0x00, 0x00, 0x00, 0x00,
      0x34, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(pcapng::enhanced_packet(1, 0x00065F0011223344, frame, 9, pcapng::Direction::inbound),
            want);
  const Bytes out = pcapng::enhanced_packet(1, 0x00065F0011223344, frame, 9,
                                            pcapng::Direction::outbound);
  EXPECT_EQ(out[40], 0x02) << "outbound";
}

struct HeldCase {
  std::uint16_t len;
  std::vector<std::uint8_t> held;
};

// A record holds frame bytes 1 to 8, byte 1 in the top of the first word.
TEST(TraceCapture, FrameBytesAreTheOnesTheRecordHolds) {
  const std::vector<HeldCase> cases = {
      {0, {}},
      {1, {0x11}},
      {2, {0x11, 0x22}},
      {5, {0x11, 0x22, 0x33, 0x44, 0x55}},
      {8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {1600, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.len);
    EXPECT_EQ(frame_bytes(frame_rec(portaccess::TR_TXFRAME, 0, 0, 0, c.len, 0x11223344, 0x55667788)),
              c.held);
  }
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// Events write nothing; each port is described once, on its first frame,
// and its frames name it by its place in the order ports were seen.
TEST(TraceCapture, DescribesEachPortOnceAndNumbersThemAsSeen) {
  constexpr std::time_t NOW = 1797936447;
  constexpr std::int32_t SECOND = 1797936440;
  constexpr std::uint64_t SECOND_US = std::uint64_t{SECOND} * 1000000;
  TraceCapture capture;
  EXPECT_TRUE(capture_blocks(capture, event_rec(17, 3, 1, 2), NOW).empty());

  const auto sent = frame_rec(portaccess::TR_TXFRAME, SECOND, 1000, 3, 2, 0xc1930000, 0);
  const std::vector<std::uint8_t> snrm = {0xc1, 0x93};
  EXPECT_EQ(capture_blocks(capture, sent, NOW),
            concat(pcapng::interface_description(268, 8, "kav3"),
                   pcapng::enhanced_packet(0, SECOND_US, snrm, 2, pcapng::Direction::outbound)));

  const auto received = frame_rec(portaccess::TR_RXFRAME, SECOND, 6000, 3, 12, 0xc1130000, 0);
  EXPECT_EQ(capture_blocks(capture, received, NOW),
            pcapng::enhanced_packet(0, SECOND_US + 5000, frame_bytes(received), 12,
                                    pcapng::Direction::inbound));

  const auto other = frame_rec(portaccess::TR_RXFRAME, SECOND, 7000, 12, 2, 0xc1730000, 0);
  EXPECT_EQ(capture_blocks(capture, other, NOW),
            concat(pcapng::interface_description(268, 8, "kav12"),
                   pcapng::enhanced_packet(1, SECOND_US + 6000, frame_bytes(other), 2,
                                           pcapng::Direction::inbound)));
  EXPECT_EQ(capture.ports, (std::vector<std::uint16_t>{3, 12}));
}

}  // namespace
