// The DLPI exchange of the simulated driver: attach, detach and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;
using testsupport::words;

// One attach to ppa with the given cards in place; present tells whether it must succeed. It is
// true for pa::TRACE_PPA as well, which is not a unit of the card.
struct AttachCase {
  std::vector<int> cards;
  std::uint32_t ppa;
  bool present;
};

void PrintTo(const AttachCase& c, std::ostream* os) { *os << "ppa " << c.ppa; }

class AttachTest : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachTest, AnswersOkOrBadPpaAndRefusalLeavesStreamUsable) {
  const AttachCase& c = GetParam();
  SimInDir sim(c.cards);
  RawStream s(sim.node("kav"));
  if (c.present) {
    expect_pcproto(s.attach(c.ppa), ok_ack(DL_ATTACH_REQ));
    // A control request shows that the attach took effect, beyond the acknowledgement itself. The
    // trace stream goes through this check too and must report the same mode as an untouched port.
    expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0,
                  testsupport::bytes_of(mode(2, 0, 0, 0, 9600)));
    return;
  }
  expect_pcproto(s.attach(c.ppa), error_ack(DL_ATTACH_REQ, DL_BADPPA));
  // Still unattached: no control requests, but ready for another attach.
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCNAK, EINVAL, {});
  // The first unit of a listed card is sure to exist, so this attach can fail only if the refusal
  // spoiled the stream.
  const std::uint32_t first = static_cast<std::uint32_t>(c.cards.front());
  expect_pcproto(s.attach(first), ok_ack(DL_ATTACH_REQ));
}

// A card takes four units from its base: {0, 8} gives 0 to 3 and 8 to 11, so 4 and 7 fall in the
// gap and 12 lies past the end. Unit 149 exists only with a card at 146, whose last unit it is.
// The value 0xffffffff would be -1 as a signed int and must be refused like other absent units.
INSTANTIATE_TEST_SUITE_P(Units, AttachTest,
                         ::testing::Values(AttachCase{{0}, 0, true}, AttachCase{{0}, 3, true},
                                           AttachCase{{0}, 4, false}, AttachCase{{0}, 5, false},
                                           AttachCase{{0}, 149, false}, AttachCase{{0}, 150, false},
                                           AttachCase{{0}, 0xffffffffu, false},
                                           AttachCase{{0}, pa::TRACE_PPA, true},
                                           AttachCase{{0, 8}, 3, true}, AttachCase{{0, 8}, 4, false},
                                           AttachCase{{0, 8}, 7, false}, AttachCase{{0, 8}, 8, true},
                                           AttachCase{{0, 8}, 11, true}, AttachCase{{0, 8}, 12, false},
                                           AttachCase{{146}, 149, true}, AttachCase{{146}, 0, false}));

TEST(AttachTest, PortNodesExistOnlyForPresentUnits) {
  SimInDir sim({0, 8});
  // Sixteen units cover both cards, the gap at 4 to 7 and the four units after the second card, so
  // a node too many is noticed as well as a missing one.
  for (int u = 0; u < 16; ++u) {
    struct stat st;
    const bool present = u < 4 || (u >= 8 && u < 12);
    const std::string path = sim.node("kav" + std::to_string(u));
    ASSERT_EQ(::stat(path.c_str(), &st) == 0, present) << path;
    if (present) {
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      // The mask 07777 keeps the set-id and sticky bits in the comparison, so these must be clear
      // too.
      EXPECT_EQ(st.st_mode & 07777, 0660u) << path;
    }
  }
  struct stat st;
  ASSERT_EQ(::stat(sim.node("kav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST(AttachTest, SecondAttachIsOutOfState) {
  SimInDir sim;
  // The state is checked whatever unit is asked for: another port and the one already attached get
  // the same refusal. A trace attachment counts as attached just like a port's.
  for (std::uint32_t first : {0u, pa::TRACE_PPA}) {
    RawStream s(sim.node("kav"));
    expect_pcproto(s.attach(first), ok_ack(DL_ATTACH_REQ));
    expect_pcproto(s.attach(1), error_ack(DL_ATTACH_REQ, DL_OUTSTATE));
    expect_pcproto(s.attach(first), error_ack(DL_ATTACH_REQ, DL_OUTSTATE));
  }
}

TEST(AttachTest, PortNodeStreamIsAttachedFromTheStart) {
  SimInDir sim;
  RawStream s(sim.node("kav2"));
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  // Even the unit the node itself stands for is refused, because opening kav2 has already attached
  // the stream.
  expect_pcproto(s.attach(2), error_ack(DL_ATTACH_REQ, DL_OUTSTATE));
}

// The MTU belongs to the port, not to the stream. Port 0 is set to 100, port 1 still shows 1600,
// and coming back to port 0 over the same stream shows 100 again.
TEST(AttachTest, DetachThenAttachAnotherPort) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  expect_pcproto(s.attach(0), ok_ack(DL_ATTACH_REQ));
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMTU, int32_bytes(100))->h.type, wire::IOCACK);
  s.send_msg(0, words({DL_DETACH_REQ}));
  expect_pcproto(s.recv(), ok_ack(DL_DETACH_REQ));
  // Between detach and the next attach the stream has no port, so control requests are refused
  // with EINVAL.
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCNAK, EINVAL, {});
  expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  s.send_msg(0, words({DL_DETACH_REQ}));
  expect_pcproto(s.recv(), ok_ack(DL_DETACH_REQ));
  expect_pcproto(s.attach(0), ok_ack(DL_ATTACH_REQ));
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(100));
}

TEST(AttachTest, DetachOfUnattachedStreamIsOutOfState) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  s.send_msg(0, words({DL_DETACH_REQ}));
  expect_pcproto(s.recv(), error_ack(DL_DETACH_REQ, DL_OUTSTATE));
}

TEST(AttachTest, TraceStreamCanBeDetached) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  expect_pcproto(s.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  s.send_msg(0, words({DL_DETACH_REQ}));
  expect_pcproto(s.recv(), ok_ack(DL_DETACH_REQ));
  // The trace request is refused once the stream is detached, which shows that the detach was
  // carried out and not merely acknowledged.
  expect_answer(s.ioctl(pa::S_IOCSETTRACE, int32_bytes(0)), wire::IOCNAK, EINVAL, {});
}

// A control message that gets an error: priority is 1 for a high-priority message and 0 for an
// ordinary one, and reply is the whole expected answer.
struct PrimCase {
  const char* name;
  int priority;
  Bytes ctl;
  Bytes reply;
};

void PrintTo(const PrimCase& c, std::ostream* os) { *os << c.name; }

class OtherPrimitiveTest : public ::testing::TestWithParam<PrimCase> {};

TEST_P(OtherPrimitiveTest, IsRefusedInEitherState) {
  SimInDir sim;
  // A stream on kav starts unattached and one on kav0 starts attached, so the two nodes cover both
  // states. Each gets a fresh stream, and the reply must be the same.
  for (const char* node : {"kav", "kav0"}) {
    RawStream s(sim.node(node));
    s.send_msg(GetParam().priority, GetParam().ctl);
    expect_pcproto(s.recv(), GetParam().reply);
  }
}

// The reply repeats the primitive it refuses, or 0 when the control part is too short to hold one.
// An attach request without its ppa gets DL_BADPRIM even on kav0, where a complete one would get
// DL_OUTSTATE, so the length is judged before the state.
INSTANTIATE_TEST_SUITE_P(
    Primitives, OtherPrimitiveTest,
    ::testing::Values(
        PrimCase{"promiscon", 0, words({DL_PROMISCON_REQ, 1}), error_ack(DL_PROMISCON_REQ, DL_NOTSUPPORTED)},
        PrimCase{"connect", 0, words({DL_CONNECT_REQ, 0, 0, 0, 0, 0}),
                 error_ack(DL_CONNECT_REQ, DL_NOTSUPPORTED)},
        PrimCase{"unitdata_hipri_unbound", 1, words({DL_UNITDATA_REQ, 0, 0, 0, 0}),
                 error_ack(DL_UNITDATA_REQ, DL_OUTSTATE)},
        PrimCase{"unknown", 0, words({0x99}), error_ack(0x99, DL_BADPRIM)},
        PrimCase{"ok_ack_sent_to_driver", 0, words({DL_OK_ACK, 0x0b}), error_ack(DL_OK_ACK, DL_BADPRIM)},
        PrimCase{"shorter_than_a_word", 0, Bytes{0x0b, 0}, error_ack(0, DL_BADPRIM)},
        PrimCase{"empty_control", 0, Bytes{}, error_ack(0, DL_BADPRIM)},
        PrimCase{"attach_without_ppa", 0, words({DL_ATTACH_REQ}), error_ack(DL_ATTACH_REQ, DL_BADPRIM)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachTest, HighPriorityAttachIsAnsweredLikeAnOrdinaryOne) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  // Unit 7 is refused and unit 3 accepted on the same stream, so both outcomes are seen at high
  // priority.
  s.send_msg(1, words({DL_ATTACH_REQ, 7}));
  expect_pcproto(s.recv(), error_ack(DL_ATTACH_REQ, DL_BADPPA));
  s.send_msg(1, words({DL_ATTACH_REQ, 3}));
  expect_pcproto(s.recv(), ok_ack(DL_ATTACH_REQ));
}

TEST(AttachTest, DataMessagesGetNoAnswer) {
  SimInDir sim;
  RawStream s(sim.node("kav1"));
  s.send_msg(0, std::nullopt, Bytes{1, 2, 3});
  // An empty data part is still a message, unlike the control part, which std::nullopt leaves out
  // altogether.
  s.send_msg(0, std::nullopt, Bytes{});
  // The next thing on the stream is the answer to this request.
  expect_answer(s.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  // An answer to the data sent before the request would have arrived in place of the request's
  // own; this further wait catches a late one.
  EXPECT_FALSE(s.recv(200).has_value());
}

}  // namespace
}  // namespace kavdtest
