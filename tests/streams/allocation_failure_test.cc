// Where the stream layer finds no memory: open and poll (on a set larger
// than it keeps on its stack) fail with ENOMEM,
// and a record the stream cannot keep hangs it up, with the reason on
// standard error, since nothing after that record could be delivered in
// order.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tests/streams/failing_malloc.h"
#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;
using streams::strioctl;

constexpr char kHungUp[] = "stream: out of memory for what the driver sent; the stream is hung up\n";

// One frame through, so that the thread's receive area and the stream's
// queue exist and the next record needs memory for its bytes alone.
void warm_up(int fd, FixtureConn& peer) {
  peer.send_msg(0, std::nullopt, bytes("a"));
  char c = 0;
  ASSERT_EQ(streams::read(fd, &c, 1), 1) << std::strerror(errno);
}

TEST(AllocationFailure, OpenFailsWithEnomemAndLetsTheSocketGo) {
  testsupport::TempDir dir;
  Listener node(dir / "kav");
  refuse_allocations(1);  // the stream's own state
  const int fd = streams::open(node.path().c_str(), O_RDWR);
  const int e = errno;
  EXPECT_EQ(refusals_left(), 0);
  refuse_allocations(0);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(e, ENOMEM);
  // The driver saw the connection come and go.
  auto peer = node.accept();
  EXPECT_FALSE(recv_record(*peer, 5000));
  // And memory back, the node opens as ever.
  const int again = streams::open(node.path().c_str(), O_RDWR);
  ASSERT_GE(again, 0) << std::strerror(errno);
  EXPECT_TRUE(streams::is_stream(again));
  streams::close(again);
}

TEST_F(StreamTest, AFrameWithoutMemoryHangsTheStreamUp) {
  warm_up(fd, *peer);
  peer->send_msg(0, std::nullopt, Bytes(1000, 'x'));
  testing::internal::CaptureStderr();
  refuse_allocations(1);  // the frame's bytes
  char buf[2000];
  const ssize_t n = streams::read(fd, buf, sizeof buf);
  refuse_allocations(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kHungUp);
  EXPECT_EQ(n, 0);  // as after a hang-up
  EXPECT_EQ(streams::write(fd, "y", 1), -1);
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(StreamTest, AFrameWithoutRoomInTheQueueHangsTheStreamUp) {
  warm_up(fd, *peer);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(streams::poll(&p, 1, 0), 0);  // the thread's poll bookkeeping made
  // Nine empty frames, taken in one batch: the ninth finds the queue's
  // eight slots full and its growth refused (empty frames need no bytes).
  for (int i = 0; i < 9; ++i) peer->send_msg(0, std::nullopt, Bytes{});
  testing::internal::CaptureStderr();
  refuse_allocations(1);
  const int ready = streams::poll(&p, 1, 5000);
  refuse_allocations(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kHungUp);
  ASSERT_EQ(ready, 1);
  EXPECT_EQ(p.revents, POLLIN | POLLHUP);
  // The eight kept are delivered, then the hang-up.
  for (int i = 0; i < 8; ++i) {
    strbuf ctl{8, -2, nullptr};
    char data_buf[8];
    strbuf data{8, -2, data_buf};
    int flags = 0;
    ASSERT_EQ(streams::getmsg(fd, &ctl, &data, &flags), 0) << i;
    EXPECT_EQ(ctl.len, -1) << i;
    EXPECT_EQ(data.len, 0) << i;
  }
  strbuf ctl{8, -2, nullptr};
  char data_buf[8];
  strbuf data{8, -2, data_buf};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, &data, &flags), 0);
  EXPECT_EQ(ctl.len, 0);  // a hang-up's empty message
  EXPECT_EQ(data.len, 0);
}

TEST_F(StreamTest, AnAnswerWithoutMemoryFailsTheRequestWithEnxio) {
  warm_up(fd, *peer);
  // The answer waits on the socket before the request goes; it is read
  // after, and its bytes find no memory.
  peer->send_iocack(1, 0, Bytes(64, 'r'));
  char data[64] = {};
  strioctl io{0x7a01, 5, sizeof data, data};
  testing::internal::CaptureStderr();
  refuse_allocations(1);
  const int r = streams::ioctl(fd, I_STR, &io);
  const int e = errno;
  refuse_allocations(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kHungUp);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(e, ENXIO);
}

TEST_F(StreamTest, PollWithoutMemoryFailsWithEnomemAndWorksAfter) {
  peer->send_msg(0, std::nullopt, bytes("a"));
  // A set larger than a poll keeps on its stack needs the thread's
  // bookkeeping, made at its first such poll: a new thread's, refused.
  int first = 0, first_error = 0, second = 0;
  short revents = 0;
  std::thread t([&] {
    pollfd set[5] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}, {fd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    refuse_allocations(1);
    first = streams::poll(set, 5, 0);
    first_error = errno;
    refuse_allocations(0);
    second = streams::poll(set, 5, 5000);
    revents = set[2].revents;
  });
  t.join();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(first_error, ENOMEM);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(revents, POLLIN);
}

TEST_F(StreamTest, PollOnAFewDescriptorsNeedsNoMemory) {
  peer->send_msg(0, std::nullopt, bytes("a"));
  peer->send_msg(0, std::nullopt, bytes("b"));
  int first = 0, second = 0, unused = 0;
  short revents = 0;
  std::thread t([&] {
    // A thread that has read (its receive area made) but never polled.
    char c = 0;
    first = static_cast<int>(streams::read(fd, &c, 1));
    pollfd set[4] = {{fd, POLLIN, 0}, {-1, POLLIN, 0}, {fd, POLLPRI, 0}, {-1, POLLIN, 0}};
    refuse_allocations(1);
    second = streams::poll(set, 4, 0);
    unused = refusals_left();
    refuse_allocations(0);
    revents = set[0].revents;
  });
  t.join();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(unused, 1);  // nothing asked for memory
  EXPECT_EQ(revents, POLLIN);
}

}  // namespace
}  // namespace streamtest
