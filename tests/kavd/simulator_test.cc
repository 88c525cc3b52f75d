// Starting and stopping the simulator in-process: the device directory,
// its nodes, and a directory another simulator already serves.
#include "kavd/simulator.h"
#include "kavd/unique_fd.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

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

TEST(SimulatorTest, RefusesBadCardsBeforeTouchingTheDirectory) {
  testsupport::TempDir dir;
  EXPECT_EQ(construct_error(options(dir.path(), {0, 2})), "cards at units 0 and 2 overlap");
  EXPECT_EQ(construct_error(options(dir.path(), {148})), "card at unit 148 does not fit: units lie in 0 to 149");
  EXPECT_FALSE(exists(dir / "kav"));
}

}  // namespace
}  // namespace kavdtest
