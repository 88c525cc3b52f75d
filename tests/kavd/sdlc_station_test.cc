// The SDLC secondary station: its answer to each command, alone and on a
// port's line.
#include "kavd/sdlc_station.h"

#include <gtest/gtest.h>

#include "tests/kavd/line_harness.h"

namespace kavdtest {
namespace {

using kavd::Frame;

struct Exchange {
  const char* name;
  Frame command;
  std::optional<Frame> answer;
};

class SdlcStationTest : public ::testing::TestWithParam<std::vector<Exchange>> {};

TEST(SdlcStationTest, AnswersAConversationInOrder) {
  // Station 0xc1: set up, poll, two I frames, an unknown command, polls
  // with and without P, disconnect.
  const Exchange steps[] = {
      {"snrm", {0xc1, 0x93}, Frame{0xc1, 0x73}},
      {"rr_poll", {0xc1, 0x11}, Frame{0xc1, 0x11}},
      {"i_ns0", {0xc1, 0x10, 'h', 'i'}, Frame{0xc1, 0x31}},
      {"i_ns1", {0xc1, 0x02, 'x'}, Frame{0xc1, 0x41}},
      {"rr_no_poll", {0xc1, 0x01}, Frame{0xc1, 0x41}},
      {"rnr", {0xc1, 0x15}, Frame{0xc1, 0x51}},
      {"ui_is_rejected", {0xc1, 0x13, 1, 2}, Frame{0xc1, 0x97, 0x13, 0x40, 0x01}},
      {"test_is_rejected", {0xc1, 0xe3}, Frame{0xc1, 0x87, 0xe3, 0x40, 0x01}},
      {"srej_is_rejected", {0xc1, 0x1d}, Frame{0xc1, 0x97, 0x1d, 0x40, 0x01}},
      {"other_station", {0xc2, 0x93}, std::nullopt},
      {"too_short", {0xc1}, std::nullopt},
      {"disc", {0xc1, 0x53}, Frame{0xc1, 0x73}},
      {"broadcast_snrm", {0xff, 0x83}, Frame{0xc1, 0x63}},
      {"counts_start_again", {0xc1, 0x11}, Frame{0xc1, 0x11}},
  };
  kavd::SdlcState s;
  for (const Exchange& e : steps) EXPECT_EQ(kavd::sdlc_answer(s, 0xc1, e.command), e.answer) << e.name;
}

TEST(SdlcStationTest, ExchangeOnAPortWithTheStationsClocks) {
  kavd::Options o;
  o.lines = {"kav1=sdlc:0xc1"};
  SimInDir sim(o);
  RawStream d(sim.node("kav1"));
  // Both clocks from the line: the station supplies them at the speed.
  set_mode(d, line_mode(0, 0, 0, 64000));
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0x93}));
  EXPECT_EQ(recv_frame(d), (Bytes{0xc1, 0x73}));
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0x10, 1, 2, 3}));
  EXPECT_EQ(recv_frame(d), (Bytes{0xc1, 0x31}));
  ASSERT_TRUE(send_frame(d, Bytes{0xc5, 0x93}));
  EXPECT_FALSE(recv_frame(d, 300).has_value());
  const auto s = stats(d);
  EXPECT_EQ(s.opack, 3u);
  EXPECT_EQ(s.ipack, 2u);
  EXPECT_EQ(s.ichar, 4u);
}

}  // namespace
}  // namespace kavdtest
