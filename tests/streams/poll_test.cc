// poll on streams: what counts as waiting, room to write, and waiting.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

struct ReadyCase {
  bool ordinary;  // an ordinary message waits
  bool high;      // a high-priority message waits
  short asked;
  short revents;
};

constexpr ReadyCase kReadyCases[] = {
    {false, false, POLLIN | POLLPRI, 0},
    {true, false, POLLIN, POLLIN},
    {true, false, POLLPRI, 0},
    {true, false, POLLIN | POLLPRI, POLLIN},
    {false, true, POLLIN, 0},
    {false, true, POLLPRI, POLLPRI},
    {false, true, POLLIN | POLLPRI, POLLPRI},
    {true, true, POLLIN, POLLIN},
    {true, true, POLLPRI, POLLPRI},
    {true, true, POLLIN | POLLPRI, POLLIN | POLLPRI},
    {true, true, POLLIN | POLLPRI | POLLOUT, POLLIN | POLLPRI | POLLOUT},
    {false, false, POLLOUT, POLLOUT},
    {false, false, 0, 0},
};

TEST_F(StreamTest, ReadinessFollowsWhatWaits) {
  for (const ReadyCase& c : kReadyCases) {
    open_stream(O_RDWR);
    if (c.ordinary) peer->send_msg(0, std::nullopt, bytes("frame"));
    if (c.high) peer->send_msg(1, bytes("urgent"));
    pollfd p{fd, c.asked, 0};
    const int r = streams::poll(&p, 1, 0);
    EXPECT_EQ(r, c.revents ? 1 : 0) << "ordinary " << c.ordinary << " high " << c.high << " asked " << c.asked;
    EXPECT_EQ(p.revents, c.revents) << "ordinary " << c.ordinary << " high " << c.high << " asked " << c.asked;
  }
}

TEST_F(StreamTest, RestOfAMessageCountsByItsPriority) {
  peer->send_msg(1, bytes("urgent!"));
  char b[2];
  streams::strbuf ctl{2, 0, b};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), MORECTL);
  pollfd p{fd, POLLIN | POLLPRI, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLPRI);
}

TEST_F(StreamTest, PollWaitsForAMessage) {
  std::thread later([this] {
    std::this_thread::sleep_for(300ms);
    peer->send_msg(0, std::nullopt, bytes("late"));
  });
  pollfd p{fd, POLLIN, 0};
  const auto t0 = Clock::now();
  EXPECT_EQ(streams::poll(&p, 1, 10000), 1);
  EXPECT_EQ(p.revents, POLLIN);
  EXPECT_GE(ms_since(t0), 250);
  EXPECT_LT(ms_since(t0), 9000);
  later.join();
}

TEST_F(StreamTest, PollTimesOut) {
  pollfd p{fd, POLLIN | POLLPRI, 0};
  const auto t0 = Clock::now();
  EXPECT_EQ(streams::poll(&p, 1, 300), 0);
  EXPECT_EQ(p.revents, 0);
  EXPECT_GE(ms_since(t0), 290);
}

TEST_F(StreamTest, PollKeepsWaitingPastWhatWasNotAskedFor) {
  // A high-priority message and a stray answer arrive while only POLLIN is
  // asked: poll goes on waiting to the end of its time.
  std::thread later([this] {
    std::this_thread::sleep_for(100ms);
    peer->send_msg(1, bytes("urgent"));
    peer->send_iocack(77, 0);
  });
  pollfd p{fd, POLLIN, 0};
  const auto t0 = Clock::now();
  EXPECT_EQ(streams::poll(&p, 1, 600), 0);
  EXPECT_EQ(p.revents, 0);
  EXPECT_GE(ms_since(t0), 590);
  later.join();
  p.events = POLLPRI;
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLPRI);
}

TEST_F(StreamTest, PollOutDropsWhenTheDriverStopsReading) {
  open_stream(O_RDWR | O_NONBLOCK);
  const std::vector<char> frame(512, 'f');
  pollfd p{fd, POLLOUT, 0};
  int written = 0;
  while (streams::poll(&p, 1, 0) == 1) {
    ASSERT_EQ(p.revents, POLLOUT);
    ASSERT_EQ(streams::write(fd, frame.data(), frame.size()), 512) << "after " << written << ": " << std::strerror(errno);
    ASSERT_LT(++written, 100000) << "POLLOUT never dropped";
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(p.revents, 0);
  // Past that the socket fills up, and a write on this non-blocking stream
  // says it would block.
  while (streams::write(fd, frame.data(), frame.size()) == 512) ASSERT_LT(++written, 100000);
  EXPECT_EQ(errno, EAGAIN);
  // The driver takes everything: room again, and every frame came through.
  for (int i = 0; i < written; ++i) {
    auto rec = recv_record(*peer);
    ASSERT_TRUE(rec) << i;
    ASSERT_EQ(rec->payload.size(), 512u);
  }
  EXPECT_EQ(streams::poll(&p, 1, 5000), 1);
  EXPECT_EQ(p.revents, POLLOUT);
}

TEST_F(StreamTest, BlockingWriteWaitsForRoom) {
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::vector<char> frame(512, 'f');
    while (!stop) {
      ASSERT_EQ(streams::write(fd, frame.data(), frame.size()), 512);
      ++written;
    }
  });
  // The driver reads nothing: the writer comes to a halt inside write.
  int before = -1;
  for (int tries = 0; tries < 100 && before != written; ++tries) {
    before = written;
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(before, written) << "write never waited";
  // Taking frames off makes room: the writer goes on.
  stop = true;
  int taken = 0;
  for (; taken < before; ++taken) ASSERT_TRUE(recv_record(*peer)) << taken;
  while (recv_record(*peer, 500)) ++taken;
  writer.join();
  EXPECT_GT(written, before);
  EXPECT_EQ(taken, written);
}

TEST_F(StreamTest, OtherDescriptorsArePolledAsTheyAre) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pollfd set[3] = {{fd, POLLIN, 0}, {pipe_fds[0], POLLIN, 0}, {-1, POLLIN, 0}};
  EXPECT_EQ(streams::poll(set, 3, 0), 0);
  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  EXPECT_EQ(streams::poll(set, 3, 0), 1);
  EXPECT_EQ(set[0].revents, 0);
  EXPECT_EQ(set[1].revents, POLLIN);
  EXPECT_EQ(set[2].revents, 0);
  // A pipe waking the wait ends it too.
  char c;
  ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
  std::thread later([&] {
    std::this_thread::sleep_for(200ms);
    (void)!::write(pipe_fds[1], "y", 1);
  });
  EXPECT_EQ(streams::poll(set, 3, 10000), 1);
  EXPECT_EQ(set[1].revents, POLLIN);
  later.join();
  peer->send_msg(0, std::nullopt, bytes("frame"));
  EXPECT_EQ(streams::poll(set, 3, 5000), 2);
  EXPECT_EQ(set[0].revents, POLLIN);
  EXPECT_EQ(set[1].revents, POLLIN);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A second stream on the same node, with its driver's end; closed with it.
struct SecondStream {
  explicit SecondStream(Listener& node) : fd(streams::open(node.path().c_str(), O_RDWR)), peer(node.accept()) {}
  ~SecondStream() {
    if (fd >= 0) streams::close(fd);
  }
  SecondStream(const SecondStream&) = delete;
  SecondStream& operator=(const SecondStream&) = delete;
  int fd;
  std::unique_ptr<FixtureConn> peer;
};

TEST_F(StreamTest, ALookAtSeveralStreamsAnswersEachApart) {
  SecondStream other(*node);
  ASSERT_GE(other.fd, 0);
  other.peer->send_msg(0, std::nullopt, bytes("frame"));
  // Revents left from before are the caller's garbage, never the answer.
  pollfd set[3] = {{fd, POLLIN, POLLERR}, {-1, POLLIN, POLLERR}, {other.fd, POLLIN | POLLPRI, POLLERR}};
  EXPECT_EQ(streams::poll(set, 3, 0), 1);
  EXPECT_EQ(set[0].revents, 0);
  EXPECT_EQ(set[1].revents, 0);
  EXPECT_EQ(set[2].revents, POLLIN);
  // Answered from what the second stream holds now, with a time limit.
  set[1].revents = POLLERR;
  set[2].events = POLLIN;
  EXPECT_EQ(streams::poll(&set[1], 2, 5000), 1);
  EXPECT_EQ(set[1].revents, 0);
  EXPECT_EQ(set[2].revents, POLLIN);
}

TEST_F(StreamTest, AHungStreamAskedForRoomGetsPollhupAloneBesideAnother) {
  SecondStream other(*node);
  ASSERT_GE(other.fd, 0);
  peer->send_hangup();
  other.peer->send_msg(1, bytes("urgent"));
  pollfd set[2] = {{fd, POLLIN | POLLOUT, 0}, {other.fd, POLLPRI, 0}};
  // The first poll may meet the hang-up on the socket, the second has it
  // from the stream's state: both answer the same.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(streams::poll(set, 2, 0), 2) << round;
    EXPECT_EQ(set[0].revents, POLLHUP) << round;
    EXPECT_EQ(set[1].revents, POLLPRI) << round;
  }
}

TEST_F(StreamTest, LargeSetsMixStreamsAndOtherDescriptors) {
  // More descriptors than a poll keeps on its own stack.
  SecondStream other(*node);
  ASSERT_GE(other.fd, 0);
  int pipes[3][2];
  for (auto& p : pipes) ASSERT_EQ(::pipe(p), 0);
  std::vector<pollfd> set = {{pipes[0][0], POLLIN, 0}, {fd, POLLIN, 0},          {-1, POLLIN, POLLERR},
                             {pipes[1][0], POLLIN, 0}, {other.fd, POLLIN, 0},    {pipes[2][0], POLLIN, 0},
                             {fd, POLLIN | POLLOUT, 0}};
  EXPECT_EQ(streams::poll(set.data(), set.size(), 0), 1);
  EXPECT_EQ(set[6].revents, POLLOUT);
  ASSERT_EQ(::write(pipes[1][1], "x", 1), 1);
  other.peer->send_msg(0, std::nullopt, bytes("frame"));
  // Waits until both have come, whatever order the system sees them in.
  int ready = 0;
  for (int tries = 0; tries < 50 && ready < 3; ++tries) ready = streams::poll(set.data(), set.size(), 5000);
  EXPECT_EQ(ready, 3);
  const short expected[] = {0, 0, 0, POLLIN, POLLIN, 0, POLLOUT};
  for (std::size_t i = 0; i < set.size(); ++i) EXPECT_EQ(set[i].revents, expected[i]) << i;
  char c;
  EXPECT_EQ(streams::read(other.fd, &c, 1), 1);
  for (auto& p : pipes) {
    ::close(p[0]);
    ::close(p[1]);
  }
}

}  // namespace
}  // namespace streamtest
