// Hang-ups: a HANGUP record, the driver closing its end, and a malformed
// record all hang the stream up, and every call then answers as after a
// hang-up, whether it came before the call or while the call waited.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using namespace std::chrono_literals;
using streams::strbuf;
using streams::strioctl;
using streams::wire::Header;

struct HangupKind {
  const char* name;
  std::function<void(FixtureConn&)> hang_up;
};

Bytes raw(const Header& h, std::size_t payload = 0) {
  Bytes b = streams::wire::encode(h);
  b.resize(b.size() + payload, 'p');
  return b;
}

const HangupKind kKinds[] = {
    {"HangupRecord", [](FixtureConn& c) { c.send_hangup(); }},
    {"DriverCloses", [](FixtureConn& c) { c.close(); }},
    {"ShortRecord", [](FixtureConn& c) { c.send_raw(Bytes(10, 1)); }},
    {"UnknownType", [](FixtureConn& c) { c.send_raw(raw({9, 0, 0, 0, 0})); }},
    {"LengthsDisagree", [](FixtureConn& c) { c.send_raw(raw({streams::wire::MSG, 0, 4, 4, 0}, 5)); }},
    {"HighPriorityWithoutControl",
     [](FixtureConn& c) { c.send_raw(raw({streams::wire::MSG, 1, -1, 4, 0}, 4)); }},
    {"AnswerLengthDisagrees",
     [](FixtureConn& c) { c.send_raw(raw({streams::wire::IOCACK, 1, 0, 8, 0}, 2)); }},
    {"HangupWithPayload", [](FixtureConn& c) { c.send_raw(raw({streams::wire::HANGUP, 0, 0, 0, 0}, 1)); }},
};

void PrintTo(const HangupKind& k, std::ostream* os) { *os << k.name; }

// A call and what it must give on a hung-up stream.
struct Call {
  const char* name;
  std::function<void(int fd)> expect_hung_up;
};

void PrintTo(const Call& c, std::ostream* os) { *os << c.name; }

// Calls that wait on a live stream where nothing comes.
const Call kWaitingCalls[] = {
    {"read",
     [](int fd) {
       char b[8];
       EXPECT_EQ(streams::read(fd, b, sizeof b), 0);
     }},
    {"getmsg",
     [](int fd) {
       char cb[8], db[8];
       strbuf ctl{8, 99, cb}, data{8, 99, db};
       int flags = 0;
       EXPECT_EQ(streams::getmsg(fd, &ctl, &data, &flags), 0);
       EXPECT_EQ(ctl.len, 0);
       EXPECT_EQ(data.len, 0);
       EXPECT_EQ(flags, 0);
     }},
    {"ioctl",
     [](int fd) {
       char b[12] = {};
       strioctl io{0x7a01, -1, 12, b};
       errno = 0;
       EXPECT_EQ(streams::ioctl(fd, I_STR, &io), -1);
       EXPECT_EQ(errno, ENXIO);
     }},
    {"poll_for_input",
     [](int fd) {
       pollfd p{fd, POLLIN | POLLPRI, 0};
       EXPECT_EQ(streams::poll(&p, 1, 10000), 1);
       EXPECT_EQ(p.revents, POLLHUP);
     }},
};

// Calls that do not wait on a live stream.
const Call kOtherCalls[] = {
    {"poll_for_output",
     [](int fd) {
       pollfd p{fd, POLLIN | POLLPRI | POLLOUT, 0};
       EXPECT_EQ(streams::poll(&p, 1, 10000), 1);
       EXPECT_EQ(p.revents, POLLHUP);  // never with POLLOUT
     }},
};

// Calls that send without looking at the socket first: they fail once the
// hang-up has been seen.
const Call kSendingCalls[] = {
    {"write",
     [](int fd) {
       errno = 0;
       EXPECT_EQ(streams::write(fd, "x", 1), -1);
       EXPECT_EQ(errno, ENXIO);
     }},
    {"putmsg",
     [](int fd) {
       char b[4] = {};
       strbuf ctl{0, 4, b};
       errno = 0;
       EXPECT_EQ(streams::putmsg(fd, &ctl, nullptr, 0), -1);
       EXPECT_EQ(errno, ENXIO);
     }},
};

using KindAndCall = std::tuple<HangupKind, Call>;

std::string case_name(const ::testing::TestParamInfo<KindAndCall>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

class HangupBefore : public StreamTest, public ::testing::WithParamInterface<KindAndCall> {};

TEST_P(HangupBefore, CallAnswersAsHungUp) {
  const auto& [kind, call] = GetParam();
  kind.hang_up(*peer);
  call.expect_hung_up(fd);
  call.expect_hung_up(fd);  // and it stays so
}

INSTANTIATE_TEST_SUITE_P(Waiting, HangupBefore,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kWaitingCalls)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Other, HangupBefore,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kOtherCalls)),
                         case_name);

// A hang-up the layer has seen (here by a read that met it) makes every
// send fail.
class HangupSeen : public StreamTest, public ::testing::WithParamInterface<KindAndCall> {};

TEST_P(HangupSeen, SendFails) {
  const auto& [kind, call] = GetParam();
  kind.hang_up(*peer);
  char b[8];
  ASSERT_EQ(streams::read(fd, b, sizeof b), 0);
  call.expect_hung_up(fd);
  call.expect_hung_up(fd);  // and it stays so
}

INSTANTIATE_TEST_SUITE_P(Sending, HangupSeen,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kSendingCalls)),
                         case_name);

class HangupWhileWaiting : public StreamTest, public ::testing::WithParamInterface<KindAndCall> {};

TEST_P(HangupWhileWaiting, EndsTheWait) {
  const auto& [kind, call] = GetParam();
  std::thread later([this, &kind = kind] {
    std::this_thread::sleep_for(200ms);
    kind.hang_up(*peer);
  });
  call.expect_hung_up(fd);
  later.join();
}

INSTANTIATE_TEST_SUITE_P(Waiting, HangupWhileWaiting,
                         ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kWaitingCalls)),
                         case_name);

class HangupAfterMessages : public StreamTest, public ::testing::WithParamInterface<HangupKind> {};

TEST_P(HangupAfterMessages, WhatCameBeforeIsStillDelivered) {
  peer->send_msg(0, std::nullopt, bytes("frame"));
  peer->send_msg(1, bytes("urgent"));
  GetParam().hang_up(*peer);
  pollfd p{fd, POLLIN | POLLPRI | POLLOUT, 0};
  EXPECT_EQ(streams::poll(&p, 1, 5000), 1);
  EXPECT_EQ(p.revents, POLLIN | POLLPRI | POLLHUP);
  char cb[8];
  strbuf ctl{8, 0, cb};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(text(ctl), "urgent");
  char b[8];
  ASSERT_EQ(streams::read(fd, b, sizeof b), 5);
  EXPECT_EQ(std::string(b, 5), "frame");
  EXPECT_EQ(streams::read(fd, b, sizeof b), 0);
  p.revents = 0;
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLHUP);
}

INSTANTIATE_TEST_SUITE_P(All, HangupAfterMessages, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A hang-up record still on the socket when a write comes: the write does
// not look for it and goes out; the next call that takes from the socket
// sees it, so poll shows POLLHUP (without POLLOUT) and the write after fails.
TEST_F(StreamTest, WriteBeforeAHangupRecordIsReadGoesOutTheNextFails) {
  peer->send_msg(0, std::nullopt, bytes("frame"));
  char b[8];
  ASSERT_EQ(streams::read(fd, b, sizeof b), 5);  // the socket is now empty
  peer->send_hangup();
  ASSERT_EQ(streams::write(fd, "x", 1), 1);
  const auto sent = recv_record(*peer);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(text(sent->payload), "x");
  pollfd p{fd, POLLOUT, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLHUP);
  errno = 0;
  EXPECT_EQ(streams::write(fd, "y", 1), -1);
  EXPECT_EQ(errno, ENXIO);
}

// poll asked only for POLLOUT, the socket writable and a hang-up record on
// it behind frames the layer holds: the record is taken before POLLOUT could
// count, so POLLHUP comes alone (no POLLIN either: it was not asked).
TEST_F(StreamTest, PollForOutputSeesAHangupBehindQueuedFrames) {
  peer->send_msg(0, std::nullopt, bytes("f1"));
  peer->send_msg(0, std::nullopt, bytes("f2"));
  pollfd in{fd, POLLIN, 0};
  ASSERT_EQ(streams::poll(&in, 1, 5000), 1);  // the frames are taken off the socket
  peer->send_hangup();
  pollfd p{fd, POLLOUT, 0};
  EXPECT_EQ(streams::poll(&p, 1, 5000), 1);
  EXPECT_EQ(p.revents, POLLHUP);
  char b[8];
  EXPECT_EQ(streams::read(fd, b, sizeof b), 2);  // what came before is still delivered
  EXPECT_EQ(streams::read(fd, b, sizeof b), 2);
  EXPECT_EQ(streams::read(fd, b, sizeof b), 0);
}

TEST_F(StreamTest, RecordsAfterAHangupAreIgnored) {
  peer->send_hangup();
  peer->send_msg(0, std::nullopt, bytes("ghost"));
  char b[8];
  EXPECT_EQ(streams::read(fd, b, sizeof b), 0);
}

}  // namespace
}  // namespace streamtest
