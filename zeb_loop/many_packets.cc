// The many-frame run: send the test frame as fast as the data stream takes
// it, check every frame that returns, and report what went wrong.
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "zeb_loop/zeb_loop.h"

namespace zeb_loop {

namespace {

using portaccess::port_stats;

/// The send count of an endless run wraps here; the report names it.
constexpr int ENDLESS_COUNT = 8192;

/// What one run has seen.
struct Run {
  bool endless = false;
  long written = 0;    // frames written in this phase, the pause's count
  int sendcount = 0;   // ends the sending loop; wraps in the endless mode
  int received = 0;    // frames read back, good or bad
  int bad = 0;         // of those, wrong length or wrong bytes
  timeval start{};
  timeval last{};      // arrival of the last frame read back
  long shown = -1;     // seconds of `last` that the progress line showed
  port_stats before{};
};

/// Reads one frame and checks it against the test frame.
void receive_frame(Test& test, Run& run) {
  const ssize_t n = read_frame(test, static_cast<std::size_t>(test.reclen));
  if (n != test.reclen) {
    std::printf("%s: len %d should be %d\n", test.portname, static_cast<int>(n), test.reclen);
    ++run.bad;
  } else if (std::memcmp(test.bigbuf, test.packet, static_cast<std::size_t>(test.reclen)) != 0) {
    std::printf("%s: Received corrupted data packet!\n", test.portname);
    ++run.bad;
    if (test.verbose) dump_frame(test, static_cast<int>(n));
  }
  ++run.received;
  gettimeofday(&run.last, nullptr);
}

/// Shows the count received, at most once for each second in which frames
/// came back; the collecting loop's line has a blank more.
void progress(const Test& test, Run& run, bool collecting) {
  if (run.last.tv_sec == run.shown) return;
  run.shown = run.last.tv_sec;
  if (collecting)
    std::printf("\r %s: %d ", test.portname, run.received);
  else
    std::printf("\r%s: %d ", test.portname, run.received);
  std::fflush(stdout);
}

/// Takes in every frame already waiting, without waiting for more. A
/// hung-up stream reports POLLHUP alone for ever: that is no frame.
void take_in_waiting(Test& test, Run& run) {
  for (;;) {
    test.pfd = {test.fd_data, POLLIN, 0};
    const int r = poll(&test.pfd, 1, test.zero_time);
    if (r == 0) return;
    if (r < 0) {
      std::perror("poll");
      continue;
    }
    if (!(test.pfd.revents & POLLIN)) return;
    receive_frame(test, run);
  }
}

/// Sends until the send count reaches reccount or the output locks up.
void send_frames(Test& test, Run& run) {
  while (run.sendcount < test.reccount) {
    progress(test, run, false);
    take_in_waiting(test, run);
    test.pfd = {test.fd_data, POLLIN | POLLOUT, 0};
    const int r = poll(&test.pfd, 1, test.long_time);
    if (r < 0) {
      std::perror("poll");
      continue;
    }
    if (r == 0) {
      std::printf("%s: poll: nothing to read or write.\n", test.portname);
      continue;
    }
    if (r != 1) continue;
    if (test.pfd.revents & POLLOUT) {
      if (test.delay != 0) zeb_delay(test, run.written);
      write_packet(test);
      ++run.written;
      if (++run.sendcount == ENDLESS_COUNT && run.endless) run.sendcount = 0;
    } else if (!(test.pfd.revents & POLLIN)) {
      std::printf("%s: OUTPUT HAS LOCKED UP!!!\n", test.portname);
      return;
    }
    // Input alone: it is taken in at the start of the next pass.
  }
}

/// Waits for the frames still on the way, until all have come or none
/// comes for long_time. A hung-up stream has nothing more to give.
void collect_frames(Test& test, Run& run) {
  if (run.received >= test.reccount) return;
  test.pfd = {test.fd_data, POLLIN, 0};
  for (;;) {
    if (poll(&test.pfd, 1, test.long_time) != 1 || !(test.pfd.revents & POLLIN)) return;
    progress(test, run, true);
    receive_frame(test, run);
    if (run.received >= test.reccount) return;
  }
}

/// The line speed from the start of the run to the last frame's arrival,
/// each frame counting with 4 bytes more than its data; none when no frame
/// came back.
std::optional<int> estimated_speed(const Test& test, const Run& run) {
  const float elapsed =
      static_cast<float>(static_cast<double>(run.last.tv_usec - run.start.tv_usec) / 1000000.0) +
      static_cast<float>(run.last.tv_sec - run.start.tv_sec);
  if (elapsed == 0) return std::nullopt;
  const std::int64_t bits = static_cast<std::int64_t>(run.received) * (test.reclen + 4) * 8;
  const float bps = static_cast<float>(bits) / elapsed;
  // Dropping the fraction of a value beyond int is undefined: show the bound.
  if (bps >= 2147483648.0f) return INT_MAX;
  if (bps <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(bps);
}

void report(const Test& test, const Run& run) {
  std::printf("\r %s: %d \n", test.portname, run.received);
  if (run.bad != 0) std::printf("%s: %d packets with wrong data received!\n", test.portname, run.bad);
  port_stats after{};
  get_stats(test, after);
  const port_stats& b = run.before;
  const std::uint32_t ipack = after.ipack - b.ipack;
  const std::uint32_t opack = after.opack - b.opack;
  auto diff = [](std::int32_t a, std::int32_t was) {
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(was));
  };
  const auto count = static_cast<std::uint32_t>(test.reccount);
  const auto got = static_cast<std::uint32_t>(run.received);
  if (count > opack)
    std::printf("%s: %d packets lost in outbound queueing\n", test.portname, static_cast<int>(count - opack));
  if (got < ipack && got < count)
    std::printf("%s: %d packets lost in inbound queueing\n", test.portname, static_cast<int>(ipack - got));
  std::printf("%s: %d packets sent, %d received\n", test.portname, test.reccount, run.received);
  std::printf("Port\tCRC errors    Aborts   Overruns  Underruns  ");
  std::printf("   In <-Drops-> Out\n%s:\t%9d  %9d  %9d  %9d  %5d  %12d\n", test.portname,
              diff(after.crc, b.crc), diff(after.abort, b.abort), diff(after.over, b.over),
              diff(after.under, b.under), diff(after.ierror, b.ierror), diff(after.oerror, b.oerror));
  if (const auto bps = estimated_speed(test, run))
    std::printf("%s: estimated line speed = %d bps\n", test.portname, *bps);
}

}  // namespace

void many_packets(Test& test) {
  Run run;
  run.endless = test.reccount <= 0;
  std::printf("%s: [ Trying many packets ]\n", test.portname);
  get_stats(test, run.before);
  gettimeofday(&run.start, nullptr);
  run.last = run.start;
  if (run.endless) test.reccount = ENDLESS_COUNT;
  send_frames(test, run);
  collect_frames(test, run);
  report(test, run);
}

}  // namespace zeb_loop
