// read and write: one frame per call, and what read refuses.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;

// Reads into a buffer one byte longer than n, whose last '#' must survive. A failure and a
// zero-length frame both return an empty string; pass r to tell -1 from 0.
std::string read_frame(int fd, std::size_t n, ssize_t* r = nullptr) {
  std::vector<char> buf(n + 1, '#');
  const ssize_t got = streams::read(fd, buf.data(), n);
  if (r) *r = got;
  EXPECT_EQ(buf[n], '#') << "read past the count it was given";
  return got > 0 ? std::string(buf.data(), static_cast<std::size_t>(got)) : std::string();
}

TEST_F(StreamTest, OneReadOneFrame) {
  peer->send_msg(0, std::nullopt, bytes("0123456789"));
  peer->send_msg(0, std::nullopt, bytes("second"));
  peer->send_msg(0, std::nullopt, bytes("third"));
  EXPECT_EQ(read_frame(fd, 4), "0123");  // the other six bytes are gone
  EXPECT_EQ(read_frame(fd, 100), "second");
  EXPECT_EQ(read_frame(fd, 5), "third");
}

TEST_F(StreamTest, ZeroLengthFramesReadAsZeroBytes) {
  peer->send_msg(0, std::nullopt, Bytes{});
  peer->send_msg(0, std::nullopt, std::nullopt);  // no part at all
  peer->send_msg(0, std::nullopt, bytes("after"));
  // Starts at a value read does not return, so the checks for 0 depend on the call having stored
  // its result.
  ssize_t r = -2;
  EXPECT_EQ(read_frame(fd, 16, &r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(read_frame(fd, 16, &r), "");
  EXPECT_EQ(r, 0);
  // Not an end of file: the stream goes on.
  EXPECT_EQ(read_frame(fd, 16, &r), "after");
  EXPECT_EQ(r, 5);
}

// ctl must not be null, as bytes builds a string from it; an empty text means a control part of
// length 0, which is enough for a refusal. A null data means no data part.
struct RefusedCase {
  const char* name;
  int priority;
  const char* ctl;
  const char* data;
};

constexpr RefusedCase kRefusedCases[] = {
    {"ordinary with control part", 0, "ctl", "data"},
    {"ordinary control only", 0, "ctl", nullptr},
    {"ordinary empty control part", 0, "", "data"},
    {"high priority", 1, "ctl", nullptr},
};

TEST_F(StreamTest, ReadRefusesControlAndHighPriorityAndLeavesThem) {
  for (const RefusedCase& c : kRefusedCases) {
    peer->send_msg(c.priority, bytes(c.ctl), c.data ? std::optional(bytes(c.data)) : std::nullopt);
    char b[16];
    errno = 0;
    EXPECT_EQ(streams::read(fd, b, sizeof b), -1) << c.name;
    EXPECT_EQ(errno, EBADMSG) << c.name;
    // It stays first in line: a second read fails alike, getmsg takes it.
    EXPECT_EQ(streams::read(fd, b, sizeof b), -1) << c.name;
    char cb[16], db[16];
    strbuf ctl{16, 0, cb}, data{16, 0, db};
    int flags = 0;
    // Taking the message also empties the queue for the next row. The result 0, without MORECTL or
    // MOREDATA, shows that both parts came out whole after two failed reads.
    ASSERT_EQ(streams::getmsg(fd, &ctl, &data, &flags), 0) << c.name;
    EXPECT_EQ(text(ctl), c.ctl) << c.name;
    EXPECT_EQ(flags, c.priority ? RS_HIPRI : 0) << c.name;
  }
}

// The urgent message arrives second but is first in line, so read fails although an ordinary frame
// is waiting. Once getmsg has taken it, that frame is still there unharmed.
TEST_F(StreamTest, HighPriorityWaitingBlocksReadOfEarlierFrames) {
  peer->send_msg(0, std::nullopt, bytes("frame"));
  peer->send_msg(1, bytes("urgent"));
  char b[16];
  EXPECT_EQ(streams::read(fd, b, sizeof b), -1);
  EXPECT_EQ(errno, EBADMSG);
  char cb[16];
  strbuf ctl{16, 0, cb};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(text(ctl), "urgent");
  EXPECT_EQ(read_frame(fd, 16), "frame");
}

// getmsg takes "c" and "0123", leaving "456789" without a control part, so read may have it.
// Reading 3 bytes gives "456" and drops "789", as for a whole frame.
TEST_F(StreamTest, ReadTakesTheDataLeftByGetmsg) {
  peer->send_msg(0, bytes("c"), bytes("0123456789"));
  peer->send_msg(0, bytes("cc"), bytes("xy"));
  char cb[4], db[4];
  strbuf ctl{4, 0, cb}, data{4, 0, db};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, &data, &flags), MOREDATA);
  EXPECT_EQ(read_frame(fd, 3), "456");  // the rest of that message is gone
  // Only the control part of the next one taken: its rest has no control part.
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), MOREDATA);
  EXPECT_EQ(read_frame(fd, 16), "xy");
}

TEST_F(StreamTest, ReadWaitsForAFrame) {
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer->send_msg(0, std::nullopt, bytes("late"));
  });
  EXPECT_EQ(read_frame(fd, 16), "late");
  // The thread uses peer, so it has to end before the fixture goes away.
  later.join();
}

TEST_F(StreamTest, WriteSendsOneFrame) {
  // Size 0 still has to send a record, with w3 0 for an empty data part rather than -1 for none;
  // MAX_PART is the largest frame allowed.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
                              static_cast<std::size_t>(streams::MAX_PART)}) {
    std::vector<char> frame(n);
    // Neighbouring bytes differ (1, 32, 63 and so on), so shifted or missing bytes show in the
    // payload comparison.
    for (std::size_t i = 0; i < n; ++i) frame[i] = static_cast<char>(i * 31 + 1);
    ASSERT_EQ(streams::write(fd, frame.data(), n), static_cast<ssize_t>(n)) << n;
    auto rec = recv_record(*peer);
    ASSERT_TRUE(rec) << n;
    EXPECT_EQ(rec->h.type, streams::wire::MSG);
    EXPECT_EQ(rec->h.w1, 0);
    EXPECT_EQ(rec->h.w2, -1);
    EXPECT_EQ(rec->h.w3, static_cast<std::int32_t>(n));
    EXPECT_EQ(rec->h.w4, 0);
    EXPECT_EQ(rec->payload, Bytes(frame.begin(), frame.end())) << n;
  }
}

// One byte too many refuses the frame as a whole; it is neither shortened nor split. The "M"
// written next must therefore be the first record the driver receives.
TEST_F(StreamTest, WriteAboveTheLimitSendsNothing) {
  std::vector<char> big(streams::MAX_PART + 1, 'b');
  errno = 0;
  EXPECT_EQ(streams::write(fd, big.data(), big.size()), -1);
  EXPECT_EQ(errno, ERANGE);
  ASSERT_EQ(streams::write(fd, "M", 1), 1);
  auto rec = recv_record(*peer);
  ASSERT_TRUE(rec);
  EXPECT_EQ(text(rec->payload), "M");
}

}  // namespace
}  // namespace streamtest
