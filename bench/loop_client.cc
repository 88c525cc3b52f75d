// The reference for the loop test's many-frame phase: zeb_loop's own
// algorithm with nothing else, straight on the socket. First come the calls
// zeb_loop makes before that phase: its quiet-line check (a wait for input
// of a second, until one passes without any, and one more) and the first
// frame's round trip; the two seconds without work leave the processors as
// zeb_loop's phase finds them. Each pass of the phase shows the
// count once a second, takes in every frame waiting (a poll that does not
// wait, a receive, the check against the test frame, the time of arrival)
// until a poll finds none, then waits for room or input and writes a frame
// when there is room. Then it collects the frames still on the way. It
// prints the frames received and the seconds from the start to the last
// frame's arrival, the span zeb_loop's estimate covers.
// Usage: loop_client NODE COUNT LENGTH (the port must already loop; NODE is
// a name in the device directory, such as kav0).
#include <poll.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/raw_stream.h"

namespace {

constexpr int LONG_TIME = 8000;   // ms, as zeb_loop waits
constexpr int SHORT_TIME = 1000;  // ms, zeb_loop's wait for a quiet line
constexpr int FRAME_BUF = 4096;

struct Run {
  int fd = -1;
  const char* name = "";
  int length = 0;
  int received = 0;
  int bad = 0;
  timeval last{};
  long shown = -1;
  unsigned char packet[FRAME_BUF] = {};
  unsigned char in[FRAME_BUF] = {};
};

void receive_frame(Run& r) {
  streams::wire::Header h{};
  const ssize_t n = bench::raw::receive(r.fd, h, r.in, static_cast<std::size_t>(r.length));
  if (n != r.length || std::memcmp(r.in, r.packet, static_cast<std::size_t>(r.length)) != 0) ++r.bad;
  ++r.received;
  gettimeofday(&r.last, nullptr);
}

// True when input comes within ms.
bool input_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// zeb_loop's steps before its many-frame phase; false when the line is not
// quiet or the first frame does not come back intact.
bool quiet_line_and_first_frame(Run& r, const streams::wire::Header& frame) {
  streams::wire::Header h{};
  while (input_within(r.fd, SHORT_TIME)) (void)bench::raw::receive(r.fd, h, r.in, sizeof r.in);
  if (input_within(r.fd, SHORT_TIME)) return false;
  if (!bench::raw::send(r.fd, frame, r.packet, static_cast<std::size_t>(r.length))) return false;
  if (!input_within(r.fd, LONG_TIME)) return false;
  const ssize_t n = bench::raw::receive(r.fd, h, r.in, static_cast<std::size_t>(r.length));
  return n == r.length && std::memcmp(r.in, r.packet, static_cast<std::size_t>(r.length)) == 0;
}

void progress(Run& r, const char* format) {
  if (r.last.tv_sec == r.shown) return;
  r.shown = r.last.tv_sec;
  std::printf(format, r.name, r.received);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: loop_client NODE COUNT LENGTH\n");
    return 2;
  }
  static Run r;
  r.name = argv[1];
  const int count = std::atoi(argv[2]);
  r.length = std::atoi(argv[3]);
  if (count <= 0 || r.length <= 0 || r.length > FRAME_BUF) {
    std::fprintf(stderr, "loop_client: bad count or length\n");
    return 2;
  }
  r.fd = bench::raw::open_node(argv[1]);
  if (r.fd < 0) {
    std::perror("loop_client");
    return 1;
  }
  for (int i = 0; i < r.length; ++i) r.packet[i] = static_cast<unsigned char>(std::rand() & 0xff);
  const streams::wire::Header frame{streams::wire::MSG, 0, -1, r.length, 0};
  if (!quiet_line_and_first_frame(r, frame)) {
    std::fprintf(stderr, "loop_client: the line is not quiet, or the first frame did not come back\n");
    return 1;
  }

  timeval start{};
  gettimeofday(&start, nullptr);
  r.last = start;
  int sent = 0;
  while (sent < count) {
    progress(r, "\r%s: %d ");
    for (;;) {
      pollfd p{r.fd, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
      receive_frame(r);
    }
    pollfd p{r.fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, LONG_TIME) != 1) break;
    if (p.revents & POLLOUT) {
      if (!bench::raw::send(r.fd, frame, r.packet, static_cast<std::size_t>(r.length))) return 1;
      ++sent;
    } else if (!(p.revents & POLLIN)) {
      break;
    }
  }
  while (r.received < count) {
    pollfd p{r.fd, POLLIN, 0};
    if (::poll(&p, 1, LONG_TIME) != 1 || !(p.revents & POLLIN)) break;
    progress(r, "\r %s: %d ");
    receive_frame(r);
  }
  const double seconds =
      static_cast<double>(r.last.tv_sec - start.tv_sec) + static_cast<double>(r.last.tv_usec - start.tv_usec) / 1e6;
  std::printf("\n%d %.9f %d\n", r.received, seconds, r.bad);
  return r.received == count && r.bad == 0 ? 0 : 1;
}
