// A call whose hold on a stream is the last: another thread closed the
// stream while the call waited, so the call's letting go is what closes
// the socket. The call still ends as a hang-up ends it, with its own
// errno, even when that close fails; and the socket is closed then, once.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include "tests/streams/raw_peer.h"
#include "tests/streams/steered_close.h"
#include "tests/streams/thread_probe.h"

namespace streamtest {
namespace {

using streams::strbuf;

std::string getmsg_outcome(int fd) {
  char cb[8], db[8];
  strbuf ctl{sizeof cb, 99, cb}, data{sizeof db, 99, db};
  int flags = 0;
  const int r = streams::getmsg(fd, &ctl, &data, &flags);
  if (r < 0) return error_text(errno);
  return std::to_string(r) + ", lengths " + std::to_string(ctl.len) + " " + std::to_string(data.len) + ", flags " +
         std::to_string(flags);
}

std::string poll_outcome(int fd) {
  pollfd p{fd, POLLIN | POLLPRI, 0};
  const int r = streams::poll(&p, 1, -1);
  if (r < 0) return error_text(errno);
  return std::to_string(r) + ", revents " + std::to_string(p.revents);
}

std::string write_outcome(int fd) {
  const ssize_t n = streams::write(fd, "frame", 5);
  return n < 0 ? error_text(errno) : std::to_string(n);
}

std::string putmsg_outcome(int fd) {
  char b[] = "ctl";
  strbuf ctl{0, 3, b};
  return streams::putmsg(fd, &ctl, nullptr, 0) < 0 ? error_text(errno) : "0";
}

struct LastHoldCase {
  const char* name;
  bool fill;  // the socket is full first, so the call waits for room
  std::function<std::string(int)> call;
  std::string gives;  // what a hang-up makes of it
};

void PrintTo(const LastHoldCase& c, std::ostream* os) { *os << c.name; }

const LastHoldCase kCases[] = {
    {"read", false, read_text, ""},
    {"getmsg", false, getmsg_outcome, "0, lengths 0 0, flags 0"},
    {"poll", false, poll_outcome, "1, revents " + std::to_string(POLLHUP)},
    {"request without a limit", false, [](int fd) { return request_text(fd, -1); }, error_text(ENXIO)},
    {"request with a limit", false, [](int fd) { return request_text(fd, 30); }, error_text(ENXIO)},
    {"write waiting for room", true, write_outcome, error_text(ENXIO)},
    {"putmsg waiting for room", true, putmsg_outcome, error_text(ENXIO)},
};

class LastHold : public StreamTest, public ::testing::WithParamInterface<LastHoldCase> {};

TEST_P(LastHold, CallClosedUnderItEndsAsAHangupWithItsOwnErrno) {
  const LastHoldCase& c = GetParam();
  const int f = fd;
  if (c.fill) {
    ASSERT_GT(fill_socket(f), 0U);
  }
  auto call = std::async(std::launch::async, [f, &c] {
    fail_next_close();  // the close that lets the socket go, if it is this thread's
    std::string got = c.call(f);
    return std::pair(got, close_failure_pending());
  });
  EXPECT_TRUE(eventually([f] { return held_by(f, 1, false); })) << "the call never began";
  // This thread's close lets go of its hold first; the shutdown that ends
  // the call's wait comes after, so the call's hold is the last.
  hold_shutdowns();
  EXPECT_EQ(streams::close(f), 0);
  fd = -1;
  EXPECT_EQ(make_held_shutdowns(), 1) << "close did not shut the socket down under a call";
  const auto [got, close_pending] = outcome(call, [f] { ::shutdown(f, SHUT_RDWR); });
  EXPECT_EQ(got, c.gives);
  EXPECT_FALSE(close_pending) << "the call's letting go did not close the socket";
  errno = 0;
  EXPECT_EQ(::fcntl(f, F_GETFD), -1) << "the socket is still open";
  EXPECT_EQ(errno, EBADF);
}

INSTANTIATE_TEST_SUITE_P(Calls, LastHold, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
}  // namespace streamtest
