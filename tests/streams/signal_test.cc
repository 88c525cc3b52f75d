// Blocking calls and signals: an alarm whose handler ends the process ends
// it in the middle of a wait; one whose handler returns does not end the
// wait.
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using namespace std::chrono_literals;

// Each waiting call, on a stream where nothing ever comes.
struct Wait {
  const char* name;
  std::function<void(int fd)> call;
};

const Wait kWaits[] = {
    {"getmsg", [](int fd) {
       char b[8];
       streams::strbuf ctl{8, 0, b};
       int flags = 0;
       streams::getmsg(fd, &ctl, nullptr, &flags);
     }},
    {"read", [](int fd) {
       char b[8];
       streams::read(fd, b, sizeof b);
     }},
    {"ioctl", [](int fd) {
       streams::strioctl io{0x7a01, -1, 0, nullptr};
       streams::ioctl(fd, I_STR, &io);
     }},
    {"poll", [](int fd) {
       pollfd p{fd, POLLIN, 0};
       streams::poll(&p, 1, -1);
     }},
};

extern "C" void end_with_status_3(int) { _exit(3); }

TEST_F(StreamTest, AlarmHandlerEndsAWaitingProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Wait& w : kWaits) {
    EXPECT_EXIT(
        {
          signal(SIGALRM, end_with_status_3);
          alarm(1);
          w.call(fd);
          std::exit(0);
        },
        ::testing::ExitedWithCode(3), "")
        << w.name;
  }
}

volatile sig_atomic_t g_ticks = 0;
extern "C" void count_tick(int) { g_ticks = g_ticks + 1; }

TEST_F(StreamTest, ReturningHandlerDoesNotEndTheWait) {
  struct sigaction sa {};
  sa.sa_handler = count_tick;  // no SA_RESTART: the system call sees EINTR
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval every_50ms{{0, 50000}, {0, 50000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_50ms, nullptr), 0);
  std::thread later([this] {
    std::this_thread::sleep_for(400ms);
    peer->send_msg(0, std::nullopt, bytes("frame"));
  });
  pollfd p{fd, POLLIN, 0};
  const int polled = streams::poll(&p, 1, 10000);
  char b[8];
  const ssize_t got = streams::read(fd, b, sizeof b);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  later.join();
  EXPECT_GT(g_ticks, 2) << "the alarm never interrupted the wait";
  EXPECT_EQ(polled, 1);
  EXPECT_EQ(p.revents, POLLIN);
  EXPECT_EQ(got, 5);
}

// Each interruption resumes the wait for what is left of the time, not for
// all of it again: ticks more often than the limit would never let it end.
TEST_F(StreamTest, InterruptedPollStillEndsAtItsLimit) {
  struct sigaction sa {};
  sa.sa_handler = count_tick;
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  const int ticks_before = g_ticks;
  itimerval every_20ms{{0, 20000}, {0, 20000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_20ms, nullptr), 0);
  // The ticks go to the waiting thread alone.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigset_t mask_before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm_only, &mask_before), 0);
  std::promise<int> result;
  std::future<int> polled = result.get_future();
  std::thread waiter([this, &result, &alarm_only] {
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
    pollfd p{fd, POLLIN, 0};
    result.set_value(streams::poll(&p, 1, 200));
  });
  // Generous: a wait that starts over at every tick never ends.
  const bool ended = polled.wait_for(30s) == std::future_status::ready;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  if (!ended) peer->send_msg(0, std::nullopt, bytes("frame"));  // lets it end
  waiter.join();
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  ASSERT_TRUE(ended) << "poll waited its whole limit again after each signal";
  EXPECT_EQ(polled.get(), 0);
  EXPECT_GT(g_ticks - ticks_before, 2) << "the alarm never interrupted the wait";
}

}  // namespace
}  // namespace streamtest
