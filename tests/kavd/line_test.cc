// Frames on the ports' lines: where they go for each loop and attachment,
// what each counter counts, the limits and queues, and the time frames take.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "kavd/fcs.h"
#include "kavd/line_service.h"
#include "kavd/transmitter.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

namespace wire = streams::wire;
using std::chrono::steady_clock;

constexpr int LOOP = pa::CONN_LOOPBACK;

kavd::Options with_lines(const std::vector<std::string>& lines, bool unlimited = false) {
  kavd::Options o;
  o.lines = testsupport::line_settings(lines);
  o.unlimited = unlimited;
  return o;
}

Bytes counted(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

/// One way of looping a port, as the loop test's three types set it up.
struct RouteCase {
  const char* name;
  const char* line;  ///< kav0's attachment
  int txc, rxc, config;
  bool returns;      ///< the frame comes back to kav0
  bool transmits;    ///< opack moves
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, FrameReturnsOrNotAndIsCounted) {
  const RouteCase& c = GetParam();
  SimInDir sim(with_lines({std::string("kav0=") + c.line}));
  RawStream ctl_stream(sim.node("kav"));
  expect_pcproto(ctl_stream.attach(0), ok_ack(DL_ATTACH_REQ));
  RawStream data(sim.node("kav0"));
  set_mode(ctl_stream, line_mode(c.txc, c.rxc, c.config, 64000));
  const Bytes frame = counted(100);
  ASSERT_TRUE(send_frame(data, frame));
  const auto back = recv_frame(data, c.returns ? 5000 : 500);
  ASSERT_EQ(back.has_value(), c.returns);
  if (back) {
    EXPECT_EQ(*back, frame);
  }
  // The control stream, attached but not the data device, gets no frames.
  EXPECT_FALSE(recv_frame(ctl_stream, 100).has_value());
  const auto s = stats(ctl_stream);
  EXPECT_EQ(s.opack, c.transmits ? 1u : 0u);
  EXPECT_EQ(s.ochar, c.transmits ? 100u : 0u);
  EXPECT_EQ(s.ipack, c.returns ? 1u : 0u);
  EXPECT_EQ(s.ichar, c.returns ? 100u : 0u);
  EXPECT_EQ(s.ierror, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, RouteTest,
    ::testing::Values(
        // Type 1: internal loop, internal clocks; nothing need be attached.
        RouteCase{"internal_none", "none", 2, 2, LOOP, true, true},
        RouteCase{"internal_plug_line_unused", "modem:64000", 2, 2, LOOP, true, true},
        // Type 2: internal transmit clock, receive clock from the line.
        RouteCase{"plug_type2", "plug", 2, 0, 0, true, true},
        RouteCase{"nothing_type2", "none", 2, 0, 0, false, true},
        RouteCase{"modem_type2", "modem:64000", 2, 0, 0, false, true},
        // Type 3: both clocks from the line.
        RouteCase{"modem_loop_type3", "modem-loop:64000", 0, 0, 0, true, true},
        RouteCase{"plug_type3", "plug", 0, 0, 0, false, false},
        RouteCase{"modem_type3", "modem:64000", 0, 0, 0, false, true},
        RouteCase{"nothing_type3", "none", 0, 0, 0, false, false},
        // Internal loop whose receiver has no clock: sent, never received.
        RouteCase{"internal_no_rx_clock", "none", 2, 0, LOOP, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineTest, CableCarriesFramesBothWaysWithTheOtherSidesClock) {
  SimInDir sim(with_lines({"kav0=cable:kav1"}));
  RawStream a(sim.node("kav0")), b(sim.node("kav1"));
  set_mode(a, line_mode(2, 0, 0, 64000));
  set_mode(b, line_mode(2, 0, 0, 19200));
  ASSERT_TRUE(send_frame(a, Bytes{1, 2, 3}));
  EXPECT_EQ(recv_frame(b), (Bytes{1, 2, 3}));
  ASSERT_TRUE(send_frame(b, Bytes{4, 5}));
  EXPECT_EQ(recv_frame(a), (Bytes{4, 5}));
  EXPECT_FALSE(recv_frame(a, 200).has_value());
  EXPECT_FALSE(recv_frame(b, 200).has_value());
  EXPECT_EQ(stats(a).ipack, 1u);
  EXPECT_EQ(stats(b).ipack, 1u);
  // With b's transmit clock stopped b sends nothing and a's receiver, on
  // the clock b drives, has none; a still reaches b.
  set_mode(b, line_mode(2, 0, 0, 0));
  ASSERT_TRUE(send_frame(b, Bytes{6}));
  EXPECT_FALSE(recv_frame(a, 500).has_value());
  EXPECT_EQ(stats(b).opack, 1u);
  ASSERT_TRUE(send_frame(a, Bytes{7}));
  EXPECT_EQ(recv_frame(b), Bytes{7});
}

TEST(LineTest, EchoSendsEveryReceivedFrameBackOut) {
  SimInDir sim(with_lines({"kav0=cable:kav1"}));
  RawStream a(sim.node("kav0")), b(sim.node("kav1"));
  set_mode(a, line_mode(2, 0, 0, 64000));
  set_mode(b, line_mode(2, 0, pa::CONN_ECHO, 64000));
  ASSERT_TRUE(send_frame(a, counted(40)));
  EXPECT_EQ(recv_frame(b), counted(40));
  EXPECT_EQ(recv_frame(a), counted(40));
  EXPECT_EQ(stats(a).ipack, 1u);
  EXPECT_EQ(stats(b).ipack, 1u);
}

TEST(LineTest, EchoesRoundAPlugShareTheLinesRate) {
  kavd::Options o = with_lines({"kav0=plug"}, true);
  SimInDir sim(o);
  RawStream c(sim.node("kav"));
  expect_pcproto(c.attach(0), ok_ack(DL_ATTACH_REQ));
  set_mode(c, line_mode(2, 0, pa::CONN_ECHO, 64000));
  RawStream w(sim.node("kav"));
  expect_pcproto(w.attach(0), ok_ack(DL_ATTACH_REQ));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(send_frame(w, counted(100)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = steady_clock::now();
  const auto first = stats(c).ipack;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto n = stats(c).ipack - first;
  const double allowed = seconds(t0, steady_clock::now()) * 64000 / static_cast<double>(kavd::frame_bits(counted(100)));
  // The frames go round for ever, but no faster than the line carries one.
  EXPECT_GT(n, allowed * 0.8);
  EXPECT_LT(n, allowed * 1.05 + 2);
}

TEST(LineTest, TalkerSendsOnItsOwnAtItsPeriod) {
  SimInDir sim(with_lines({"kav2=talker:50"}));
  RawStream d(sim.node("kav2"));
  set_mode(d, line_mode(2, 0, 0, 64000));
  const auto t0 = steady_clock::now();
  std::vector<Bytes> got;
  while (seconds(t0, steady_clock::now()) < 1.0) {
    if (auto f = recv_frame(d, 100)) got.push_back(*f);
  }
  ASSERT_GE(got.size(), 17u);
  ASSERT_LE(got.size(), 21u);
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::string t(got[i].begin(), got[i].end());
    EXPECT_EQ(t.substr(0, 12), "kavd talker ");
  }
  const std::string a(got[0].begin(), got[0].end()), b(got[1].begin(), got[1].end());
  EXPECT_EQ(std::stoi(b.substr(12)), std::stoi(a.substr(12)) + 1);
}

TEST(LineTest, FrameAboveMtuIsCountedAsOlongAndDropped) {
  SimInDir sim(with_lines({}, true));
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 2, LOOP, 64000));
  ASSERT_EQ(d.ioctl(pa::S_IOCSETMTU, int32_bytes(100))->h.type, wire::IOCACK);
  ASSERT_TRUE(send_frame(d, counted(101)));
  ASSERT_TRUE(send_frame(d, counted(100)));
  EXPECT_EQ(recv_frame(d), counted(100));
  const auto s = stats(d);
  EXPECT_EQ(s.olong, 1);
  EXPECT_EQ(s.opack, 1u);
  EXPECT_EQ(s.ochar, 100u);
}

TEST(LineTest, FrameAboveMruIsCountedAsIlongAndDropped) {
  SimInDir sim(with_lines({}, true));
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 2, LOOP, 64000));
  ASSERT_EQ(d.ioctl(pa::S_IOCSETMRU, int32_bytes(50))->h.type, wire::IOCACK);
  ASSERT_TRUE(send_frame(d, counted(51)));
  ASSERT_TRUE(send_frame(d, counted(50)));
  EXPECT_EQ(recv_frame(d), counted(50));
  const auto s = stats(d);
  EXPECT_EQ(s.ilong, 1);
  EXPECT_EQ(s.ipack, 1u);
  EXPECT_EQ(s.ichar, 50u);
  EXPECT_EQ(s.opack, 2u);
}

TEST(LineTest, ZeroLengthFramesTravel) {
  SimInDir sim(with_lines({}, true));
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 2, LOOP, 64000));
  ASSERT_TRUE(send_frame(d, Bytes{}));
  EXPECT_EQ(recv_frame(d), Bytes{});
  EXPECT_EQ(stats(d).ipack, 1u);
}

TEST(LineTest, EveryDataStreamOfThePortGetsEachFrame) {
  SimInDir sim(with_lines({}, true));
  RawStream d1(sim.node("kav0")), d2(sim.node("kav0"));
  set_mode(d1, line_mode(2, 2, LOOP, 64000));
  ASSERT_TRUE(send_frame(d1, Bytes{9, 9}));
  EXPECT_EQ(recv_frame(d1), (Bytes{9, 9}));
  EXPECT_EQ(recv_frame(d2), (Bytes{9, 9}));
  EXPECT_EQ(stats(d1).ipack, 1u);
}

TEST(LineTest, FramesWithNoDataStreamOpenCountAsReceivedThenInputErrors) {
  SimInDir sim(with_lines({}, true));
  RawStream c(sim.node("kav"));
  expect_pcproto(c.attach(0), ok_ack(DL_ATTACH_REQ));
  set_mode(c, line_mode(2, 2, LOOP, 64000));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(send_frame(c, counted(10)));
  // The frames go round once the driver has taken them all.
  const auto s = stats_when(c, [](const pa::port_stats& st) { return st.ipack >= 5; });
  EXPECT_EQ(s.ipack, 5u);
  EXPECT_EQ(s.ichar, 50u);
  EXPECT_EQ(s.ierror, 5);
}

TEST(LineTest, FullReadQueueLosesFramesCountedAsReceivedAndInputErrors) {
  SimInDir sim(with_lines({"kav0=plug"}, true));
  RawStream writer(sim.node("kav"));
  expect_pcproto(writer.attach(0), ok_ack(DL_ATTACH_REQ));
  RawStream reader(sim.node("kav0"));  // reads nothing until the end
  set_mode(writer, line_mode(2, 0, 0, 64000));
  constexpr int N = 2000;
  for (int i = 0; i < N; ++i) {
    Bytes f = counted(20);
    f[0] = static_cast<std::uint8_t>(i);
    f[1] = static_cast<std::uint8_t>(i >> 8);
    ASSERT_TRUE(send_frame(writer, f));
  }
  const auto s = stats_when(writer, [](const pa::port_stats& st) { return st.ipack >= static_cast<unsigned>(N); });
  EXPECT_EQ(s.opack, static_cast<unsigned>(N));
  EXPECT_EQ(s.ipack, static_cast<unsigned>(N));
  EXPECT_EQ(s.ichar, static_cast<unsigned>(N * 20));
  EXPECT_GT(s.ierror, 0);
  int got = 0, last = -1;
  while (got + s.ierror < N) {
    const auto f = recv_frame(reader);
    if (!f) break;
    const int seq = (*f)[0] | ((*f)[1] << 8);
    EXPECT_GT(seq, last) << "reordered";
    last = seq;
    ++got;
  }
  EXPECT_FALSE(recv_frame(reader, 300)) << "a frame counted as lost came";
  // The driver's queue for the stream holds 256; the socket in front of
  // it holds a few more.
  EXPECT_GE(got, 256);
  EXPECT_EQ(got + s.ierror, N);
}

/// Fills kav0's transmit queue (no transmit clock) with frames of len
/// bytes until the driver stops taking them.
int fill_queue(RawStream& d, std::size_t len) {
  return static_cast<int>(send_until_held(d, [len](std::uint32_t) { return counted(len); }));
}

/// Takes kav0's transmit clock away through c, a clone stream it attaches
/// to kav0, and fills the port's queue from d, its data stream; returns the
/// frames sent.
int fill_unclocked(RawStream& c, RawStream& d, std::size_t len) {
  expect_pcproto(c.attach(0), ok_ack(DL_ATTACH_REQ));
  set_mode(c, line_mode(0, 0, 0, 64000));  // no transmit clock
  return fill_queue(d, len);
}

struct QueueCase {
  std::size_t len;
  std::size_t queued;  ///< frames the transmit queue takes
};

class TxQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(TxQueueTest, WriterIsHeldBackAtTheHighWaterMark) {
  SimInDir sim(with_lines({"kav0=plug"}));
  RawStream c(sim.node("kav"));
  RawStream d(sim.node("kav0"));
  const int sent = fill_unclocked(c, d, GetParam().len);
  EXPECT_LT(sent, 5000) << "the writer was never held back";
  // The driver may still be taking the frames in the socket when the
  // writer stops.
  const auto queued = static_cast<long>(GetParam().queued);
  EXPECT_EQ(shown_txq_once(sim.dir(), 0, queued), queued);
  // Requests still get through while frames wait; a reset drops the
  // queue, counted in oerror, and the writer may go on.
  const auto r = c.ioctl(pa::S_IOCZEBRESET, Bytes(12));
  ASSERT_EQ(r->h.type, wire::IOCACK);
  const auto s = stats(c);
  EXPECT_EQ(s.oerror, static_cast<std::int32_t>(GetParam().queued));
  EXPECT_EQ(s.opack, 0u);
  set_mode(c, line_mode(2, 2, LOOP, 2048000));
  const unsigned rest = static_cast<unsigned>(sent) - static_cast<unsigned>(GetParam().queued);
  for (int i = 0; i < 300 && stats(c).opack < rest; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stats(c).opack, rest);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TxQueueTest,
                         ::testing::Values(QueueCase{100, 64},
                                           // 65536 / 1600 is 40.96: the 41st frame reaches the mark.
                                           QueueCase{1600, 41}));

// A stream that moves to a port whose queue is full and writes at once,
// all in one burst (so the card may take the records in one batch): its
// frames wait at the mark like any writer's, in order, and none is lost
// or taken past it.
TEST(LineTest, FramesBehindAMoveToAFullQueueWaitAtTheMark) {
  SimInDir sim(with_lines({"kav0=plug"}));
  RawStream c(sim.node("kav"));
  RawStream d(sim.node("kav0"));
  const int sent = fill_unclocked(c, d, 100);
  RawStream s(sim.node("kav"));
  expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
  s.send_msg(0, testsupport::words({DL_DETACH_REQ}));
  s.send_msg(0, testsupport::words({DL_ATTACH_REQ, 0}));
  for (std::size_t n = 1; n <= 3; ++n) ASSERT_TRUE(send_frame(s, counted(1000 + n)));
  expect_pcproto(s.recv(), ok_ack(DL_DETACH_REQ));
  expect_pcproto(s.recv(), ok_ack(DL_ATTACH_REQ));
  // The queue stays at the mark.
  const auto shown = ctl(sim.dir(), "show kav0");
  EXPECT_NE(shown.text.find(" txq=64 "), std::string::npos) << shown.text;
  // With a clock everything goes round the plug to the port's data
  // stream, the three frames last and in order.
  set_mode(c, line_mode(2, 0, 0, 2048000));
  std::vector<Bytes> back;
  while (back.size() < static_cast<std::size_t>(sent) + 3) {
    auto f = recv_frame(d, 5000);
    if (!f) break;
    back.push_back(*f);
  }
  ASSERT_EQ(back.size(), static_cast<std::size_t>(sent) + 3);
  for (std::size_t n = 1; n <= 3; ++n) EXPECT_EQ(back[back.size() - 4 + n], counted(1000 + n));
  EXPECT_EQ(stats(c).opack, static_cast<unsigned>(sent) + 3);
}

TEST(LineTest, TransmitterWithoutClockCountsOhungEveryEightSeconds) {
  SimInDir sim(with_lines({"kav0=plug"}));
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(0, 0, 0, 64000));
  // The frame waits from a moment between handing it over and the answer
  // to the request after it; each count is taken between its request and
  // its answer. However late either side runs, the count is the whole
  // eight-second periods between the two, within those bounds.
  const auto handed = steady_clock::now();
  ASSERT_TRUE(send_frame(d, counted(10)));
  stats(d);  // answered once the frame is in the queue
  const auto queued = steady_clock::now();
  auto periods = [](double s) { return static_cast<std::int32_t>(s / 8); };
  pa::port_stats s{};
  for (int i = 0; i < 600; ++i) {
    const auto asked = steady_clock::now();
    s = stats(d);
    const auto answered = steady_clock::now();
    EXPECT_GE(s.ohung, periods(seconds(queued, asked)));
    EXPECT_LE(s.ohung, periods(seconds(handed, answered)));
    if (seconds(queued, asked) >= 8.5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_GE(s.ohung, 1);
  EXPECT_EQ(s.opack, 0u);
  // Once a clock comes the frame goes, and the count stops.
  set_mode(d, line_mode(2, 0, 0, 64000));
  EXPECT_EQ(recv_frame(d), counted(10));
  const auto after = stats(d);
  EXPECT_EQ(after.opack, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(8500));
  EXPECT_EQ(stats(d).ohung, after.ohung);
}

/// Time from handing n frames to the port until the last is back.
double loop_time(SimInDir& sim, std::int32_t baud, const Bytes& frame, int n) {
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 2, LOOP, baud));
  const auto t0 = steady_clock::now();
  int sent = 0, got = 0;
  while (got < n) {
    pollfd p{d.fd(), static_cast<short>(POLLIN | (sent < n ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    if ((p.revents & POLLOUT) && sent < n && send_frame(d, frame, false)) ++sent;
    if (p.revents & POLLIN) {
      const auto f = recv_frame(d, 0);
      EXPECT_EQ(f, frame);
      ++got;
    }
  }
  EXPECT_EQ(got, n);
  return seconds(t0, steady_clock::now());
}

struct TimingCase {
  const char* name;
  std::int32_t baud;
  Bytes frame;
  int n;
};

const auto TIMING_CASES = ::testing::Values(TimingCase{"random_64000", 64000, counted(100), 60},
                                            TimingCase{"zeros_64000", 64000, Bytes(200, 0x00), 30},
                                            TimingCase{"ones_64000", 64000, Bytes(200, 0xff), 30},
                                            TimingCase{"random_2048000", 2048000, counted(1000), 200},
                                            TimingCase{"ones_2048000", 2048000, Bytes(1000, 0xff), 200});
const auto TIMING_NAME = [](const auto& info) { return std::string(info.param.name); };

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, FramesTakeTheirBitsAtTheClockRate) {
  const TimingCase& c = GetParam();
  SimInDir sim;
  const double t = loop_time(sim, c.baud, c.frame, c.n);
  const double expected = static_cast<double>(kavd::frame_bits(c.frame)) * c.n / c.baud;
  // Never faster than the line; as slow as the line, give or take what a
  // busy machine adds to the first frame's start and the last one's read
  // (the exact times are the transmitter's, tested on the model's clock).
  EXPECT_GE(t, expected * 0.98) << "frame bits " << kavd::frame_bits(c.frame);
  EXPECT_LE(t, expected * 1.25 + 0.05) << "frame bits " << kavd::frame_bits(c.frame);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TimingTest, TIMING_CASES, TIMING_NAME);

/// The transmitter on the model's own time, no real clock involved: kav0
/// on its baud-rate generator with n frames handed over at t0.
class TransmitterTimeTest : public ::testing::TestWithParam<TimingCase> {
 protected:
  void SetUp() override {
    port.mode.sm_txc = pa::CLK_BAUD;
    port.mode.sm_baud = GetParam().baud;
    for (int i = 0; i < GetParam().n; ++i) kavd::accept_frame(hw, port, GetParam().frame, t0);
    kavd::catch_up(hw, port, t0);
  }

  kavd::Hardware hw = kavd::make_hardware({0});
  kavd::Port& port = hw.ports[0];
  const kavd::Time t0 = kavd::Time{} + std::chrono::seconds(5);
  const std::chrono::nanoseconds each{kavd::frame_bits(GetParam().frame) * 1000000000 / GetParam().baud};
};

TEST_P(TransmitterTimeTest, FramesLeaveBackToBackAfterTheirBits) {
  const int n = GetParam().n;
  for (int k = 1; k <= n; ++k) {
    const kavd::Time end = t0 + k * each;
    kavd::catch_up(hw, port, end - std::chrono::nanoseconds(1));
    ASSERT_EQ(port.stats.opack, static_cast<unsigned>(k - 1)) << "frame " << k << " left early";
    kavd::catch_up(hw, port, end);
    ASSERT_EQ(port.stats.opack, static_cast<unsigned>(k)) << "frame " << k << " left late";
  }
  EXPECT_EQ(port.stats.ochar, static_cast<unsigned>(n) * GetParam().frame.size());
  EXPECT_EQ(kavd::port_next_event(hw, port), std::nullopt);
}

TEST_P(TransmitterTimeTest, ALateLookFindsWhatTheLineHasSent) {
  // The event loop may wake late on a busy machine: the line's time does
  // not depend on when it is looked at.
  const int half = GetParam().n / 2;
  kavd::catch_up(hw, port, t0 + half * each + each / 2);
  EXPECT_EQ(port.stats.opack, static_cast<unsigned>(half));
  kavd::catch_up(hw, port, t0 + GetParam().n * each + std::chrono::seconds(60));
  EXPECT_EQ(port.stats.opack, static_cast<unsigned>(GetParam().n));
}

INSTANTIATE_TEST_SUITE_P(Speeds, TransmitterTimeTest, TIMING_CASES, TIMING_NAME);

TEST(TransmitterTime, AllOnesTakeAFifthLongerThanAllZeros) {
  // 1632 bits against 1632 + 320 stuffed (and a few in the FCS).
  const auto zeros = kavd::line_time(Bytes(200, 0x00), 64000);
  const auto ones = kavd::line_time(Bytes(200, 0xff), 64000);
  EXPECT_EQ(zeros, std::chrono::nanoseconds(1632LL * 1000000000 / 64000));
  EXPECT_NEAR(static_cast<double>(ones.count()) / static_cast<double>(zeros.count()), 1952.0 / 1632.0, 0.01);
}

TEST(LineTest, AllOnesTakeAFifthLongerThanAllZeros) {
  SimInDir sim;
  const double zeros = loop_time(sim, 64000, Bytes(200, 0x00), 20);
  const double ones = loop_time(sim, 64000, Bytes(200, 0xff), 20);
  // 1632 bits against 1632 + 320 stuffed (and a few in the FCS); each run
  // may start and end a little late on a busy machine.
  EXPECT_NEAR(ones / zeros, 1952.0 / 1632.0, 0.1);
}

TEST(LineTest, UnlimitedLinesTakeNoTime) {
  SimInDir sim(with_lines({}, true));
  // 300 frames of 1000 bytes at 9600 bit/s would take over four minutes.
  const double t = loop_time(sim, 9600, counted(1000), 300);
  EXPECT_LT(t, 20.0);
}

}  // namespace
}  // namespace kavdtest
