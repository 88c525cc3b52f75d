// The card served from several threads: every path that crosses from one
// shard to another (a cable, a clone stream attached to a port of another
// shard, the control socket, hang-ups, the card-wide trace) gives what one
// thread gives. Each case runs with one thread and with several.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/trace_rec.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

namespace wire = streams::wire;

/// Two cards, kav0-3 and kav4-7, so that with two threads or more they lie
/// in different shards.
kavd::Options two_cards(unsigned threads, const std::vector<std::string>& lines = {}) {
  kavd::Options o;
  o.cards = {0, 4};
  o.threads = threads;
  o.lines = testsupport::line_settings(lines);
  return o;
}

Bytes numbered(std::uint32_t i, std::size_t size = 20) {
  Bytes f(size, 0x7e);
  std::memcpy(f.data(), &i, sizeof i);
  return f;
}

class ShardTest : public ::testing::TestWithParam<unsigned> {};

TEST(ShardCount, FollowsTheThreadsAskedForButNeverExceedsTheCards) {
  kavd::Options o;
  o.cards = {0, 4, 8};
  o.threads = 2;
  EXPECT_EQ(kavd::shard_count(o), 2U);
  o.threads = 5;
  EXPECT_EQ(kavd::shard_count(o), 3U);
  o.cards = {0};
  o.threads = 0;
  EXPECT_EQ(kavd::shard_count(o), 1U);
  o.cards = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
  EXPECT_GE(kavd::shard_count(o), 1U);
  EXPECT_LE(kavd::shard_count(o), kavd::MAX_DEFAULT_THREADS);
}

// Frames cross a cable between the cards both ways, each side counting
// exactly and the frames arriving in the order sent.
TEST_P(ShardTest, CableAcrossShardsCarriesEveryFrameInOrder) {
  SimInDir sim(two_cards(GetParam(), {"kav1=cable:kav6"}));
  RawStream a(sim.node("kav1"));
  RawStream b(sim.node("kav6"));
  set_mode(a, line_mode(2, 0, 0, 2048000));
  set_mode(b, line_mode(2, 0, 0, 2048000));
  constexpr std::uint32_t N = 3000;
  // Fewer in flight than a read queue holds, so none may be lost.
  constexpr std::uint32_t IN_FLIGHT = 128;
  std::uint32_t sent = 0, got_b = 0, got_a = 0;
  bool in_order = true;
  while (got_a < N || got_b < N) {
    const bool room = sent < N && sent - std::min(got_a, got_b) < IN_FLIGHT;
    pollfd p[2] = {{a.fd(), static_cast<short>(POLLIN | (room ? POLLOUT : 0)), 0}, {b.fd(), POLLIN, 0}};
    ASSERT_GT(::poll(p, 2, 10000), 0) << "stalled at " << got_a << " and " << got_b;
    if (room && (p[0].revents & POLLOUT)) {
      // One frame each way.
      send_frame(a, numbered(sent));
      send_frame(b, numbered(sent, 30));
      ++sent;
    }
    if (p[1].revents & POLLIN) {
      const auto f = recv_frame(b, 0);
      ASSERT_TRUE(f.has_value());
      in_order = in_order && *f == numbered(got_b);
      ++got_b;
    }
    if (p[0].revents & POLLIN) {
      const auto f = recv_frame(a, 0);
      ASSERT_TRUE(f.has_value());
      in_order = in_order && *f == numbered(got_a, 30);
      ++got_a;
    }
  }
  EXPECT_TRUE(in_order);
  const auto sa = stats(a);
  const auto sb = stats(b);
  EXPECT_EQ(sa.opack, N);
  EXPECT_EQ(sa.ochar, N * 20);
  EXPECT_EQ(sa.ipack, N);
  EXPECT_EQ(sa.ichar, N * 30);
  EXPECT_EQ(sb.opack, N);
  EXPECT_EQ(sb.ipack, N);
  EXPECT_EQ(sb.ichar, N * 20);
  EXPECT_EQ(sa.ierror + sb.ierror + sa.over + sb.over, 0U);
}

// A clone stream accepted by the first shard serves a port of the second:
// its requests act on that port and its frames go out on that port's line.
TEST_P(ShardTest, CloneStreamServesAPortOfAnotherShard) {
  SimInDir sim(two_cards(GetParam(), {"kav5=plug"}));
  RawStream data(sim.node("kav5"));
  RawStream clone(sim.node("kav"));
  expect_pcproto(clone.attach(5), ok_ack(DL_ATTACH_REQ));
  set_mode(clone, line_mode(2, 0, 0, 1000000));
  EXPECT_EQ(record_from<pa::scc_mode>(data.ioctl(pa::S_IOCGETMODE, Bytes(sizeof(pa::scc_mode)))->payload).sm_baud,
            1000000);
  constexpr std::uint32_t N = 500;
  for (std::uint32_t i = 0; i < N; ++i) ASSERT_TRUE(send_frame(clone, numbered(i)));
  for (std::uint32_t i = 0; i < N; ++i) {
    const auto f = recv_frame(data);
    ASSERT_TRUE(f.has_value()) << "frame " << i;
    ASSERT_EQ(*f, numbered(i));
  }
  const auto s = stats(clone);
  EXPECT_EQ(s.opack, N);
  EXPECT_EQ(s.ipack, N);
  // The first card's ports saw nothing of it.
  RawStream other(sim.node("kav1"));
  EXPECT_EQ(stats(other).opack, 0U);
}

// A writer held back by its port's full queue goes on when a stream of
// another shard empties the queue: the port's own shard is woken to read
// it again at once.
TEST_P(ShardTest, ResetFromAnotherShardLetsTheHeldWriterGoOn) {
  SimInDir sim(two_cards(GetParam(), {"kav5=plug"}));
  RawStream data(sim.node("kav5"));
  RawStream clone(sim.node("kav"));
  expect_pcproto(clone.attach(5), ok_ack(DL_ATTACH_REQ));
  set_mode(clone, line_mode(0, 0, 0, 64000));  // no transmit clock
  const std::uint32_t sent = send_until_held(data, [](std::uint32_t i) { return numbered(i); });
  ASSERT_LT(sent, 5000U) << "the writer was never held back";
  ASSERT_EQ(clone.ioctl(pa::S_IOCZEBRESET, Bytes(12))->h.type, wire::IOCACK);
  const auto dropped = static_cast<std::uint32_t>(stats(clone).oerror);
  EXPECT_EQ(dropped, 64U);
  // The writer's frames fill the queue again, though its line, at the
  // reset's 9600 bit/s, has not drained it to any mark.
  EXPECT_GE(shown_txq_once(sim.dir(), 5, 64), 64);
  // With a clock the rest go round the plug, in order.
  set_mode(clone, line_mode(2, 0, 0, 2048000));
  for (std::uint32_t i = dropped; i < sent; ++i) {
    const auto f = recv_frame(data);
    ASSERT_TRUE(f.has_value()) << "frame " << i;
    ASSERT_EQ(*f, numbered(i));
  }
  EXPECT_EQ(stats(clone).opack, sent - dropped);
}

// The control socket reaches every shard: a cable laid between them, the
// state of all ports shown, a port of the second shard hung up.
TEST_P(ShardTest, ControlSocketActsOnEveryShard) {
  SimInDir sim(two_cards(GetParam()));
  const auto laid = ctl(sim.dir(), "line kav2 cable:kav7");
  ASSERT_TRUE(laid.ok) << laid.text;
  const auto shown = ctl(sim.dir(), "show");
  ASSERT_TRUE(shown.ok);
  for (int u = 0; u < 8; ++u)
    EXPECT_NE(shown.text.find("kav" + std::to_string(u) + " line="), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find("kav2 line=cable:kav7 "), std::string::npos) << shown.text;
  EXPECT_NE(shown.text.find("kav7 line=cable:kav2 "), std::string::npos) << shown.text;

  RawStream a(sim.node("kav2"));
  RawStream b(sim.node("kav7"));
  set_mode(a, line_mode(2, 0, 0, 64000));
  set_mode(b, line_mode(2, 0, 0, 64000));
  ASSERT_TRUE(send_frame(a, numbered(1)));
  ASSERT_EQ(recv_frame(b), numbered(1));
  // Counters cleared through one stream read as cleared on the card.
  EXPECT_EQ(record_from<pa::port_stats>(b.ioctl(pa::S_IOCCLRSTATS, Bytes(sizeof(pa::port_stats)))->payload).ipack,
            0U);
  EXPECT_EQ(stats(b).ipack, 0U);
  EXPECT_EQ(stats(a).opack, 1U);

  const auto hung = ctl(sim.dir(), "hangup kav7");
  EXPECT_EQ(hung.text, "kav7: 1 streams hung up\n");
  const auto r = b.recv();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->h.type, wire::HANGUP);
  // The other end of the cable goes on answering.
  EXPECT_EQ(record_from<std::int32_t>(a.ioctl(pa::S_IOCGETMTU, Bytes(4))->payload), 1600);
}

// The trace of ports in different shards is one ring whose stamps never go
// back, each port's frames recorded in the order they were sent.
TEST_P(ShardTest, TraceOfAllShardsKeepsOneOrderOfStamps) {
  SimInDir sim(two_cards(GetParam(), {"kav0=plug", "kav4=plug"}));
  RawStream t(sim.node("kav"));
  expect_pcproto(t.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  ASSERT_EQ(t.ioctl(pa::S_IOCSETTRACE, int32_bytes(0))->h.type, wire::IOCACK);
  RawStream p0(sim.node("kav0"));
  RawStream p4(sim.node("kav4"));
  set_mode(p0, line_mode(2, 0, 0, 2048000));
  set_mode(p4, line_mode(2, 0, 0, 2048000));
  constexpr std::uint32_t N = 200;
  for (std::uint32_t i = 0; i < N; ++i) {
    ASSERT_TRUE(send_frame(p0, numbered(i)));
    ASSERT_TRUE(send_frame(p4, numbered(i)));
  }
  for (std::uint32_t i = 0; i < N; ++i) {
    ASSERT_TRUE(recv_frame(p0).has_value());
    ASSERT_TRUE(recv_frame(p4).has_value());
  }
  std::vector<portaccess::trace_rec> recs;
  while (true) {
    const auto r = t.ioctl(pa::S_IOCGETTRACE, Bytes(24));
    ASSERT_TRUE(r.has_value());
    if (r->h.type != wire::IOCACK) break;
    recs.push_back(record_from<portaccess::trace_rec>(r->payload));
  }
  std::uint32_t sent[2] = {0, 0};
  std::uint32_t received[2] = {0, 0};
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (i > 0) {
      ASSERT_LE(static_cast<std::uint32_t>(recs[i - 1].tr_stamp), static_cast<std::uint32_t>(recs[i].tr_stamp))
          << "record " << i;
    }
    const int side = recs[i].tr_unit == 4 ? 1 : 0;
    // The frame's number is its first four bytes, the first in the top bits.
    const std::uint32_t first = recs[i].tr_data1;
    const std::uint32_t number = (first >> 24) | ((first >> 8) & 0xff00) | ((first << 8) & 0xff0000) | (first << 24);
    if (recs[i].tr_event == pa::TR_TXFRAME) {
      EXPECT_EQ(number, sent[side]++);
    }
    if (recs[i].tr_event == pa::TR_RXFRAME) {
      EXPECT_EQ(number, received[side]++);
    }
  }
  EXPECT_EQ(sent[0], N);
  EXPECT_EQ(sent[1], N);
  EXPECT_EQ(received[0], N);
  EXPECT_EQ(received[1], N);
}

INSTANTIATE_TEST_SUITE_P(Threads, ShardTest, ::testing::Values(1U, 2U),
                         [](const ::testing::TestParamInfo<unsigned>& i) {
                           return "threads" + std::to_string(i.param);
                         });

}  // namespace
}  // namespace kavdtest
