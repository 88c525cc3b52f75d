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
void receive_frame(Run& run) {
  const ssize_t n = read_frame(static_cast<std::size_t>(reclen));
  if (n != reclen) {
    std::printf("%s: len %d should be %d\n", portname, static_cast<int>(n), reclen);
    ++run.bad;
  } else if (std::memcmp(bigbuf, packet, static_cast<std::size_t>(reclen)) != 0) {
    std::printf("%s: Received corrupted data packet!\n", portname);
    ++run.bad;
    if (verbose) dump_frame(static_cast<int>(n));
  }
  ++run.received;
  gettimeofday(&run.last, nullptr);
}

/// Shows the count received, at most once for each second in which frames
/// came back; the collecting loop's line has a blank more.
void progress(Run& run, bool collecting) {
  if (run.last.tv_sec == run.shown) return;
  run.shown = run.last.tv_sec;
  if (collecting)
    std::printf("\r %s: %d ", portname, run.received);
  else
    std::printf("\r%s: %d ", portname, run.received);
  std::fflush(stdout);
}

/// Takes in every frame already waiting, without waiting for more. A
/// hung-up stream reports POLLHUP alone for ever: that is no frame.
void take_in_waiting(Run& run) {
  for (;;) {
    pfd = {fd_data, POLLIN, 0};
    const int r = poll(&pfd, 1, zero_time);
    if (r == 0) return;
    if (r < 0) {
      std::perror("poll");
      continue;
    }
    if (!(pfd.revents & POLLIN)) return;
    receive_frame(run);
  }
}

/// Sends until the send count reaches reccount or the output locks up.
void send_frames(Run& run) {
  while (run.sendcount < reccount) {
    progress(run, false);
    take_in_waiting(run);
    pfd = {fd_data, POLLIN | POLLOUT, 0};
    const int r = poll(&pfd, 1, long_time);
    if (r < 0) {
      std::perror("poll");
      continue;
    }
    if (r == 0) {
      std::printf("%s: poll: nothing to read or write.\n", portname);
      continue;
    }
    if (r != 1) continue;
    if (pfd.revents & POLLOUT) {
      if (delay != 0) zeb_delay(run.written);
      write_packet();
      ++run.written;
      if (++run.sendcount == ENDLESS_COUNT && run.endless) run.sendcount = 0;
    } else if (!(pfd.revents & POLLIN)) {
      std::printf("%s: OUTPUT HAS LOCKED UP!!!\n", portname);
      return;
    }
    // Input alone: it is taken in at the start of the next pass.
  }
}

/// Waits for the frames still on the way, until all have come or none
/// comes for long_time. A hung-up stream has nothing more to give.
void collect_frames(Run& run) {
  if (run.received >= reccount) return;
  pfd = {fd_data, POLLIN, 0};
  for (;;) {
    if (poll(&pfd, 1, long_time) != 1 || !(pfd.revents & POLLIN)) return;
    progress(run, true);
    receive_frame(run);
    if (run.received >= reccount) return;
  }
}

/// The line speed from the start of the run to the last frame's arrival,
/// each frame counting with 4 bytes more than its data; none when no frame
/// came back.
std::optional<int> estimated_speed(const Run& run) {
  const float elapsed =
      static_cast<float>(static_cast<double>(run.last.tv_usec - run.start.tv_usec) / 1000000.0) +
      static_cast<float>(run.last.tv_sec - run.start.tv_sec);
  if (elapsed == 0) return std::nullopt;
  const std::int64_t bits = static_cast<std::int64_t>(run.received) * (reclen + 4) * 8;
  const float bps = static_cast<float>(bits) / elapsed;
  // Dropping the fraction of a value beyond int is undefined: show the bound.
  if (bps >= 2147483648.0f) return INT_MAX;
  if (bps <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(bps);
}

void report(const Run& run) {
  std::printf("\r %s: %d \n", portname, run.received);
  if (run.bad != 0) std::printf("%s: %d packets with wrong data received!\n", portname, run.bad);
  port_stats after{};
  get_stats(after);
  const port_stats& b = run.before;
  const std::uint32_t ipack = after.ipack - b.ipack;
  const std::uint32_t opack = after.opack - b.opack;
  auto diff = [](std::int32_t a, std::int32_t was) {
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(was));
  };
  const auto count = static_cast<std::uint32_t>(reccount);
  const auto got = static_cast<std::uint32_t>(run.received);
  if (count > opack)
    std::printf("%s: %d packets lost in outbound queueing\n", portname, static_cast<int>(count - opack));
  if (got < ipack && got < count)
    std::printf("%s: %d packets lost in inbound queueing\n", portname, static_cast<int>(ipack - got));
  std::printf("%s: %d packets sent, %d received\n", portname, reccount, run.received);
  std::printf("Port\tCRC errors    Aborts   Overruns  Underruns  ");
  std::printf("   In <-Drops-> Out\n%s:\t%9d  %9d  %9d  %9d  %5d  %12d\n", portname,
              diff(after.crc, b.crc), diff(after.abort, b.abort), diff(after.over, b.over),
              diff(after.under, b.under), diff(after.ierror, b.ierror), diff(after.oerror, b.oerror));
  if (const auto bps = estimated_speed(run))
    std::printf("%s: estimated line speed = %d bps\n", portname, *bps);
}

}  // namespace

void many_packets() {
  Run run;
  run.endless = reccount <= 0;
  std::printf("%s: [ Trying many packets ]\n", portname);
  get_stats(run.before);
  gettimeofday(&run.start, nullptr);
  run.last = run.start;
  if (run.endless) reccount = ENDLESS_COUNT;
  send_frames(run);
  collect_frames(run);
  report(run);
}

}  // namespace zeb_loop
