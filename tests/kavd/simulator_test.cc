// Starting and stopping the simulator in-process: the device directory,
// its nodes, and a directory another simulator already serves.
#include "kavd/simulator.h"
#include "kavd/unique_fd.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <stdexcept>
#include <vector>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/raw_stream.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

/// A socket file nobody listens on, as a simulator that died leaves.
void make_stale_socket(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::close(s);
  ASSERT_EQ(bound, 0);
}

std::string construct_error(const kavd::Options& o) {
  try {
    kavd::Simulator sim(o);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(started)";
}

kavd::Options options(const std::string& dir, std::vector<int> cards = {0}) {
  kavd::Options o;
  o.devdir = dir;
  o.cards = std::move(cards);
  return o;
}

TEST(SimulatorTest, NodesComeAndGoWithTheSimulator) {
  testsupport::TempDir dir;
  {
    kavd::BackgroundSimulator sim(options(dir.path(), {4}));
    for (const char* n : {"kav", "kav4", "kav5", "kav6", "kav7"}) EXPECT_TRUE(exists(dir / n)) << n;
    EXPECT_FALSE(exists(dir / "kav0"));
    EXPECT_FALSE(exists(dir / "kav8"));
  }
  for (const char* n : {"kav", "kav4", "kav5", "kav6", "kav7"}) EXPECT_FALSE(exists(dir / n)) << n;
}

TEST(SimulatorTest, StreamsOpenAtStopSeeTheEnd) {
  testsupport::TempDir dir;
  auto sim = std::make_unique<kavd::BackgroundSimulator>(options(dir.path()));
  RawStream s(dir / "kav0");
  expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  sim.reset();
  EXPECT_TRUE(s.closed_by_driver());
}

TEST(SimulatorTest, StopBeforeRunReturnsAtOnce) {
  testsupport::TempDir dir;
  kavd::Simulator sim(options(dir.path()));
  sim.stop();
  sim.run();
  SUCCEED();
}

TEST(SimulatorTest, RefusesADirectoryARunningSimulatorServes) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator first(options(dir.path()));
  EXPECT_EQ(construct_error(options(dir.path())), dir / "kav" + " is served by a running kavd");
  // The first one's nodes are untouched and still answer.
  RawStream s(dir / "kav");
  expect_pcproto(s.attach(0), ok_ack(DL_ATTACH_REQ));
}

TEST(SimulatorTest, RefusesAPortNodeSomeoneServes) {
  testsupport::TempDir dir;
  // A driver listening on one port node only (the clone node is free).
  const kavd::UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, (dir / "kav2").c_str(), sizeof sa.sun_path - 1);
  ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(s.get(), 4), 0);
  EXPECT_EQ(construct_error(options(dir.path())), dir / "kav2" + " is served by a running kavd");
  EXPECT_TRUE(exists(dir / "kav2"));
  EXPECT_FALSE(exists(dir / "kav"));
}

TEST(SimulatorTest, ReplacesStaleNodes) {
  testsupport::TempDir dir;
  make_stale_socket(dir / "kav");
  make_stale_socket(dir / "kav1");
  kavd::BackgroundSimulator sim(options(dir.path()));
  RawStream s(dir / "kav");
  expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
  RawStream p(dir / "kav1");
  expect_answer(p.ioctl(pa::S_IOCGETMRU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
}

TEST(SimulatorTest, LeavesOtherFilesAlone) {
  testsupport::TempDir dir;
  std::ofstream(dir / "kav3") << "not a node";
  EXPECT_EQ(construct_error(options(dir.path())), dir / "kav3" + " exists and is not a device node");
  std::ifstream in(dir / "kav3");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a node");
  // Nodes made before the refusal are gone again.
  EXPECT_FALSE(exists(dir / "kav"));
  EXPECT_FALSE(exists(dir / "kav0"));
}

TEST(SimulatorTest, RefusesUnusableDirectories) {
  testsupport::TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(construct_error(options(dir / "missing")),
            "device directory " + (dir / "missing") + ": No such file or directory");
  EXPECT_EQ(construct_error(options(dir / "file/sub")),
            "device directory " + (dir / "file/sub") + ": Not a directory");
  EXPECT_EQ(construct_error(options(dir / "file")), "device directory " + (dir / "file") + ": Not a directory");
}

// Others may not swap the nodes in the directory: one they can write needs
// the sticky bit, which keeps each file its owner's.
TEST(SimulatorTest, RefusesADirectoryOthersCanWriteWithoutTheStickyBit) {
  testsupport::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  EXPECT_EQ(construct_error(options(dir.path())),
            "device directory " + dir.path() + ": writable by others without the sticky bit");
  EXPECT_FALSE(exists(dir / "kav"));
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  EXPECT_EQ(construct_error(options(dir.path())), "(started)");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0770), 0);
  EXPECT_EQ(construct_error(options(dir.path())), "(started)");
}

// Each node has its mode from the moment it exists: no change of mode
// follows its creation (one would act on whatever the name then points to).
TEST(SimulatorTest, NodesAreCreatedWithTheirModeWithoutAChangeAfter) {
  testsupport::TempDir dir;
  const kavd::UniqueFd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(in);
  ASSERT_GE(::inotify_add_watch(in.get(), dir.path().c_str(), IN_ATTRIB | IN_CREATE), 0);
  const mode_t old = ::umask(0);  // the widest a creation could take
  {
    kavd::BackgroundSimulator sim(options(dir.path()));
    ::umask(old);
    for (const char* n : {"kav", "kav0", "kav3", "kavd.ctl"}) {
      struct stat st;
      ASSERT_EQ(::lstat((dir / n).c_str(), &st), 0) << n;
      EXPECT_TRUE(S_ISSOCK(st.st_mode)) << n;
      EXPECT_EQ(st.st_mode & 07777, 0660u) << n;
    }
    int created = 0, changed = 0;
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = ::read(in.get(), buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->mask & IN_CREATE) ++created;
        if (e->mask & IN_ATTRIB) ++changed;
        p += sizeof(inotify_event) + e->len;
      }
    }
    EXPECT_EQ(created, 6);  // the clone node, four ports, the control socket
    EXPECT_EQ(changed, 0);
  }
  ::umask(old);
}

// Two cards starting at once on one directory: one serves, the other is
// refused, and the one that serves keeps every node it made.
TEST(SimulatorTest, TwoCardsStartingAtOnceLeaveOneWhole) {
  for (int round = 0; round < 50; ++round) {
    testsupport::TempDir dir;
    std::unique_ptr<kavd::BackgroundSimulator> sims[2];
    std::atomic<int> ready{0};
    auto start = [&](int i) {
      ++ready;
      while (ready < 2) {
      }
      try {
        sims[i] = std::make_unique<kavd::BackgroundSimulator>(options(dir.path()));
      } catch (const std::runtime_error&) {
      }
    };
    std::thread a(start, 0), b(start, 1);
    a.join();
    b.join();
    ASSERT_NE(sims[0] == nullptr, sims[1] == nullptr) << "round " << round;
    for (const char* n : {"kav", "kav0", "kav1", "kav2", "kav3", "kavd.ctl"})
      ASSERT_TRUE(exists(dir / n)) << n << " missing in round " << round;
    RawStream s(dir / "kav");
    expect_pcproto(s.attach(1), ok_ack(DL_ATTACH_REQ));
  }
}

// The directory is locked for the card's life: a second card is refused
// before it touches a file, even before the first card's nodes exist.
TEST(SimulatorTest, RefusesADirectoryLockedByAnotherCard) {
  testsupport::TempDir dir;
  make_stale_socket(dir / "kav");
  {
    const kavd::UniqueFd lock(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(construct_error(options(dir.path())), dir / "kav" + " is served by a running kavd");
    EXPECT_TRUE(exists(dir / "kav")) << "the left-over node went while another card held the directory";
  }
  // Once the lock is let go the card starts, replacing the left-over node.
  EXPECT_EQ(construct_error(options(dir.path())), "(started)");
  kavd::BackgroundSimulator sim(options(dir.path()));
  const kavd::UniqueFd other(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

// A card removes its own nodes only: a node someone put in the place of
// one of them stays.
TEST(SimulatorTest, LeavesANodeThatIsNoLongerItsOwn) {
  testsupport::TempDir dir;
  {
    kavd::BackgroundSimulator sim(options(dir.path()));
    ASSERT_EQ(::unlink((dir / "kav1").c_str()), 0);
    make_stale_socket(dir / "kav1");
    ASSERT_EQ(::unlink((dir / "kavd.ctl").c_str()), 0);
    std::ofstream(dir / "kavd.ctl") << "someone else's";
  }
  EXPECT_TRUE(exists(dir / "kav1"));
  EXPECT_TRUE(exists(dir / "kavd.ctl"));
  for (const char* n : {"kav", "kav0", "kav2", "kav3"}) EXPECT_FALSE(exists(dir / n)) << n;
}

TEST(SimulatorTest, RefusesBadCardsBeforeTouchingTheDirectory) {
  testsupport::TempDir dir;
  EXPECT_EQ(construct_error(options(dir.path(), {0, 2})), "cards at units 0 and 2 overlap");
  EXPECT_EQ(construct_error(options(dir.path(), {148})), "card at unit 148 does not fit: units lie in 0 to 149");
  EXPECT_FALSE(exists(dir / "kav"));
}

}  // namespace
}  // namespace kavdtest
