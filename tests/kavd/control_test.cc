// The control requests of the simulated driver on port and trace streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;
using testsupport::bytes_of;

// The mode that an untouched port reports, and that a trace stream reports too. It is the full
// 12-byte record, so comparisons cover every field.
const Bytes default_mode_bytes = bytes_of(mode(2, 0, 0, 0, 9600));

// A request is accepted only with exactly len bytes of data, and the tests derive the wrong
// lengths from it.
struct Request {
  const char* name;
  int cmd;
  std::size_t len;
};

// What a stream attached to a port answers. Clearing the statistics takes the full 80-byte record,
// as the answer returns one.
constexpr Request port_requests[] = {
    {"GETMODE", pa::S_IOCGETMODE, 12}, {"SETMODE", pa::S_IOCSETMODE, 12},
    {"GETSTATS", pa::S_IOCGETSTATS, 80}, {"CLRSTATS", pa::S_IOCCLRSTATS, 80},
    {"GETMTU", pa::S_IOCGETMTU, 4},     {"SETMTU", pa::S_IOCSETMTU, 4},
    {"GETMRU", pa::S_IOCGETMRU, 4},     {"SETMRU", pa::S_IOCSETMRU, 4},
    {"ZEBRESET", pa::S_IOCZEBRESET, 12},
};
// What a stream attached to TRACE_PPA answers. GETMODE is the one request in both tables, so tests
// that swap the tables between streams must skip it.
constexpr Request trace_requests[] = {
    {"GETMODE", pa::S_IOCGETMODE, 12},
    {"SETTRACE", pa::S_IOCSETTRACE, 4},
    {"CLRTRACE", pa::S_IOCCLRTRACE, 80},
    {"GETTRACE", pa::S_IOCGETTRACE, 24},
};
// Three of these have names in the control header, yet the driver refuses them just like the bare
// numbers.
constexpr int unknown_commands[] = {pa::S_IOCGETSPEED, pa::S_IOCGETMCTL, pa::S_IOCREGS, 0, 0x5308, -1};

TEST(ControlTest, EveryPortStartsWithTheDefaults) {
  // Two cards of four ports each, with first units 0 and 8, give units 0 to 3 and 8 to 11.
  SimInDir sim({0, 8});
  for (int unit : {0, 1, 2, 3, 8, 9, 10, 11}) {
    SCOPED_TRACE(unit);
    RawStream s(sim.node("kav" + std::to_string(unit)));
    // The request data is filled with 0xee so that bytes the driver failed to overwrite would show
    // in the answer.
    expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12, 0xee)), wire::IOCACK, 0, default_mode_bytes);
    expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
    expect_answer(s.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
    expect_answer(s.ioctl(pa::S_IOCGETSTATS, Bytes(80, 0xee)), wire::IOCACK, 0, Bytes(80, 0));
    expect_answer(s.ioctl(pa::S_IOCCLRSTATS, Bytes(80, 0xee)), wire::IOCACK, 0, Bytes(80, 0));
  }
}

TEST(ControlTest, WrongLengthsAreRefused) {
  SimInDir sim;
  RawStream port(sim.node("kav0"));
  RawStream trace(sim.node("kav"));
  expect_pcproto(trace.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  auto check = [](RawStream& s, const Request& r) {
    SCOPED_TRACE(r.name);
    // For a 4-byte request this tries 0, 3, 5 and 4096 bytes. The smallest len in the tables is 4,
    // so len - 1 cannot wrap round.
    for (std::size_t len : {std::size_t{0}, r.len - 1, r.len + 1, std::size_t{4096}})
      expect_answer(s.ioctl(r.cmd, Bytes(len)), wire::IOCNAK, EINVAL, {});
  };
  // One stream takes the whole table, so each refusal must also leave the stream fit to answer the
  // next request.
  for (const Request& r : port_requests) check(port, r);
  for (const Request& r : trace_requests) check(trace, r);
  // Nothing was changed by the refused requests.
  expect_answer(port.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, default_mode_bytes);
}

TEST(ControlTest, UnattachedStreamRefusesEverything) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  for (const Request& r : port_requests) {
    SCOPED_TRACE(r.name);
    Bytes data(r.len);
    // A limit of zero would be refused even on an attached stream. With a valid value, the missing
    // attachment is the only reason left.
    if (r.cmd == pa::S_IOCSETMTU || r.cmd == pa::S_IOCSETMRU) data = int32_bytes(100);
    expect_answer(s.ioctl(r.cmd, data), wire::IOCNAK, EINVAL, {});
  }
  for (const Request& r : trace_requests) {
    SCOPED_TRACE(r.name);
    expect_answer(s.ioctl(r.cmd, Bytes(r.len)), wire::IOCNAK, EINVAL, {});
  }
}

TEST(ControlTest, UnknownCommandsAreRefused) {
  SimInDir sim;
  RawStream port(sim.node("kav1"));
  RawStream trace(sim.node("kav"));
  expect_pcproto(trace.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  for (int cmd : unknown_commands) {
    SCOPED_TRACE(cmd);
    // These include the lengths that the port requests take, so a refusal here is due to the
    // command and not to its length.
    for (std::size_t len : {0, 4, 12, 80}) {
      expect_answer(port.ioctl(cmd, Bytes(len)), wire::IOCNAK, EINVAL, {});
      expect_answer(trace.ioctl(cmd, Bytes(len)), wire::IOCNAK, EINVAL, {});
    }
  }
}

TEST(ControlTest, PortAndTraceRequestsStayOnTheirOwnStreams) {
  SimInDir sim;
  RawStream port(sim.node("kav1"));
  RawStream trace(sim.node("kav"));
  expect_pcproto(trace.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  // Each request has the length its own kind of stream accepts, so only the kind of stream can be
  // the reason for the refusal.
  for (const Request& r : trace_requests) {
    if (r.cmd == pa::S_IOCGETMODE) continue;
    SCOPED_TRACE(r.name);
    expect_answer(port.ioctl(r.cmd, Bytes(r.len)), wire::IOCNAK, EINVAL, {});
  }
  for (const Request& r : port_requests) {
    if (r.cmd == pa::S_IOCGETMODE) continue;
    SCOPED_TRACE(r.name);
    expect_answer(trace.ioctl(r.cmd, Bytes(r.len)), wire::IOCNAK, EINVAL, {});
  }
}

// A value for either frame limit, and whether the driver takes it.
struct LimitCase {
  std::int32_t value;
  bool accepted;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.value; }

class FrameLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FrameLimitTest, SetAcceptsOneTo4096AndKeepsTheOldValueOtherwise) {
  SimInDir sim;
  RawStream s(sim.node("kav3"));
  const LimitCase& c = GetParam();
  // The MTU and the MRU follow the same rule, so each value runs through both set and get pairs on
  // one stream.
  for (auto [set, get] : {std::pair{pa::S_IOCSETMTU, pa::S_IOCGETMTU}, std::pair{pa::S_IOCSETMRU, pa::S_IOCGETMRU}}) {
    SCOPED_TRACE(set);
    // 777 is neither the default nor one of the tested values. Reading it back after a refusal
    // proves that the old value stayed, rather than the default returning.
    ASSERT_EQ(s.ioctl(set, int32_bytes(777))->h.type, wire::IOCACK);
    if (c.accepted) {
      expect_answer(s.ioctl(set, int32_bytes(c.value)), wire::IOCACK, 0, int32_bytes(c.value));
      expect_answer(s.ioctl(get, Bytes(4)), wire::IOCACK, 0, int32_bytes(c.value));
    } else {
      // For 4097 the set is refused with EINVAL and no data, and the get that follows still
      // answers 777.
      expect_answer(s.ioctl(set, int32_bytes(c.value)), wire::IOCNAK, EINVAL, {});
      expect_answer(s.ioctl(get, Bytes(4)), wire::IOCACK, 0, int32_bytes(777));
    }
  }
}

// The values sit on both sides of each bound: 0 and 1 at the lower, 4096 and 4097 at the upper.
// The rest check that negative and very large numbers are not cut down to something acceptable.
INSTANTIATE_TEST_SUITE_P(Values, FrameLimitTest,
                         ::testing::Values(LimitCase{1, true}, LimitCase{2, true}, LimitCase{1600, true},
                                           LimitCase{4095, true}, LimitCase{4096, true}, LimitCase{0, false},
                                           LimitCase{-1, false}, LimitCase{4097, false},
                                           LimitCase{65536, false}, LimitCase{INT_MIN, false},
                                           LimitCase{INT_MAX, false}));

TEST(ControlTest, MtuAndMruAreIndependent) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // The two limits get different values, and each is checked after the other was set, so storage
  // shared between them would show.
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMTU, int32_bytes(100))->h.type, wire::IOCACK);
  expect_answer(s.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMRU, int32_bytes(200))->h.type, wire::IOCACK);
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(100));
}

TEST(ControlTest, AcceptedModeIsEchoedAndKept) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // Each field but the first differs from the default mode, so an answer built from defaults would
  // not match.
  const Bytes m = bytes_of(mode(0, 3, 3, 0x10 | 0x08, 64000));
  expect_answer(s.ioctl(pa::S_IOCSETMODE, m), wire::IOCACK, 0, m);
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, m);
}

TEST(ControlTest, StaleRetvalInAcceptedModeIsNotStored) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // The last argument of mode is the retval field. The request carries 0x41 there, while the
  // answer and the stored mode must both have 0.
  const Bytes stored = bytes_of(mode(2, 2, 0, 0x04, 56000, 0));
  expect_answer(s.ioctl(pa::S_IOCSETMODE, bytes_of(mode(2, 2, 0, 0x04, 56000, 0x41))), wire::IOCACK, 0, stored);
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, stored);
}

TEST(ControlTest, SettingsBelongToThePortWhicheverStreamSetThem) {
  SimInDir sim;
  RawStream node(sim.node("kav2"));
  RawStream clone(sim.node("kav"));
  // One port is now reached by two routes: its own node and a clone stream attached to unit 2.
  // Each sets one value and reads what the other set.
  expect_pcproto(clone.attach(2), ok_ack(DL_ATTACH_REQ));
  const Bytes m = bytes_of(mode(1, 1, 0, 0x20, 19200));
  ASSERT_EQ(clone.ioctl(pa::S_IOCSETMODE, m)->h.type, wire::IOCACK);
  ASSERT_EQ(node.ioctl(pa::S_IOCSETMTU, int32_bytes(512))->h.type, wire::IOCACK);
  expect_answer(node.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, m);
  expect_answer(clone.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(512));
  {
    // A later stream, after the setters have gone, sees the same.
    RawStream later(sim.node("kav"));
    expect_pcproto(later.attach(2), ok_ack(DL_ATTACH_REQ));
    expect_answer(later.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, m);
  }
  // Other ports are untouched.
  RawStream other(sim.node("kav3"));
  expect_answer(other.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, default_mode_bytes);
  expect_answer(other.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
}

TEST(ControlTest, ZebResetRestoresDefaultModeMarkedReset) {
  SimInDir sim;
  RawStream s(sim.node("kav1"));
  RawStream other(sim.node("kav"));
  expect_pcproto(other.attach(1), ok_ack(DL_ATTACH_REQ));
  // The mode and the MTU are moved off their defaults first, as the reset must undo the one and
  // keep the other.
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMODE, bytes_of(mode(0, 0, 1, 0x24, 128000)))->h.type, wire::IOCACK);
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMTU, int32_bytes(300))->h.type, wire::IOCACK);

  // The default mode with 0x80 added to the fourth value. That bit is the reset mark.
  const Bytes reset = bytes_of(mode(2, 0, 0, 0x80, 9600));
  // The data in the request has to be 12 bytes long, but its contents have no effect: the answer
  // holds the defaults and none of the values sent.
  expect_answer(s.ioctl(pa::S_IOCZEBRESET, bytes_of(mode(5, 5, 3, 0x7f, 1))), wire::IOCACK, 0, reset);
  // Every stream of the port reads the reset mode until a mode is accepted.
  expect_answer(other.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, reset);
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, reset);
  expect_answer(s.ioctl(pa::S_IOCGETSTATS, Bytes(80)), wire::IOCACK, 0, Bytes(80, 0));
  // The reset leaves the frame limits alone, so the MTU is still 300 and not 1600.
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(300));

  // A refused mode leaves the reset mark; an accepted one clears it.
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMODE, bytes_of(mode(9, 0, 0, 0, 9600)))->h.type, wire::IOCNAK);
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, reset);
  // This equals the default mode except for the mark. Accepting it clears the mark even though no
  // other field changes.
  const Bytes m = bytes_of(mode(2, 0, 0, 0, 9600));
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMODE, m)->h.type, wire::IOCACK);
  expect_answer(other.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, m);
}

TEST(ControlTest, ZebResetTouchesOnlyItsPort) {
  SimInDir sim;
  RawStream a(sim.node("kav0"));
  RawStream b(sim.node("kav1"));
  // Port 1 gets a mode other than the default, since a reset that spread to it would otherwise
  // differ only by the mark.
  const Bytes m = bytes_of(mode(2, 2, 0, 0, 38400));
  ASSERT_EQ(b.ioctl(pa::S_IOCSETMODE, m)->h.type, wire::IOCACK);
  ASSERT_EQ(a.ioctl(pa::S_IOCZEBRESET, Bytes(12))->h.type, wire::IOCACK);
  expect_answer(b.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, m);
}

TEST(ControlTest, TraceStreamRequests) {
  SimInDir sim;
  RawStream t(sim.node("kav"));
  expect_pcproto(t.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  expect_answer(t.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, default_mode_bytes);
  expect_answer(t.ioctl(pa::S_IOCSETTRACE, int32_bytes(1)), wire::IOCACK, 0, int32_bytes(1));
  expect_answer(t.ioctl(pa::S_IOCSETTRACE, int32_bytes(0)), wire::IOCACK, 0, int32_bytes(0));
  expect_answer(t.ioctl(pa::S_IOCCLRTRACE, Bytes(80)), wire::IOCACK, 0, Bytes(80, 0));
  // Nothing was captured, so there is no trace record to hand out, and the request fails at once
  // instead of waiting.
  expect_answer(t.ioctl(pa::S_IOCGETTRACE, Bytes(24)), wire::IOCNAK, ENODATA, {});
  // The error number itself travels in the refusal, so its value matters to the peer and is pinned
  // here.
  EXPECT_EQ(ENODATA, 61);
}

TEST(ControlTest, TraceModeIsTheDefaultWhateverThePortsAreSetTo) {
  SimInDir sim;
  RawStream p(sim.node("kav0"));
  // Port 0 leaves the default before the trace stream opens, so a mode borrowed from a port would
  // read 1200 instead of 9600.
  ASSERT_EQ(p.ioctl(pa::S_IOCSETMODE, bytes_of(mode(0, 0, 0, 0, 1200)))->h.type, wire::IOCACK);
  RawStream t(sim.node("kav"));
  expect_pcproto(t.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  expect_answer(t.ioctl(pa::S_IOCGETMODE, Bytes(12)), wire::IOCACK, 0, default_mode_bytes);
}

TEST(ControlTest, PipelinedRequestsAreAnsweredInOrderWithTheirIds) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // The ids are out of order and include a negative one and zero, so an answer must copy its
  // request's id and cannot count or sort them.
  const std::int32_t ids[] = {7, 3, 1000, -5, 0};
  s.send_ioctl(ids[0], pa::S_IOCGETMTU, Bytes(4));
  s.send_ioctl(ids[1], pa::S_IOCSETMTU, int32_bytes(99));
  s.send_ioctl(ids[2], pa::S_IOCGETMTU, Bytes(4));
  s.send_ioctl(ids[3], pa::S_IOCSETMTU, int32_bytes(0));
  s.send_ioctl(ids[4], pa::S_IOCGETMTU, Bytes(4));
  // The answers follow the order of sending. The first get sees 1600, the set to 99 shows in the
  // next get, the set to 0 is refused, and the last get still sees 99.
  const std::pair<std::uint32_t, Bytes> want[] = {
      {wire::IOCACK, int32_bytes(1600)}, {wire::IOCACK, int32_bytes(99)}, {wire::IOCACK, int32_bytes(99)},
      {wire::IOCNAK, {}}, {wire::IOCACK, int32_bytes(99)}};
  for (int i = 0; i < 5; ++i) {
    auto r = s.recv();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->h.w1, ids[i]);
    // A refusal carries EINVAL and no data, while an acknowledgement carries error 0.
    expect_answer(r, want[i].first, want[i].first == wire::IOCACK ? 0 : EINVAL, want[i].second);
  }
}

}  // namespace
}  // namespace kavdtest
