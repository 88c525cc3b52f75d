// Many streams on one event loop, and peers that misbehave: one that sends a
// malformed record, leaves in the middle of a request, or never reads.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;

// The payload length is independent of the lengths the four words claim, so a test can build
// records that disagree with themselves. For example, w2 = 8 with payload = 9 gives a message one
// byte longer than its single part.
Bytes header_only(std::uint32_t type, std::int32_t w1, std::int32_t w2, std::int32_t w3, std::int32_t w4,
                  std::size_t payload = 0) {
  Bytes b = wire::encode(Header{type, w1, w2, w3, w4});
  // The header is encoded with no payload of its own, and the extra zero bytes are appended
  // afterwards, so encode gets no chance to make the two agree.
  b.resize(b.size() + payload, 0);
  return b;
}

/// Checks that the stream still answers as a stream of port unit.
void expect_serves(RawStream& s, std::int32_t mtu) {
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(mtu));
}

// Stream i serves port i % 4. Odd streams get there by attaching through the clone node, even ones
// by opening kav0 or kav2 directly.
TEST(ConnectionTest, ManyStreamsAtOnce) {
  SimInDir sim;
  std::vector<std::unique_ptr<RawStream>> streams;
  for (int i = 0; i < 40; ++i) {
    streams.push_back(std::make_unique<RawStream>(sim.node(i % 2 ? "kav" : "kav" + std::to_string(i % 4))));
    if (i % 2) expect_pcproto(streams.back()->attach(static_cast<std::uint32_t>(i % 4)), ok_ack(DL_ATTACH_REQ));
  }
  // Every stream sends before any reads; each port's MTU tells its streams apart.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(streams[i]->ioctl(pa::S_IOCSETMTU, int32_bytes(100 + i))->h.type, wire::IOCACK);
  // The stream's index serves as the request id, so an answer that reached the wrong stream would
  // show up as a wrong id as well as a wrong MTU.
  for (int i = 0; i < 40; ++i) streams[i]->send_ioctl(i, pa::S_IOCGETMTU, Bytes(4));
  // Reading in reverse leaves the earliest answers waiting the longest. Stream 37, for example,
  // must read id 37 and MTU 101, since 37 % 4 is 1.
  for (int i = 39; i >= 0; --i) {
    auto r = streams[i]->recv();
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(r->h.w1, i);
    expect_answer(r, wire::IOCACK, 0, int32_bytes(100 + i % 4));
  }
}

TEST(ConnectionTest, ClientLeavingMidRequestDisturbsNothing) {
  SimInDir sim;
  RawStream keeper(sim.node("kav0"));
  // An MTU other than the default 1600 lets the closing checks tell a port that kept its state
  // from one that was set up afresh.
  ASSERT_EQ(keeper.ioctl(pa::S_IOCSETMTU, int32_bytes(321))->h.type, wire::IOCACK);
  for (int i = 0; i < 50; ++i) {
    RawStream gone(sim.node(i % 2 ? "kav" : "kav0"));
    // Odd rounds go through the clone node and attach to port 0 first, so both ways of reaching
    // the keeper's port are broken off.
    if (i % 2) gone.send_msg(0, testsupport::words({DL_ATTACH_REQ, 0}));
    for (int j = 0; j < 20; ++j) gone.send_ioctl(j, pa::S_IOCGETSTATS, Bytes(80));
    // Closed here, with the answers unread.
  }
  expect_serves(keeper, 321);
  // A stream opened after all the departures shows that the driver still takes connections, and
  // that port 0 kept its MTU of 321.
  RawStream fresh(sim.node("kav"));
  expect_pcproto(fresh.attach(0), ok_ack(DL_ATTACH_REQ));
  expect_serves(fresh, 321);
}

TEST(ConnectionTest, ClientThatNeverReadsDoesNotStopOthers) {
  SimInDir sim;
  RawStream keeper(sim.node("kav1"));
  auto flood = std::make_unique<RawStream>(sim.node("kav0"));
  // The request is encoded once and sent raw, so the loop below neither waits for an answer nor
  // reads one.
  const Bytes req = wire::encode(Header{wire::IOCTL, 1, pa::S_IOCGETSTATS, -1, 80}, Bytes(80));
  // Send until the driver stops taking requests: the socket stays full.
  int sent = 0;
  while (sent < 200000) {
    // A send that would block fails at once because of MSG_DONTWAIT. MSG_NOSIGNAL turns a closed
    // peer into an error rather than a SIGPIPE that would end the test program.
    if (::send(flood->fd(), req.data(), req.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
      ++sent;
      continue;
    }
    pollfd p{flood->fd(), POLLOUT, 0};
    // A full socket alone proves little, as the driver may just be slow. Only 300 ms without any
    // room counts as the driver having stopped reading.
    if (::poll(&p, 1, 300) == 0) break;
  }
  EXPECT_LT(sent, 200000) << "the driver never stopped taking requests";
  expect_serves(keeper, 1600);
  // Closing the flooding stream makes the driver drop a connection with unread answers and
  // requests still pending. The keeper must be served after that too.
  flood.reset();
  expect_serves(keeper, 1600);
}

struct BadRecord {
  const char* name;
  Bytes pkt;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

class MalformedTest : public ::testing::TestWithParam<BadRecord> {};

TEST_P(MalformedTest, DropsOnlyThatConnection) {
  SimInDir sim;
  RawStream other(sim.node("kav"));
  expect_pcproto(other.attach(2), ok_ack(DL_ATTACH_REQ));
  ASSERT_EQ(other.ioctl(pa::S_IOCSETMTU, int32_bytes(222))->h.type, wire::IOCACK);
  // The same record goes to an unattached clone stream and to a port's own node, as both must drop
  // the connection.
  for (const char* node : {"kav", "kav2"}) {
    RawStream bad(sim.node(node));
    bad.send_raw(GetParam().pkt);
    EXPECT_TRUE(bad.closed_by_driver()) << node;
  }
  expect_serves(other, 222);
  // The port of the dropped connection must still accept a new stream and hold the MTU that the
  // other stream set.
  RawStream again(sim.node("kav2"));
  expect_serves(again, 222);
}

// A header is five 4-byte words, so 19 bytes is one too few. For messages w2 and w3 are the
// control and data lengths, with -1 for an absent part; for ioctls w4 is the length. One case
// claims 8 + 4 = 12 bytes but carries 8. A part may hold 65536 bytes, so 65537 is the first size
// refused. These names become test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, MalformedTest,
    ::testing::Values(
        BadRecord{"one_byte", Bytes{1}}, BadRecord{"short_header", Bytes(19, 0)},
        BadRecord{"type_0", header_only(0, 0, -1, -1, 0)}, BadRecord{"type_9", header_only(9, 0, -1, -1, 0)},
        BadRecord{"msg_priority_2", header_only(wire::MSG, 2, 8, -1, 0, 8)},
        BadRecord{"hipri_without_control", header_only(wire::MSG, 1, -1, 4, 0, 4)},
        BadRecord{"msg_longer_than_parts", header_only(wire::MSG, 0, 8, -1, 0, 9)},
        BadRecord{"msg_shorter_than_parts", header_only(wire::MSG, 0, 8, 4, 0, 8)},
        BadRecord{"msg_negative_length", header_only(wire::MSG, 0, -2, -1, 0)},
        BadRecord{"msg_part_too_large", header_only(wire::MSG, 0, -1, 65537, 0, 65537)},
        BadRecord{"ioctl_length_disagrees", header_only(wire::IOCTL, 1, pa::S_IOCGETMODE, -1, 12, 11)},
        BadRecord{"ioctl_negative_length", header_only(wire::IOCTL, 1, pa::S_IOCGETMODE, -1, -1)},
        BadRecord{"ioctl_too_large", header_only(wire::IOCTL, 1, pa::S_IOCGETMODE, -1, 65537, 65537)},
        BadRecord{"hangup_with_payload", header_only(wire::HANGUP, 0, 0, 0, 0, 4)},
        BadRecord{"larger_than_any_record", header_only(wire::MSG, 0, 65536, 65536, 0, 2 * 65536 + 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionTest, LargestRecordsAreAccepted) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // The data-only message gets no answer. The next record read must therefore be the error for the
  // second message.
  s.send_msg(0, std::nullopt, Bytes(65536, 0x5a));
  // With all control bytes 0xff the primitive reads as 0xffffffff in either byte order, and no
  // request has that number.
  s.send_msg(0, Bytes(65536, 0xff), Bytes(65536, 0));
  expect_pcproto(s.recv(), error_ack(0xffffffff, DL_BADPRIM));
  // The record is within the size limit, so the connection stays. The request is refused only
  // because a mode takes 12 bytes.
  expect_answer(s.ioctl(pa::S_IOCGETMODE, Bytes(65536)), wire::IOCNAK, EINVAL, {});
  expect_serves(s, 1600);
}

TEST(ConnectionTest, DriverSideRecordsFromAPeerAreIgnored) {
  SimInDir sim;
  RawStream s(sim.node("kav3"));
  // These are record types that the driver itself sends. It must neither answer them nor treat
  // them as malformed and drop the stream.
  s.send_raw(wire::encode(Header{wire::IOCACK, 1, 0, 0, 0}));
  s.send_raw(wire::encode(Header{wire::IOCNAK, 1, EINVAL, 4, 0}, Bytes(4)));
  s.send_raw(wire::encode(Header{wire::HANGUP, 0, 0, 0, 0}));
  expect_serves(s, 1600);
  // A late answer to one of the three records would arrive behind the MTU answer, so the stream
  // must stay silent for a while longer.
  EXPECT_FALSE(s.recv(200).has_value());
}

TEST(ConnectionTest, ClosingAStreamForgetsItsAttachmentOnly) {
  SimInDir sim;
  {
    RawStream s(sim.node("kav"));
    expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
    ASSERT_EQ(s.ioctl(pa::S_IOCSETMRU, int32_bytes(64))->h.type, wire::IOCACK);
  }
  // This stream opens after the inner one has closed. It starts unattached, hence the refusal, yet
  // finds the MRU of 64 once attached, because that belongs to the port.
  RawStream s(sim.node("kav"));
  expect_answer(s.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCNAK, EINVAL, {});
  expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
  expect_answer(s.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCACK, 0, int32_bytes(64));
}

}  // namespace
}  // namespace kavdtest
