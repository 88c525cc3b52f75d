// The standard names in front of the system's: a stream opened, used and
// closed through open, putmsg, getmsg, ioctl, poll, read, write and close as
// a program calls them; every other descriptor and path left to the system.
#include <asm/ioctls.h>  // FIONREAD, without a second ioctl declaration
#include <fcntl.h>
#include <poll.h>
#include <stropts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

TEST(StandardCalls, AStreamThroughTheStandardNames) {
  testsupport::TempDir dir;
  Listener node(dir / "kav");
  const int fd = open(node.path().c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  auto drv = node.accept();
  EXPECT_EQ(isastream(fd), 1);

  char req[4] = {0, 0, 0, 0};
  const strbuf ctl{0, sizeof req, req};
  ASSERT_EQ(putmsg(fd, &ctl, nullptr, RS_HIPRI), 0) << std::strerror(errno);
  auto rec = recv_record(*drv);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->h.type, streams::wire::MSG);
  EXPECT_EQ(rec->h.w1, 1);
  EXPECT_EQ(rec->h.w2, 4);

  drv->send_msg(1, bytes("ack"));
  drv->send_msg(0, std::nullopt, bytes("frame"));
  pollfd p{fd, POLLIN | POLLPRI, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_TRUE(p.revents & POLLPRI);
  char buf[16];
  strbuf in{sizeof buf, 0, buf};
  int flags = 0;
  ASSERT_EQ(getmsg(fd, &in, nullptr, &flags), 0) << std::strerror(errno);
  EXPECT_EQ(text(in), "ack");
  EXPECT_EQ(flags, RS_HIPRI);
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_EQ(read(fd, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "frame");
  ASSERT_EQ(write(fd, "out", 3), 3);
  rec = recv_record(*drv);
  ASSERT_TRUE(rec);
  EXPECT_EQ(text(rec->payload), "out");

  std::thread answer([&drv] {
    if (auto r = recv_record(*drv)) drv->send_iocack(r->h.w1, 7, bytes("xy"));
  });
  char data[4] = {'a', 'b', 'c', 'd'};
  strioctl io{0x7a01, 5, sizeof data, data};
  EXPECT_EQ(ioctl(fd, I_STR, &io), 7) << std::strerror(errno);
  answer.join();
  EXPECT_EQ(io.ic_len, 2);
  EXPECT_EQ(std::string(data, 2), "xy");

  // A stream answers I_STR alone.
  errno = 0;
  EXPECT_EQ(ioctl(fd, FIONREAD, &io), -1);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(close(fd), 0);
  EXPECT_FALSE(streams::is_stream(fd));
  EXPECT_FALSE(recv_record(*drv, 2000));  // the driver sees its end close
}

TEST(StandardCalls, OtherDescriptorsAreTheSystems) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(isastream(pipe_fds[0]), 0);
  ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
  pollfd p{pipe_fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  int waiting = 0;
  ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &waiting), 0) << std::strerror(errno);
  EXPECT_EQ(waiting, 3);
  char buf[8];
  // Bytes, not frames: a pipe gives what is asked for.
  ASSERT_EQ(read(pipe_fds[0], buf, 2), 2);
  ASSERT_EQ(read(pipe_fds[0], buf, 2), 1);

  // The stream calls on it fail as on any descriptor that is no stream.
  strioctl io{0x7a01, 5, 0, nullptr};
  errno = 0;
  EXPECT_EQ(ioctl(pipe_fds[0], I_STR, &io), -1);
  EXPECT_EQ(errno, ENOSTR);
  char c = 0;
  const strbuf ctl{0, 1, &c};
  errno = 0;
  EXPECT_EQ(putmsg(pipe_fds[1], &ctl, nullptr, 0), -1);
  EXPECT_EQ(errno, ENOSTR);

  EXPECT_EQ(close(pipe_fds[0]), 0);
  EXPECT_EQ(close(pipe_fds[1]), 0);
  errno = 0;
  EXPECT_EQ(isastream(pipe_fds[0]), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(close(pipe_fds[0]), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(StandardCalls, OpenCreatesFilesWithTheModeGiven) {
  testsupport::TempDir dir;
  const std::string path = dir / "made";
  const mode_t old_mask = umask(0);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  umask(old_mask);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(isastream(fd), 0);
  struct stat st {};
  EXPECT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(close(fd), 0);
  errno = 0;
  const int again = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
  EXPECT_EQ(again, -1);
  EXPECT_EQ(errno, EEXIST);
  if (again >= 0) close(again);
}

// The device directory stands in for /dev only for the names it has: any
// other /dev name, and any path outside /dev, is the system's own.
TEST(StandardCalls, DevNamesTheDeviceDirectoryLacksAreTheSystems) {
  testsupport::TempDir dir;
  Listener node(dir / "kav");
  // KAV_DEVDIR for this test alone.
  struct DevDir {
    explicit DevDir(const std::string& d) : had(std::getenv("KAV_DEVDIR") != nullptr) {
      if (had) saved = std::getenv("KAV_DEVDIR");
      ::setenv("KAV_DEVDIR", d.c_str(), 1);
    }
    ~DevDir() {
      if (had)
        ::setenv("KAV_DEVDIR", saved.c_str(), 1);
      else
        ::unsetenv("KAV_DEVDIR");
    }
    bool had;
    std::string saved;
  } devdir(dir.path());

  const int stream = open("/dev/kav", O_RDWR);
  const int null = open("/dev/null", O_WRONLY);
  EXPECT_EQ(isastream(stream), 1);
  EXPECT_EQ(isastream(null), 0);
  EXPECT_NE(::access((dir / "null").c_str(), F_OK), 0) << "a file was made in the device directory";
  if (null >= 0) {
    EXPECT_EQ(write(null, "x", 1), 1);
    struct stat st {};
    EXPECT_EQ(fstat(null, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    close(null);
  }
  if (stream >= 0) close(stream);
}

}  // namespace
}  // namespace streamtest
