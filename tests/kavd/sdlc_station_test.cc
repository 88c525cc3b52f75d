// The SDLC secondary station: its answer to each command in each of its
// states, a conversation, and an exchange on a port's line.
#include "kavd/sdlc_station.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavd {

// Failure messages show the state as it reads in the station.
void PrintTo(const SdlcState& s, std::ostream* os) {
  static constexpr const char* modes[] = {"disconnected", "normal_response", "frame_rejected"};
  static constexpr const char* rejects[] = {"none", "due", "sent"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "{%s V(R)=%u V(S)=%u reject=%s frmr=%02x %02x %02x}",
                modes[static_cast<int>(s.mode)], s.vr, s.vs, rejects[static_cast<int>(s.reject)], s.frmr[0],
                s.frmr[1], s.frmr[2]);
  *os << buf;
}

}  // namespace kavd

namespace kavdtest {
namespace {

using kavd::Frame;
using kavd::SdlcMode;
using kavd::SdlcReject;
using kavd::SdlcState;

constexpr std::uint8_t A = 0xc1;  // the station's address

// The states a command finds the station in.
constexpr SdlcState DISCONNECTED{};
/// Set up, two I frames taken: it expects N(S) 2.
constexpr SdlcState SET_UP{.mode = SdlcMode::normal_response, .vr = 2};
constexpr SdlcState REJ_DUE{.mode = SdlcMode::normal_response, .vr = 2, .reject = SdlcReject::due};
constexpr SdlcState REJ_SENT{.mode = SdlcMode::normal_response, .vr = 2, .reject = SdlcReject::sent};
/// An SREJ refused while it expected N(S) 2.
constexpr SdlcState REFUSED{.mode = SdlcMode::frame_rejected, .vr = 2, .frmr = {0x1d, 0x40, 0x01}};

constexpr SdlcState set_up_expecting(std::uint8_t vr) {
  return {.mode = SdlcMode::normal_response, .vr = vr};
}
constexpr SdlcState refused(std::uint8_t control, std::uint8_t why) {
  return {.mode = SdlcMode::frame_rejected, .vr = 2, .frmr = {control, 0x40, why}};
}

struct Exchange {
  const char* name;
  SdlcState before;
  Frame command;
  std::optional<Frame> answer;  ///< nullopt: the station keeps silent
  SdlcState after;
};

// Control fields (P/F 0x10): I N(S) in bits 1-3, N(R) in bits 5-7;
// RR 01, RNR 05, REJ 09, SREJ 0d; SNRM 83, DISC 43, UI 03, XID af,
// TEST e3, SIM 07, SNRME cf; responses UA 63, DM 0f, FRMR 87. The FRMR's
// information field: the refused control field, V(R) << 5 | V(S) << 1,
// then W 01, X 02, Z 08.
const Exchange exchanges[] = {
    // Disconnected: DM to everything but SNRM, XID and TEST; only when polled.
    {"disc_snrm", DISCONNECTED, {A, 0x93}, Frame{A, 0x73}, set_up_expecting(0)},
    {"disc_snrm_unpolled_sets_up_silently", DISCONNECTED, {A, 0x83}, std::nullopt, set_up_expecting(0)},
    {"disc_disc", DISCONNECTED, {A, 0x53}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_i_not_taken", DISCONNECTED, {A, 0x10, 'x'}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_i_unpolled", DISCONNECTED, {A, 0x00, 'x'}, std::nullopt, DISCONNECTED},
    {"disc_rr", DISCONNECTED, {A, 0x11}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_rr_unpolled", DISCONNECTED, {A, 0x01}, std::nullopt, DISCONNECTED},
    {"disc_rnr", DISCONNECTED, {A, 0x15}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_rej", DISCONNECTED, {A, 0x19}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_srej", DISCONNECTED, {A, 0x1d}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_ui", DISCONNECTED, {A, 0x13, 'u'}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_ui_unpolled", DISCONNECTED, {A, 0x03, 'u'}, std::nullopt, DISCONNECTED},
    {"disc_xid", DISCONNECTED, {A, 0xbf}, Frame{A, 0xbf}, DISCONNECTED},
    {"disc_xid_with_info", DISCONNECTED, {A, 0xbf, 0x01, 0x02}, Frame{A, 0xbf}, DISCONNECTED},
    {"disc_xid_unpolled", DISCONNECTED, {A, 0xaf}, std::nullopt, DISCONNECTED},
    {"disc_test_echoed", DISCONNECTED, {A, 0xf3, 'p', 'i'}, Frame{A, 0xf3, 'p', 'i'}, DISCONNECTED},
    {"disc_test_empty", DISCONNECTED, {A, 0xf3}, Frame{A, 0xf3}, DISCONNECTED},
    {"disc_test_unpolled", DISCONNECTED, {A, 0xe3, 'p'}, std::nullopt, DISCONNECTED},
    {"disc_sim", DISCONNECTED, {A, 0x17}, Frame{A, 0x1f}, DISCONNECTED},
    {"disc_snrm_with_info", DISCONNECTED, {A, 0x93, 0x01}, Frame{A, 0x1f}, DISCONNECTED},

    // Normal response mode, expecting N(S) 2.
    {"nrm_rr", SET_UP, {A, 0x11}, Frame{A, 0x51}, SET_UP},
    {"nrm_rr_unpolled", SET_UP, {A, 0x01}, std::nullopt, SET_UP},
    {"nrm_rnr", SET_UP, {A, 0x15}, Frame{A, 0x51}, SET_UP},
    {"nrm_rej", SET_UP, {A, 0x19}, Frame{A, 0x51}, SET_UP},
    {"nrm_i_in_sequence", SET_UP, {A, 0x14, 'd'}, Frame{A, 0x71}, set_up_expecting(3)},
    {"nrm_i_in_sequence_unpolled", SET_UP, {A, 0x04, 'd'}, std::nullopt, set_up_expecting(3)},
    {"nrm_i_empty", SET_UP, {A, 0x14}, Frame{A, 0x71}, set_up_expecting(3)},
    {"nrm_i_out_of_sequence", SET_UP, {A, 0x16, 'd'}, Frame{A, 0x59}, REJ_SENT},
    {"nrm_i_out_of_sequence_unpolled", SET_UP, {A, 0x06, 'd'}, std::nullopt, REJ_DUE},
    {"nrm_i_behind", SET_UP, {A, 0x12, 'd'}, Frame{A, 0x59}, REJ_SENT},
    {"nrm_i_bad_nr", SET_UP, {A, 0x34, 'd'}, Frame{A, 0x97, 0x34, 0x40, 0x08}, refused(0x34, 0x08)},
    {"nrm_i_bad_nr_unpolled", SET_UP, {A, 0xe4, 'd'}, std::nullopt, refused(0xe4, 0x08)},
    {"nrm_rr_bad_nr", SET_UP, {A, 0x31}, Frame{A, 0x97, 0x31, 0x40, 0x08}, refused(0x31, 0x08)},
    {"nrm_rr_bad_nr_unpolled", SET_UP, {A, 0x61}, std::nullopt, refused(0x61, 0x08)},
    {"nrm_rej_bad_nr", SET_UP, {A, 0x59}, Frame{A, 0x97, 0x59, 0x40, 0x08}, refused(0x59, 0x08)},
    {"nrm_ui_taken", SET_UP, {A, 0x13, 'u'}, Frame{A, 0x51}, SET_UP},
    {"nrm_ui_unpolled", SET_UP, {A, 0x03, 'u'}, std::nullopt, SET_UP},
    {"nrm_xid", SET_UP, {A, 0xbf}, Frame{A, 0xbf}, SET_UP},
    {"nrm_test_echoed", SET_UP, {A, 0xf3, 0x00, 0xff, 0x7e}, Frame{A, 0xf3, 0x00, 0xff, 0x7e}, SET_UP},
    {"nrm_snrm_counts_again", SET_UP, {A, 0x93}, Frame{A, 0x73}, set_up_expecting(0)},
    {"nrm_disc", SET_UP, {A, 0x53}, Frame{A, 0x73}, DISCONNECTED},
    {"nrm_disc_unpolled", SET_UP, {A, 0x43}, std::nullopt, DISCONNECTED},
    {"nrm_srej_unknown", SET_UP, {A, 0x1d}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"nrm_srej_unknown_unpolled", SET_UP, {A, 0x0d}, std::nullopt, refused(0x0d, 0x01)},
    {"nrm_sim_unknown", SET_UP, {A, 0x17}, Frame{A, 0x97, 0x17, 0x40, 0x01}, refused(0x17, 0x01)},
    {"nrm_snrme_unknown", SET_UP, {A, 0xdf}, Frame{A, 0x97, 0xdf, 0x40, 0x01}, refused(0xdf, 0x01)},
    {"nrm_rr_with_info", SET_UP, {A, 0x11, 0x01}, Frame{A, 0x97, 0x11, 0x40, 0x03}, refused(0x11, 0x03)},
    {"nrm_snrm_with_info", SET_UP, {A, 0x93, 0x01}, Frame{A, 0x97, 0x93, 0x40, 0x03}, refused(0x93, 0x03)},
    {"nrm_disc_with_info", SET_UP, {A, 0x53, 0x01}, Frame{A, 0x97, 0x53, 0x40, 0x03}, refused(0x53, 0x03)},

    // A REJ due is sent at the next poll, one at a time.
    {"rej_due_rr", REJ_DUE, {A, 0x11}, Frame{A, 0x59}, REJ_SENT},
    {"rej_due_rr_unpolled", REJ_DUE, {A, 0x01}, std::nullopt, REJ_DUE},
    {"rej_due_i_in_sequence", REJ_DUE, {A, 0x14, 'd'}, Frame{A, 0x71}, set_up_expecting(3)},
    {"rej_due_i_out_of_sequence", REJ_DUE, {A, 0x18, 'd'}, Frame{A, 0x59}, REJ_SENT},
    {"rej_sent_rr", REJ_SENT, {A, 0x11}, Frame{A, 0x51}, REJ_SENT},
    {"rej_sent_i_out_of_sequence", REJ_SENT, {A, 0x16, 'd'}, Frame{A, 0x51}, REJ_SENT},
    {"rej_sent_i_in_sequence", REJ_SENT, {A, 0x14, 'd'}, Frame{A, 0x71}, set_up_expecting(3)},
    {"rej_sent_snrm", REJ_SENT, {A, 0x93}, Frame{A, 0x73}, set_up_expecting(0)},

    // Frame rejected: the same FRMR to every poll until SNRM or DISC.
    {"frmr_rr", REFUSED, {A, 0x11}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"frmr_rr_unpolled", REFUSED, {A, 0x01}, std::nullopt, REFUSED},
    {"frmr_i_not_taken", REFUSED, {A, 0x14, 'd'}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"frmr_ui", REFUSED, {A, 0x13, 'u'}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"frmr_another_unknown", REFUSED, {A, 0x17}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"frmr_bad_nr", REFUSED, {A, 0x31}, Frame{A, 0x97, 0x1d, 0x40, 0x01}, REFUSED},
    {"frmr_xid", REFUSED, {A, 0xbf}, Frame{A, 0xbf}, REFUSED},
    {"frmr_test_echoed", REFUSED, {A, 0xf3, 't'}, Frame{A, 0xf3, 't'}, REFUSED},
    {"frmr_snrm", REFUSED, {A, 0x93}, Frame{A, 0x73}, set_up_expecting(0)},
    {"frmr_disc", REFUSED, {A, 0x53}, Frame{A, 0x73}, DISCONNECTED},

    // Addressing: another station's frames and runts are passed over; the
    // broadcast address reaches it, and it answers with its own.
    {"other_station", SET_UP, {0xc2, 0x11}, std::nullopt, SET_UP},
    {"other_station_snrm", DISCONNECTED, {0xc2, 0x93}, std::nullopt, DISCONNECTED},
    {"broadcast_poll", SET_UP, {0xff, 0x11}, Frame{A, 0x51}, SET_UP},
    {"broadcast_snrm", DISCONNECTED, {0xff, 0x93}, Frame{A, 0x73}, set_up_expecting(0)},
    {"address_only", SET_UP, {A}, std::nullopt, SET_UP},
    {"empty", SET_UP, {}, std::nullopt, SET_UP},
};

class SdlcStationExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(SdlcStationExchange, AnswersByTheRulesOfNormalResponseMode) {
  const Exchange& e = GetParam();
  SdlcState s = e.before;
  EXPECT_EQ(kavd::sdlc_answer(s, A, e.command), e.answer);
  EXPECT_EQ(s, e.after);
}

INSTANTIATE_TEST_SUITE_P(EachCommandInEachState, SdlcStationExchange, ::testing::ValuesIn(exchanges),
                         [](const ::testing::TestParamInfo<Exchange>& i) { return std::string(i.param.name); });

struct Step {
  Frame command;
  std::optional<Frame> answer;
};

TEST(SdlcStationTest, CarriesAConversationFromStartToEnd) {
  // Refused before set-up, set up, two frames with the second lost on the
  // way, the REJ and the frames again, a TEST, a refused command held until
  // SNRM, and the end.
  const Step steps[] = {
      {{A, 0x10, 'a'}, Frame{A, 0x1f}},           // I before SNRM: DM
      {{A, 0x93}, Frame{A, 0x73}},                // SNRM: UA
      {{A, 0x11}, Frame{A, 0x11}},                // RR: RR N(R)=0
      {{A, 0x00, 'a'}, std::nullopt},             // I N(S)=0, unpolled
      {{A, 0x14, 'c'}, Frame{A, 0x39}},           // I N(S)=2, N(S)=1 lost: REJ N(R)=1
      {{A, 0x02, 'b'}, std::nullopt},             // I N(S)=1 again
      {{A, 0x14, 'c'}, Frame{A, 0x71}},           // I N(S)=2 again: RR N(R)=3
      {{A, 0xf3, 'e', 'h'}, Frame{A, 0xf3, 'e', 'h'}},
      {{A, 0x0d}, std::nullopt},                  // SREJ, unpolled: refused
      {{A, 0x11}, Frame{A, 0x97, 0x0d, 0x60, 0x01}},
      {{A, 0x16, 'd'}, Frame{A, 0x97, 0x0d, 0x60, 0x01}},
      {{A, 0x93}, Frame{A, 0x73}},                // SNRM: counts 0 again
      {{A, 0x10, 'd'}, Frame{A, 0x31}},
      {{A, 0x53}, Frame{A, 0x73}},                // DISC: UA
      {{A, 0x11}, Frame{A, 0x1f}},                // and DM from then on
  };
  SdlcState s;
  for (std::size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(kavd::sdlc_answer(s, A, steps[i].command), steps[i].answer) << "step " << i;
}

TEST(SdlcStationTest, ExchangeOnAPortWithTheStationsClocks) {
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav1=sdlc:0xc1"});
  SimInDir sim(o);
  RawStream d(sim.node("kav1"));
  // Both clocks from the line: the station supplies them at the speed.
  set_mode(d, line_mode(0, 0, 0, 64000));
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0x93}));
  EXPECT_EQ(recv_frame(d), (Bytes{0xc1, 0x73}));
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0x10, 1, 2, 3}));
  EXPECT_EQ(recv_frame(d), (Bytes{0xc1, 0x31}));
  // Unpolled, and for another station: no answer on the line.
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0x01}));
  ASSERT_TRUE(send_frame(d, Bytes{0xc5, 0x93}));
  EXPECT_FALSE(recv_frame(d, 300).has_value());
  ASSERT_TRUE(send_frame(d, Bytes{0xc1, 0xf3, 't', 'e', 's', 't'}));
  EXPECT_EQ(recv_frame(d), (Bytes{0xc1, 0xf3, 't', 'e', 's', 't'}));
  const auto s = stats(d);
  EXPECT_EQ(s.opack, 5u);
  EXPECT_EQ(s.ipack, 3u);
  EXPECT_EQ(s.ichar, 10u);
}

}  // namespace
}  // namespace kavdtest
