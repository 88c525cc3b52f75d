// The layer while the process has one thread, and on from there when a
// second starts: its locks and counts then change from plain loads and
// stores to atomic ones, and the streams made before go on with counts that
// hold, so a stream is closed exactly when its last user lets go.
//
// The body runs in a child process of its own: the C library never reports
// one thread again in a process that has had two, nor in a child forked
// from such a process, so the child is a fresh run of this program
// ("threadsafe" style), in which no test has started a thread yet.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "streams/sync.h"
#include "tests/streams/raw_peer.h"
#include "tests/streams/thread_probe.h"

namespace streamtest {
namespace {

// In the child: says what failed and ends it with status 1.
void need(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what.c_str());
  std::fflush(stderr);
  _exit(1);
}

// True once the driver's end sees the stream's end of file within ms.
bool sees_end(FixtureConn& conn, int ms) {
  pollfd p{conn.fd(), POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char b[1];
  return ::recv(conn.fd(), b, sizeof b, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// A frame written on fd comes to the driver, and its answer back through
// poll and read.
void round_trip(int fd, FixtureConn& conn, const std::string& t) {
  need(streams::write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size()), "write " + t);
  const auto rec = recv_record(conn);
  need(rec && text(rec->payload) == t, "the driver got " + t);
  conn.send_msg(0, std::nullopt, bytes("re " + t));
  pollfd p{fd, POLLIN, 0};
  need(streams::poll(&p, 1, 5000) == 1 && p.revents == POLLIN, "poll for the answer to " + t);
  need(read_text(fd) == "re " + t, "read the answer to " + t);
}

struct Child {
  Listener& node;
  int& fd;
  std::unique_ptr<FixtureConn>& peer;

  void run() {
    need(streams::single_threaded(), "the process had a second thread before the test began");
    // One thread: calls, a close and a reopen that gets the same number.
    round_trip(fd, *peer, "one");
    round_trip(fd, *peer, "two");
    need(!sees_end(*peer, 0), "the stream closed while in use");
    const int first_number = fd;
    need(streams::close(fd) == 0, "close");
    need(sees_end(*peer, 5000), "close left the socket open");
    fd = streams::open(node.path().c_str(), O_RDWR);
    need(fd == first_number, "the stream reopened on another number");
    peer = node.accept();
    round_trip(fd, *peer, "three");
    const int other = streams::open(node.path().c_str(), O_RDWR);
    need(other >= 0, "open a second stream");
    const auto other_peer = node.accept();
    need(streams::single_threaded(), "the layer started a thread of its own");

    // A second thread reads the first stream while this one writes to it.
    constexpr int kFrames = 50;
    auto reader = std::async(std::launch::async, [f = fd] {
      std::vector<std::string> got(kFrames);
      for (std::string& t : got) t = read_text(f);
      return got;
    });
    need(!streams::single_threaded(), "the process has two threads, yet reports one");
    std::vector<std::string> sent;
    for (int i = 0; i < kFrames; ++i) {
      sent.push_back("f" + std::to_string(i));
      need(streams::write(fd, sent.back().data(), sent.back().size()) == static_cast<ssize_t>(sent.back().size()),
           "write " + sent.back());
      const auto rec = recv_record(*peer);
      need(rec.has_value(), "the driver got " + sent.back());
      peer->send_msg(0, std::nullopt, rec->payload);
    }
    need(reader.wait_for(kBound) == std::future_status::ready, "the reading thread never ended");
    need(reader.get() == sent, "the reading thread got other frames than were echoed");

    // The stream opened with one thread, closed while another thread holds
    // it in a blocking read: the read ends as a hang-up, and the socket
    // closes once that read lets go of it.
    auto blocked = std::async(std::launch::async, [other] { return read_text(other); });
    need(eventually([other] { return held_by(other, 1, true); }), "the read on the second stream never waited");
    need(streams::close(other) == 0, "close the second stream");
    need(blocked.wait_for(kBound) == std::future_status::ready, "close did not end the read");
    need(blocked.get().empty(), "the read ended otherwise than as a hang-up");
    need(::fcntl(other, F_GETFD) == -1 && errno == EBADF, "the socket stayed open after its last user");
    need(sees_end(*other_peer, 5000), "the driver never saw the second stream end");

    // The first stream, made before the second thread, is as it was.
    need(!sees_end(*peer, 0), "the first stream closed with the other");
    round_trip(fd, *peer, "four");
    need(streams::close(fd) == 0, "close the first stream");
    fd = -1;
    need(sees_end(*peer, 5000), "the last close left the socket open");
  }
};

[[noreturn]] void run_in_child(Listener& node, int& fd, std::unique_ptr<FixtureConn>& peer) {
  Child{node, fd, peer}.run();
  _exit(0);
}

TEST_F(StreamTest, CountsHoldFromOneThreadToTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_in_child(*node, fd, peer), ::testing::ExitedWithCode(0), "^$");  // nothing said on the way
}

}  // namespace
}  // namespace streamtest
