// Opening nodes and files, and the calls on descriptors that are no streams.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;
using streams::strioctl;

TEST(Open, DevPathGoesToTheDeviceDirectory) {
  testsupport::TempDir dir;
  Listener node(dir / "kav0");
  setenv("KAV_DEVDIR", dir.path().c_str(), 1);
  const int fd = streams::open("/dev/kav0", O_RDWR);
  unsetenv("KAV_DEVDIR");
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(streams::is_stream(fd));
  auto peer = node.accept();  // it is this node that was connected
  char c = 'x';
  ASSERT_EQ(streams::write(fd, &c, 1), 1);
  auto rec = recv_record(*peer);
  ASSERT_TRUE(rec);
  EXPECT_EQ(text(rec->payload), "x");
  EXPECT_EQ(streams::close(fd), 0);
  EXPECT_FALSE(streams::is_stream(fd));
}

TEST(Open, OtherPathsStandAsGiven) {
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  Listener node(dir / "kav");
  setenv("KAV_DEVDIR", elsewhere.path().c_str(), 1);
  const int fd = streams::open(node.path().c_str(), O_RDWR);
  unsetenv("KAV_DEVDIR");
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_TRUE(streams::is_stream(fd));
  streams::close(fd);
}

enum class Setup { Missing, LeftOverSocket, MissingUnderDevdir };

struct FailCase {
  const char* name;
  Setup setup;
  int error;
};

constexpr FailCase kFailCases[] = {
    {"missing path", Setup::Missing, ENOENT},
    {"socket file nobody listens on", Setup::LeftOverSocket, ENXIO},
    {"missing node under KAV_DEVDIR", Setup::MissingUnderDevdir, ENOENT},
};

// A socket file whose listener has gone, as a driver that died leaves it.
void leave_socket_file(const std::string& path) {
  sockaddr_un a{};
  ASSERT_LT(path.size(), sizeof a.sun_path);
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int listening = bound == 0 ? ::listen(s, 1) : -1;
  ::close(s);
  ASSERT_EQ(bound, 0);
  ASSERT_EQ(listening, 0);
}

TEST(Open, FailuresCarryTheirErrors) {
  for (const FailCase& c : kFailCases) {
    testsupport::TempDir dir;
    std::string path = dir / "kav";
    if (c.setup == Setup::LeftOverSocket) leave_socket_file(path);
    if (c.setup == Setup::MissingUnderDevdir) {
      setenv("KAV_DEVDIR", dir.path().c_str(), 1);
      path = "/dev/kav";
    }
    errno = 0;
    EXPECT_EQ(streams::open(path.c_str(), O_RDWR), -1) << c.name;
    EXPECT_EQ(errno, c.error) << c.name << ": " << std::strerror(errno);
    unsetenv("KAV_DEVDIR");
  }
}

// A device directory whose paths are too long for a socket's address (but
// not for the system): its files open as files, and a socket node in it
// fails as connecting to it does, with ENAMETOOLONG.
TEST(Open, DeviceDirectoryTooLongForASocketAddress) {
  testsupport::TempDir dir;
  std::string devdir = dir.path();
  while (devdir.size() <= sizeof(sockaddr_un{}.sun_path)) {
    devdir += "/a-directory-name-of-some-length";
    ASSERT_EQ(::mkdir(devdir.c_str(), 0700), 0) << std::strerror(errno);
  }
  std::ofstream(devdir + "/plain") << "hello";
  leave_socket_file(dir / "node");
  ASSERT_EQ(::rename((dir / "node").c_str(), (devdir + "/node").c_str()), 0) << std::strerror(errno);
  setenv("KAV_DEVDIR", devdir.c_str(), 1);
  const int fd = streams::open("/dev/plain", O_RDONLY);
  errno = 0;
  const int node = streams::open("/dev/node", O_RDWR);
  const int node_error = errno;
  unsetenv("KAV_DEVDIR");
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_FALSE(streams::is_stream(fd));
  char buf[8] = {};
  EXPECT_EQ(streams::read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  streams::close(fd);
  EXPECT_EQ(node, -1);
  EXPECT_EQ(node_error, ENAMETOOLONG);
}

// A device directory no path under it could be opened in: a /dev name then
// keeps its own meaning, the system's.
TEST(Open, DeviceDirectoryLongerThanAnyPath) {
  const std::string devdir = "/" + std::string(PATH_MAX, 'd');
  setenv("KAV_DEVDIR", devdir.c_str(), 1);
  const int fd = streams::open("/dev/null", O_WRONLY);
  unsetenv("KAV_DEVDIR");
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_FALSE(streams::is_stream(fd));
  EXPECT_EQ(streams::write(fd, "x", 1), 1);
  streams::close(fd);
}

// The stream calls a plain file refuses, each tried on its own.
struct RefusedCall {
  const char* name;
  int (*call)(int fd);
};

const RefusedCall kRefused[] = {
    {"putmsg", [](int fd) {
       char b[4] = {1, 2, 3, 4};
       strbuf ctl{0, 4, b};
       return streams::putmsg(fd, &ctl, nullptr, 0);
     }},
    {"getmsg", [](int fd) {
       char b[16];
       strbuf ctl{16, 0, b};
       int flags = 0;
       return streams::getmsg(fd, &ctl, nullptr, &flags);
     }},
    {"ioctl", [](int fd) {
       char b[12] = {};
       strioctl io{0x7a01, -1, 12, b};
       return streams::ioctl(fd, I_STR, &io);
     }},
};

TEST(Open, PlainFileIsNoStream) {
  testsupport::TempDir dir;
  const std::string path = dir / "plain";
  std::ofstream(path) << "hello";
  const int fd = streams::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(streams::is_stream(fd));
  for (const RefusedCall& c : kRefused) {
    errno = 0;
    EXPECT_EQ(c.call(fd), -1) << c.name;
    EXPECT_EQ(errno, ENOSTR) << c.name;
  }
  // read, write and poll act on the file itself.
  char buf[16] = {};
  EXPECT_EQ(streams::read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(streams::write(fd, "!", 1), 1);
  pollfd p{fd, POLLIN | POLLOUT, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLIN | POLLOUT);
  EXPECT_EQ(streams::close(fd), 0);
  std::ifstream in(path);
  std::string all;
  std::getline(in, all);
  EXPECT_EQ(all, "hello!");
}

TEST(Open, ClosedDescriptorIsBadNotNoStream) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  ASSERT_GE(fd, 0);
  for (const RefusedCall& c : kRefused) {
    errno = 0;
    EXPECT_EQ(c.call(fd), -1) << c.name;
    EXPECT_EQ(errno, EBADF) << c.name;
  }
  EXPECT_EQ(streams::close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(StreamTest, CloseEndsTheStreamForTheDriver) {
  ASSERT_EQ(streams::close(fd), 0);
  EXPECT_FALSE(streams::is_stream(fd));
  fd = -1;
  // The driver sees its end closed: no record, end of file.
  pollfd p{peer->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char c;
  EXPECT_EQ(::recv(peer->fd(), &c, 1, 0), 0);
}

TEST_F(StreamTest, NonBlockingStreamDoesNotWait) {
  open_stream(O_RDWR | O_NONBLOCK);
  char b[16];
  strbuf ctl{16, 0, b};
  int flags = 0;
  errno = 0;
  EXPECT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), -1);
  EXPECT_EQ(errno, EAGAIN);
  errno = 0;
  EXPECT_EQ(streams::read(fd, b, sizeof b), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Once something waits, both take it.
  peer->send_msg(0, bytes("ctl"));
  peer->send_msg(0, std::nullopt, bytes("frame"));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(streams::poll(&p, 1, 5000), 1);
  EXPECT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(text(ctl), "ctl");
  EXPECT_EQ(streams::read(fd, b, sizeof b), 5);
}

}  // namespace
}  // namespace streamtest
