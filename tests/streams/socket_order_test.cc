// What still sits on the socket against what the layer already holds: the
// layer answers from its queues and takes from the socket only when a call
// needs it, yet a high-priority message the driver has sent still goes
// before ordinary ones the layer holds, however many came before it.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;

// More frames than the layer takes off the socket in one receive.
constexpr int kManyFrames = 40;

// A getmsg of the control part alone: its text, with "!" for RS_HIPRI.
std::string get_ctl(int fd) {
  char cb[32];
  strbuf ctl{sizeof cb, 0, cb};
  int flags = 0;
  if (streams::getmsg(fd, &ctl, nullptr, &flags) < 0) return "error " + std::to_string(errno);
  return (flags == RS_HIPRI ? "!" : "") + text(ctl);
}

TEST_F(StreamTest, ReadMeetsAHighPriorityMessageThatCameBehindHeldFrames) {
  peer->send_msg(0, std::nullopt, bytes("o1"));
  peer->send_msg(0, std::nullopt, bytes("o2"));
  ASSERT_EQ(read_text(fd), "o1");  // o2 is now held by the layer
  peer->send_msg(1, bytes("hi"));   // and this one is still on the socket
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EBADMSG));
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EBADMSG));  // it stays
  EXPECT_EQ(get_ctl(fd), "!hi");
  EXPECT_EQ(read_text(fd), "o2");
}

TEST_F(StreamTest, HighPriorityBehindMoreFramesThanOneReceiveTakes) {
  for (int i = 0; i < kManyFrames; ++i) peer->send_msg(0, std::nullopt, bytes("f" + std::to_string(i)));
  peer->send_msg(1, bytes("hi"));
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EBADMSG));
  EXPECT_EQ(get_ctl(fd), "!hi");
  for (int i = 0; i < kManyFrames; ++i) ASSERT_EQ(read_text(fd), "f" + std::to_string(i));
}

TEST_F(StreamTest, GetmsgWithHighPriorityFlagFindsOneStillOnTheSocket) {
  peer->send_msg(0, bytes("p1"));
  peer->send_msg(0, bytes("p2"));
  ASSERT_EQ(get_ctl(fd), "p1");
  peer->send_msg(1, bytes("hi"));
  char cb[8];
  strbuf ctl{sizeof cb, 0, cb};
  int flags = RS_HIPRI;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(flags, RS_HIPRI);
  EXPECT_EQ(text(ctl), "hi");
  EXPECT_EQ(get_ctl(fd), "p2");
}

TEST_F(StreamTest, PollLooksAtTheSocketForWhatTheQueuesCannotAnswer) {
  peer->send_msg(0, std::nullopt, bytes("o1"));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(streams::poll(&p, 1, 5000), 1);  // o1 is taken off the socket
  peer->send_msg(1, bytes("hi"));
  p = {fd, POLLIN, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLIN);  // answered by the queue alone
  p = {fd, POLLIN | POLLPRI, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLIN | POLLPRI);
}

TEST_F(StreamTest, RestOfAFrameGoesBeforeAHighPriorityMessageOnTheSocket) {
  peer->send_msg(0, std::nullopt, bytes("abcdef"));
  char db[2];
  strbuf data{sizeof db, 0, db};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, nullptr, &data, &flags), MOREDATA);
  EXPECT_EQ(text(data), "ab");
  peer->send_msg(1, bytes("hi"));
  peer->send_msg(0, std::nullopt, bytes("next"));
  EXPECT_EQ(read_text(fd), "cdef");  // the rest is first in line: nothing overtakes it
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EBADMSG));
  EXPECT_EQ(get_ctl(fd), "!hi");
  EXPECT_EQ(read_text(fd), "next");
}

TEST_F(StreamTest, RestOfAControlPartStaysFirstForReadAndGetmsg) {
  peer->send_msg(0, bytes("control"), bytes("data"));
  char cb[3];
  strbuf ctl{sizeof cb, 0, cb};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), MORECTL | MOREDATA);
  peer->send_msg(1, bytes("hi"));
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EBADMSG));  // the rest still has control bytes
  char cb2[16], db[16];
  strbuf c2{sizeof cb2, 0, cb2}, d2{sizeof db, 0, db};
  flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &c2, &d2, &flags), 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(text(c2), "trol");
  EXPECT_EQ(text(d2), "data");
  EXPECT_EQ(get_ctl(fd), "!hi");
}

TEST_F(StreamTest, NonBlockingReadLooksAtTheSocketOnce) {
  open_stream(O_RDWR | O_NONBLOCK);
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EAGAIN));
  peer->send_msg(0, std::nullopt, bytes("late"));
  EXPECT_EQ(read_text(fd), "late");  // no poll needed first: the read looks
  EXPECT_EQ(read_text(fd), "error " + std::to_string(EAGAIN));
}

// One thread waits in a read (in the socket's receive) while another makes
// a request on the same stream: whichever receives, the answer reaches the
// request and the frame the read, both in either order of arrival.
TEST_F(StreamTest, ARequestAndAWaitingReadShareTheSocket) {
  for (const bool frame_first : {true, false}) {
    open_stream(O_RDWR);
    std::string got;
    std::thread reader([&] { got = read_text(fd); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it block first
    std::thread driver([&] {
      const auto req = recv_record(*peer);
      if (!req) return;
      if (frame_first) peer->send_msg(0, std::nullopt, bytes("frame"));
      peer->send_iocack(req->h.w1, 5);
      if (!frame_first) peer->send_msg(0, std::nullopt, bytes("frame"));
    });
    streams::strioctl io{0x7a01, -1, 0, nullptr};
    EXPECT_EQ(streams::ioctl(fd, I_STR, &io), 5) << frame_first;
    driver.join();
    reader.join();
    EXPECT_EQ(got, "frame") << frame_first;
  }
}

}  // namespace
}  // namespace streamtest
