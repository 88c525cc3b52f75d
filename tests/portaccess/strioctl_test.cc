// strioctl against a scripted driver, in-process: the request as the driver
// sees it, the byte count it returns, and a refusal.
#include "portaccess/control.h"

#include <fcntl.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "portaccess/scc_mode.h"
#include "streams/stream.h"
#include "tests/portaccess/probe.h"

namespace {

namespace pa = portaccess;
using testsupport::Bytes;
using testsupport::DriverFixture;
using testsupport::IoctlAnswer;
using testsupport::ScriptedPort;
using testsupport::TempDir;

class Strioctl : public ::testing::Test {
 protected:
  // The handler and KAV_DEVDIR are in place before the open, since the variable sends /dev/kav to
  // the node in the temporary directory. A failed assertion here skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    fx.set_handler(port.handler());
    ::setenv("KAV_DEVDIR", dir.path().c_str(), 1);
    fd = open("/dev/kav", O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
  }
  void TearDown() override {
    // The descriptor is still -1 when the open failed, and then there is nothing to close.
    if (fd >= 0) close(fd);
    ::unsetenv("KAV_DEVDIR");
  }
  // Must stay declared ahead of fx, whose initializer uses its path; members are destroyed in
  // reverse, so the directory also outlives the driver.
  TempDir dir;
  DriverFixture fx{dir.path()};
  ScriptedPort port;
  int fd = -1;
};

TEST_F(Strioctl, ReturnsTheBytesTheDriverReturned) {
  const pa::scc_mode answer{2, 3, 1, 0x25, 64000, 0};
  // The answer's fields are, in order: accepted or refused, the driver's return value, its errno,
  // and the bytes sent back.
  port.ioctl[pa::S_IOCGETMODE] = IoctlAnswer{true, 0, 0, testsupport::bytes_of(answer)};
  pa::scc_mode sm{};
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCGETMODE, -1, sizeof sm, &sm), 12);
  EXPECT_EQ(std::memcmp(&sm, &answer, sizeof sm), 0);

  const auto log = patest::wait_log(fx, 1);
  ASSERT_EQ(log.size(), 1u);
  const auto& h = log[0].rec.h;
  EXPECT_EQ(h.type, streams::wire::IOCTL);
  EXPECT_EQ(h.w2, pa::S_IOCGETMODE);
  // w3 carries the timeout and w4 the data length. The payload is the caller's zeroed structure,
  // so even a request that fetches something sends its buffer.
  EXPECT_EQ(h.w3, -1);
  EXPECT_EQ(h.w4, 12);
  EXPECT_EQ(log[0].rec.payload, Bytes(12, 0));
}

TEST_F(Strioctl, ResultIsTheLengthNotTheDriversReturnValue) {
  // The return value 7 is there to differ from the length 4, which is what must come back. The
  // bytes 0x40, 0x06 read as a little-endian int give 0x0640, or 1600.
  port.ioctl[pa::S_IOCGETMTU] = IoctlAnswer{true, 7, 0, Bytes{0x40, 0x06, 0, 0}};
  int mtu = 0;
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCGETMTU, -1, sizeof mtu, &mtu), 4);
  EXPECT_EQ(mtu, 1600);
}

TEST_F(Strioctl, ShorterAnswerGivesItsLength) {
  port.ioctl[pa::S_IOCGETSTATS] = IoctlAnswer{true, 0, 0, Bytes(12, 0x11)};
  unsigned char stats[80] = {};
  // With room for 80 bytes and an answer of 12, index 11 is the last byte written and index 12
  // keeps its zero.
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCGETSTATS, -1, sizeof stats, stats), 12);
  EXPECT_EQ(stats[11], 0x11);
  EXPECT_EQ(stats[12], 0);
}

TEST_F(Strioctl, SendsTheCallersDataAndTimeout) {
  port.ioctl[pa::S_IOCSETTRACE] = IoctlAnswer{true, 0, 0, {}};
  int verbose = 1;
  // Four bytes go out and none come back, so the result is 0: it counts the answer, not the
  // request.
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCSETTRACE, 30, sizeof verbose, &verbose), 0);
  const auto log = patest::wait_log(fx, 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rec.h.w3, 30);
  EXPECT_EQ(log[0].rec.payload, testsupport::words({1}));
}

TEST_F(Strioctl, RefusalGivesMinusOneWithTheDriversErrno) {
  port.ioctl[pa::S_IOCGETTRACE] = IoctlAnswer{false, 0, ENODATA, {}};
  unsigned char rec[24];
  // Cleared first, so that ENODATA below can come from this call alone.
  errno = 0;
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCGETTRACE, -1, sizeof rec, rec), -1);
  EXPECT_EQ(errno, ENODATA);
}

TEST_F(Strioctl, RefusedModeStillCarriesTheReasonBits) {
  pa::scc_mode refused{0, 0, 0, 0x01, 9600, 0x08};
  port.ioctl[pa::S_IOCSETMODE] = IoctlAnswer{false, 0, EINVAL, testsupport::bytes_of(refused)};
  pa::scc_mode sm{0, 0, 0, 0x01, 9600, 0};
  EXPECT_EQ(pa::strioctl(fd, pa::S_IOCSETMODE, -1, sizeof sm, &sm), -1);
  EXPECT_EQ(errno, EINVAL);
  // The field went out as 0, so 0x08 shows that the answer's data is copied back even when the
  // request is refused.
  EXPECT_EQ(sm.sm_retval, 0x08);
}

}  // namespace
