// The card under load: a long run through a plug loses and reorders
// nothing, and 64 ports at the top speed each keep their clock's rate.
#include <gtest/gtest.h>
#include <poll.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "kavd/fcs.h"
#include "kavd/port.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

using std::chrono::steady_clock;

Bytes sequence_frame(std::uint32_t i) {
  Bytes f(8, 0x5a);
  std::memcpy(f.data(), &i, sizeof i);
  return f;
}

TEST(ScaleTest, HundredThousandFramesThroughAPlugArriveInOrderCountedExactly) {
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav0=plug"});
  SimInDir sim(o);
  RawStream d(sim.node("kav0"));
  set_mode(d, line_mode(2, 0, 0, 2048000));
  constexpr std::uint32_t N = 100000;
  // Frames sent and not yet read stay below what the stream's read queue
  // holds: a reader that falls behind the line (a busy machine) loses
  // frames by design, and this run is about the ones that cannot be lost.
  constexpr std::uint32_t IN_FLIGHT = kavd::READQ_FRAMES - 56;
  std::uint32_t sent = 0, got = 0;
  bool in_order = true;
  while (got < N) {
    const bool room = sent < N && sent - got < IN_FLIGHT;
    pollfd p{d.fd(), static_cast<short>(POLLIN | (room ? POLLOUT : 0)), 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0) << "stalled after " << got << " frames, ierror=" << stats(d).ierror;
    while (sent < N && sent - got < IN_FLIGHT && (p.revents & POLLOUT) &&
           send_frame(d, sequence_frame(sent), false))
      ++sent;
    if (p.revents & POLLIN) {
      const auto f = recv_frame(d, 0);
      ASSERT_TRUE(f.has_value());
      in_order = in_order && *f == sequence_frame(got);
      ++got;
    }
  }
  EXPECT_TRUE(in_order);
  const auto s = stats(d);
  EXPECT_EQ(s.opack, N);
  EXPECT_EQ(s.ipack, N);
  EXPECT_EQ(s.ochar, N * 8);
  EXPECT_EQ(s.ichar, N * 8);
  EXPECT_EQ(s.ierror, 0);
  EXPECT_EQ(s.oerror, 0);
}

/// A port's received-frame count with the moment it held, the middle of
/// the request's round trip.
struct Sample {
  std::uint32_t ipack;
  steady_clock::time_point at;
};

Sample sample(RawStream& control) {
  const auto before = steady_clock::now();
  const std::uint32_t n = stats(control).ipack;
  const auto after = steady_clock::now();
  return {n, before + (after - before) / 2};
}

TEST(ScaleTest, SixtyFourPortsAtTopSpeedEachKeepTheirClocksRate) {
#if defined(__SANITIZE_ADDRESS__)
  // A figure of speed: the instrumented build cannot move 16000 frames a
  // second through both ends in one process, and says nothing about it.
  GTEST_SKIP() << "a figure of speed: the sanitizers' instrumentation keeps the card and the test from carrying "
                  "64 ports at 2048000 bit/s, so this runs in the normal build only";
#endif
  constexpr int PORTS = 64;
  constexpr std::int32_t BAUD = 2048000;
  kavd::Options o;
  o.cards.clear();
  for (int c = 0; c < PORTS; c += 4) o.cards.push_back(c);
  SimInDir sim(o);
  const Bytes frame(1000, 0x55);  // no stuffing in the data
  const double frame_s = static_cast<double>(kavd::frame_bits(frame)) / BAUD;
  std::vector<std::unique_ptr<RawStream>> data, control;
  std::vector<pollfd> pfds;
  for (int u = 0; u < PORTS; ++u) {
    data.push_back(std::make_unique<RawStream>(sim.node("kav" + std::to_string(u))));
    control.push_back(std::make_unique<RawStream>(sim.node("kav")));
    expect_pcproto(control.back()->attach(static_cast<std::uint32_t>(u)), ok_ack(DL_ATTACH_REQ));
    set_mode(*control.back(), line_mode(2, 2, pa::CONN_LOOPBACK, BAUD));
    pfds.push_back({data.back()->fd(), POLLIN | POLLOUT, 0});
  }
  // Every port kept busy: a frame written whenever there is room, every
  // frame that came back read.
  auto keep_busy = [&](double for_s) {
    const auto t0 = steady_clock::now();
    while (seconds(t0, steady_clock::now()) < for_s) {
      ASSERT_GT(::poll(pfds.data(), pfds.size(), 2000), 0);
      for (int u = 0; u < PORTS; ++u) {
        if (pfds[u].revents & POLLOUT) send_frame(*data[u], frame, false);
        if (pfds[u].revents & POLLIN) {
          while (recv_frame(*data[u], 0)) {
          }
        }
      }
    }
  };
  keep_busy(0.5);
  std::vector<Sample> first;
  first.reserve(control.size());
  for (auto& c : control) first.push_back(sample(*c));
  keep_busy(1.5);
  double worst = 0;
  for (int u = 0; u < PORTS; ++u) {
    const Sample last = sample(*control[u]);
    const double span = seconds(first[u].at, last.at);
    ASSERT_GE(span, 1.0);
    // Frames received by the port (each delivered to its reader) against
    // what the clock allows over the same time.
    const double rate = (last.ipack - first[u].ipack) * frame_s / span;
    EXPECT_NEAR(rate, 1.0, 0.01) << "port " << u;
    worst = std::max(worst, std::abs(rate - 1.0));
    const auto s = stats(*control[u]);
    EXPECT_EQ(s.ierror, 0) << "port " << u;
  }
  RecordProperty("worst_deviation_percent", std::to_string(worst * 100));
  std::printf("worst port's rate off its clock by %.3f%%\n", worst * 100);
}

}  // namespace
}  // namespace kavdtest
