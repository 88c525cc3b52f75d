// The fatal-error reporters, the failed request's report, the time-out
// handler and the bounded wait's own error text.
#include "portaccess/report.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "portaccess/dlpi.h"
#include "tests/support/temp_dir.h"

namespace {

namespace pa = portaccess;

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run, and it
// matches the anchored pattern against the child's stderr.
TEST(Report, ErrWritesTheFormattedLineAndExitsOne) {
  EXPECT_EXIT(pa::err("zeb_x: %s %d of 0x%x", "port", 3, 255u), ::testing::ExitedWithCode(1),
              "^zeb_x: port 3 of 0xff\n$");
}

TEST(Report, SyserrPrintsTheSystemErrorText) {
  // errno is set inside the statement, right before the call, because the reporter's text depends
  // on it and a call in between could change it.
  EXPECT_EXIT(
      {
        errno = ENODATA;
        pa::syserr("S_IOCGETTRACE");
      },
      ::testing::ExitedWithCode(1), "^S_IOCGETTRACE: No data available\n$");
}

TEST(Report, FailedRequestGivesTheSystemErrorLineThenTheToolsLineAndExitsOne) {
  EXPECT_EXIT(
      {
        errno = EINVAL;
        pa::request_failed("S_IOCGETMODE", "zeb_x: can't get sync mode info for %s%d", "kav", 3);
      },
      ::testing::ExitedWithCode(1),
      "^S_IOCGETMODE: Invalid argument\nzeb_x: can't get sync mode info for kav3\n$");
}

TEST(Report, RequestFailureWritesTheSameLinesAndReturns) {
  // The exit status 0 shows that the report came back to its caller.
  EXPECT_EXIT(
      {
        errno = ENXIO;
        pa::request_failure("S_IOCCLRSTATS", "zeb_x: can't clear stats for /dev/kav%d", 7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^S_IOCCLRSTATS: No such device or address\nzeb_x: can't clear stats for /dev/kav7\n$");
}

TEST(Report, SigalrmLineAndStatus) {
  EXPECT_EXIT(pa::sigalrm(SIGALRM), ::testing::ExitedWithCode(1), "^sigalrm:  TIMEOUT\n$");
}

TEST(Report, SigalrmAsTheAlarmHandler) {
  // The handler goes in before the alarm is set, as SIGALRM without one would kill the child
  // instead of letting it exit with 1. pause returns once a handler has, so the loop would hang
  // the test if sigalrm came back.
  EXPECT_EXIT(
      {
        ::signal(SIGALRM, pa::sigalrm);
        ::alarm(1);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(1), "^sigalrm:  TIMEOUT\n$");
}

/// A descriptor that opens but is no stream, so getmsg fails with ENOSTR.
class FailedReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir / "plain") << "x";
    fd = open((dir / "plain").c_str(), O_RDWR);
    // A failed assertion here skips the test body, so no test runs on a bad descriptor.
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { close(fd); }
  testsupport::TempDir dir;
  int fd = -1;
};

TEST_F(FailedReceive, NamesTheCaller) {
  alignas(4) char buf[pa::MAXDLBUF];
  strbuf ctl{pa::MAXDLBUF, 0, buf};
  int flags = 0;
  EXPECT_EXIT(pa::strgetmsg(fd, &ctl, nullptr, &flags, "dlbindack"), ::testing::ExitedWithCode(1),
              "^dlbindack:  getmsg: Device not a stream\n$");
}

TEST_F(FailedReceive, LongCallerIsCutToTheEightyCharacterText) {
  alignas(4) char buf[pa::MAXDLBUF];
  strbuf ctl{pa::MAXDLBUF, 0, buf};
  int flags = 0;
  const std::string caller(100, 'c');
  // The text holds 79 characters and its terminator, so 100 characters of caller fill it and the
  // "getmsg" that normally follows the name is lost. The system error text is still printed whole,
  // because it is added after the cut.
  const std::string expected = "^" + std::string(79, 'c') + ": Device not a stream\n$";
  EXPECT_EXIT(pa::strgetmsg(fd, &ctl, nullptr, &flags, caller.c_str()),
              ::testing::ExitedWithCode(1), expected);
}

}  // namespace
