// The transmit queue's high-water mark when the driver is slow between
// looking at a stream and reading from it, as on a busy machine: a frame
// that lands in between waits in the socket like the ones after it.
//
// This program has its own recv, in front of the C library's for the
// simulator it runs: a look (MSG_PEEK) that finds nothing returns only
// after a pause, long enough for the writer's next frame to land.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace {

std::atomic<int> empty_look_pause_ms{0};

}  // namespace

extern "C" ssize_t recv(int fd, void* buf, size_t len, int flags) {
  const auto n = static_cast<ssize_t>(::syscall(SYS_recvfrom, fd, buf, len, flags, nullptr, nullptr));
  const int pause = empty_look_pause_ms.load();
  if (n < 0 && errno == EAGAIN && (flags & MSG_PEEK) != 0 && pause > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    errno = EAGAIN;
  }
  return n;
}

namespace kavdtest {
namespace {

struct QueueCase {
  std::size_t len;
  long queued;  ///< frames the transmit queue takes
};

class SlowLookTest : public ::testing::TestWithParam<QueueCase> {
 protected:
  void SetUp() override { empty_look_pause_ms = 50; }
  void TearDown() override { empty_look_pause_ms = 0; }
};

TEST_P(SlowLookTest, FrameLandingWhileTheDriverLooksWaitsInTheSocket) {
  const auto [len, queued] = GetParam();
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav0=plug"});
  SimInDir sim(o);
  RawStream c(sim.node("kav"));
  expect_pcproto(c.attach(0), ok_ack(DL_ATTACH_REQ));
  set_mode(c, line_mode(0, 0, 0, 64000));  // no transmit clock
  RawStream d(sim.node("kav0"));
  // A frame at a time, each one read before the next comes: the driver
  // finds the socket empty when the queue fills, and the next frame lands
  // while it looks.
  const Bytes frame(len, 0x5a);
  long sent = 0;
  while (sent < queued + 8) {
    if (send_frame(d, frame, false)) {
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // A full socket while the queue has room: the driver is late, and
    // makes room once it runs.
    pollfd p{d.fd(), POLLOUT, 0};
    if (sent >= queued || ::poll(&p, 1, 10000) <= 0) break;
  }
  ASSERT_GE(sent, queued);
  EXPECT_EQ(shown_txq_once(sim.dir(), 0, queued), queued);
  // The frames held back are all still to come: none was lost or taken.
  ASSERT_EQ(c.ioctl(pa::S_IOCZEBRESET, Bytes(12))->h.type, streams::wire::IOCACK);
  EXPECT_EQ(stats(c).oerror, static_cast<std::int32_t>(queued));
  set_mode(c, line_mode(2, 2, pa::CONN_LOOPBACK, 2048000));
  for (int i = 0; i < 400 && stats(c).opack < sent - queued; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stats(c).opack, static_cast<unsigned>(sent - queued));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlowLookTest,
                         ::testing::Values(QueueCase{100, 64},
                                           // 65536 / 1600 is 40.96: the 41st frame reaches the mark.
                                           QueueCase{1600, 41}));

}  // namespace
}  // namespace kavdtest
