// Keeps many looping ports busy at once and counts what comes back: each
// device gets a writer that fills its queue whenever poll reports room and a
// reader that takes every frame that waits. After a warm-up, the frames that
// return within a window of SECONDS are counted per port. Every frame is the
// same LENGTH bytes of random data (fixed seed), so its bits on the line are
// known. Prints, per device: name, frames in the window, window seconds,
// line bits of one frame.
// Usage: line_load SECONDS LENGTH DEVICE...
#include <fcntl.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/hdlc_bits.h"
#include "streams/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WARM_UP = std::chrono::milliseconds(300);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: line_load SECONDS LENGTH DEVICE...\n");
    return 2;
  }
  const double seconds = std::strtod(argv[1], nullptr);
  const long length = std::strtol(argv[2], nullptr, 10);
  if (seconds <= 0 || length <= 0 || length > streams::MAX_PART) {
    std::fprintf(stderr, "line_load: bad seconds or length\n");
    return 2;
  }
  std::mt19937 gen(20480);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(length));
  for (auto& b : frame) b = static_cast<std::uint8_t>(gen() & 0xff);
  const std::int64_t bits = bench::hdlc_frame_bits(frame);

  const int ndev = argc - 3;
  std::vector<pollfd> fds;
  for (int i = 0; i < ndev; ++i) {
    const int fd = streams::open(argv[3 + i], O_RDWR);
    if (fd < 0) {
      std::perror(argv[3 + i]);
      return 1;
    }
    fds.push_back({fd, POLLIN | POLLOUT, 0});
  }
  std::vector<long> received(fds.size(), 0), at_start(fds.size(), 0);
  std::vector<char> in(frame.size() + 1);
  const Clock::time_point begin = Clock::now();
  const Clock::time_point window_start = begin + WARM_UP;
  const auto window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  bool counting = false;
  Clock::time_point t0{}, t1{};
  while (true) {
    const Clock::time_point now = Clock::now();
    if (!counting && now >= window_start) {
      counting = true;
      t0 = now;
      at_start = received;
    }
    if (counting && now >= t0 + window) {
      t1 = now;
      break;
    }
    if (streams::poll(fds.data(), fds.size(), 100) < 0) {
      std::perror("line_load: poll");
      return 1;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const short ev = fds[i].revents;
      if (ev & POLLIN) {
        if (streams::read(fds[i].fd, in.data(), in.size()) == length) ++received[i];
      }
      if (ev & POLLOUT) {
        if (streams::write(fds[i].fd, frame.data(), frame.size()) != length) {
          std::perror("line_load: write");
          return 1;
        }
      }
      if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
        std::fprintf(stderr, "line_load: %s hung up\n", argv[3 + i]);
        return 1;
      }
    }
  }
  const double span = std::chrono::duration<double>(t1 - t0).count();
  for (std::size_t i = 0; i < fds.size(); ++i)
    std::printf("%s %ld %.6f %lld\n", argv[3 + i], received[i] - at_start[i], span,
                static_cast<long long>(bits));
  for (const pollfd& p : fds) streams::close(p.fd);
  return 0;
}
