// The card at the end of its descriptors: kavd runs as a process with a
// small descriptor limit. One client may hold only its share of streams
// (the ones past it are closed unserved); clients that together open more
// than the card can take leave it waiting, not spinning, and a stream that
// closes lets the next one in.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portaccess/control.h"
#include "portaccess/scc_mode.h"
#include "tests/stress/probe_stream.h"
#include "tests/stress/storm_requests.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace stress {
namespace {

namespace wire = streams::wire;
namespace pa = portaccess;
using namespace std::chrono_literals;

/// Descriptors kavd may open; a client may hold a quarter of them, and at
/// least 16.
constexpr rlim_t LIMIT = 48;
constexpr int CLIENT_CAP = 16;

/// A child process; killed and reaped when the object goes.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

/// Starts kavd on dir with the descriptor limit, and waits for its clone
/// node to answer.
std::unique_ptr<Child> start_card(const testsupport::TempDir& dir) {
  const std::string kavd = testsupport::tool_path("kavd");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Nothing of the test's own descriptors may count against the limit.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    const rlimit r{LIMIT, LIMIT};
    ::setrlimit(RLIMIT_NOFILE, &r);
    ::execl(kavd.c_str(), kavd.c_str(), "--devdir", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  auto child = std::make_unique<Child>(pid);
  // Asked on the control socket, which no client's share counts.
  for (int i = 0; i < 200; ++i) {
    if (testsupport::run_tool("kavd", {"ctl", "--devdir", dir.path(), "show"}).status == 0) return child;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "kavd did not start";
  return child;
}

/// Processor time a process has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Fields 3 to 13, then utime and stime (14, 15).
  for (int i = 3; i <= 13; ++i) rest >> field;
  long long utime = 0, stime = 0;
  rest >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Bytes getmode_request(std::int32_t id) {
  return wire::encode(wire::Header{wire::IOCTL, id, pa::S_IOCGETMODE, -1, sizeof(pa::scc_mode)},
                      Bytes(sizeof(pa::scc_mode)));
}

/// True when the card ended the stream unserved: it reads the end of the
/// stream within five seconds.
bool ended_by_card(const ProbeStream& s) {
  pollfd p{s.fd(), POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char b;
  return ::recv(s.fd(), &b, 1, MSG_DONTWAIT) == 0;
}

/// A process that opens n streams on node, asks for the mode on the first
/// when ask is set, reports on ready ('1' answered, '0' not), and holds the
/// streams until it is killed.
std::unique_ptr<Child> holder(const std::string& node, int n, int ready, bool ask) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<std::unique_ptr<ProbeStream>> held;
    held.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) held.push_back(std::make_unique<ProbeStream>(node));
    const bool answered = ask && held.front()->ask(getmode_request(1)).has_value();
    const char b = answered ? '1' : '0';
    [[maybe_unused]] const ssize_t w = ::write(ready, &b, 1);
    while (true) ::pause();
  }
  return std::make_unique<Child>(pid);
}

/// What a holder reported.
char report(int ready) {
  char b = 0;
  if (::read(ready, &b, 1) != 1) b = 0;
  return b;
}

TEST(DescriptorLimit, OneClientHoldsOnlyItsShareOfStreams) {
  testsupport::TempDir dir;
  const auto card = start_card(dir);
  std::vector<std::unique_ptr<ProbeStream>> streams;
  streams.reserve(CLIENT_CAP + 4);
  for (int i = 0; i < CLIENT_CAP + 4; ++i) {
    streams.push_back(std::make_unique<ProbeStream>(dir / "kav0"));
    ASSERT_TRUE(streams.back()->connected());
  }
  // Its share is served...
  for (int i = 0; i < CLIENT_CAP; ++i) {
    const auto r = streams[static_cast<std::size_t>(i)]->ask(getmode_request(i));
    ASSERT_TRUE(r.has_value()) << "stream " << i << " not served";
    EXPECT_EQ(r->h.type, wire::IOCACK);
  }
  // ...the streams past it are closed.
  for (int i = CLIENT_CAP; i < CLIENT_CAP + 4; ++i)
    EXPECT_TRUE(ended_by_card(*streams[static_cast<std::size_t>(i)])) << "stream " << i << " past the share";
  // Another client is still served; this one no more.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const auto other = holder(dir / "kav1", 1, ready[1], true);
  EXPECT_EQ(report(ready[0]), '1') << "another client was not served";
  ::close(ready[0]);
  ::close(ready[1]);
  ProbeStream mine(dir / "kav");
  EXPECT_TRUE(ended_by_card(mine)) << "a client past its share was served";
}

TEST(DescriptorLimit, CardOutOfDescriptorsWaitsWithoutSpinningAndTakesTheNextStreamWhenOneCloses) {
  testsupport::TempDir dir;
  const auto card = start_card(dir);
  // Three clients that each hold their share: more than the card can open.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<std::unique_ptr<Child>> holders;
  holders.reserve(3);
  for (int i = 0; i < 3; ++i)
    holders.push_back(holder(dir / ("kav" + std::to_string(i)), CLIENT_CAP, ready[1], false));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(report(ready[0]), '0');
  ::close(ready[0]);
  ::close(ready[1]);
  std::this_thread::sleep_for(300ms);

  // At its limit the card rests: it does not spin on the listeners.
  const double before = cpu_seconds(card->pid());
  std::this_thread::sleep_for(1s);
  const double used = cpu_seconds(card->pid()) - before;
  EXPECT_LT(used, 0.3) << "the card spun at its descriptor limit";

  // A client that goes frees its streams; the card takes what waited and
  // then a fresh attach.
  holders[0]->end();
  ProbeStream fresh(dir / "kav");
  ASSERT_TRUE(fresh.connected());
  const auto ack = fresh.ask(attach_request(3).pkt);
  ASSERT_TRUE(ack.has_value()) << "no answer to a fresh attach after a client left";
  EXPECT_EQ(ack->h.type, wire::MSG);
}

}  // namespace
}  // namespace stress
