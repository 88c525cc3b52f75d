// A port in echo mode on a line that loops its frames back echoes them for
// ever, at the line's rate: on real hardware that costs the driver nothing,
// and frames in flight share the line's time. The simulated card must go
// on serving every other stream while it plays that loop out. (The storm
// found this: echo mode plus a loopback plug plus a writer's burst.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "kavd/simulator.h"
#include "portaccess/control.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "tests/stress/probe_stream.h"
#include "tests/stress/storm_requests.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/line_settings.h"

namespace stress {
namespace {

namespace wire = streams::wire;
namespace pa = portaccess;

Bytes ioctl_record(std::int32_t id, int cmd, const Bytes& data) {
  return wire::encode(wire::Header{wire::IOCTL, id, cmd, -1, static_cast<std::int32_t>(data.size())}, data);
}

/// The counters of the port s is attached to; fails the test when no
/// answer comes.
pa::port_stats port_stats(ProbeStream& s, std::int32_t id) {
  const auto r = s.ask(ioctl_record(id, pa::S_IOCGETSTATS, Bytes(sizeof(pa::port_stats))));
  EXPECT_TRUE(r.has_value() && r->h.type == wire::IOCACK && r->payload.size() == sizeof(pa::port_stats))
      << "no statistics";
  pa::port_stats st{};
  if (r && r->payload.size() == sizeof st) std::memcpy(&st, r->payload.data(), sizeof st);
  return st;
}

std::uint32_t frames_received(ProbeStream& s, std::int32_t id) { return port_stats(s, id).ipack; }

/// Sets echo mode with the transmit clock txc at baud, the receive clock
/// from the line; returns the answer.
std::optional<wire::Record> set_echo(ProbeStream& s, std::int32_t id, int txc, std::int32_t baud) {
  pa::scc_mode m{};
  m.sm_txc = static_cast<std::int8_t>(txc);
  m.sm_rxc = pa::CLK_LINE;
  m.sm_config = pa::CONN_ECHO;
  m.sm_baud = baud;
  return s.ask(ioctl_record(id, pa::S_IOCSETMODE, testsupport::bytes_of(m)));
}

/// Processor time this process (the card with it) has used, in seconds.
double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/// Another port answers twenty requests in turn, each within the probe's
/// bound.
void expect_other_port_answers(const testsupport::TempDir& dir) {
  ProbeStream other(dir / "kav2");
  for (int i = 0; i < 20; ++i) {
    const auto r = other.ask(ioctl_record(10 + i, pa::S_IOCGETMODE, Bytes(sizeof(pa::scc_mode))));
    ASSERT_TRUE(r.has_value()) << "no answer to request " << i << " within 5 s";
    EXPECT_EQ(r->h.type, wire::IOCACK);
    EXPECT_EQ(r->h.w1, 10 + i);
  }
}

/// Processor time the process uses over one second of the card idling.
double cpu_over_a_second() {
  const double before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return cpu_seconds() - before;
}

TEST(EchoLoop, CardKeepsAnsweringWhileFramesEchoThroughAPlug) {
  testsupport::TempDir dir;
  kavd::Options o;
  o.devdir = dir.path();
  o.unlimited = true;
  o.lines = testsupport::line_settings({"kav1=plug"});
  kavd::BackgroundSimulator sim(o);

  ProbeStream port(dir / "kav1");
  pa::scc_mode m{};
  m.sm_txc = pa::CLK_BAUD;
  m.sm_rxc = pa::CLK_LINE;
  m.sm_config = pa::CONN_ECHO;
  m.sm_baud = 2048000;
  const auto set = port.ask(ioctl_record(1, pa::S_IOCSETMODE, testsupport::bytes_of(m)));
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->h.type, wire::IOCACK);
  // A burst of frames, as a writer sends them; each one comes back and is
  // echoed out again.
  const Bytes frame = wire::encode(wire::Header{wire::MSG, 0, -1, 1, 0}, {}, Bytes{0x42});
  for (int i = 0; i < 199; ++i) ASSERT_TRUE(port.send(frame));
  ASSERT_TRUE(port.ask(frame).has_value()) << "the frames never came back";

  // The echo goes on...
  ProbeStream ctl(dir / "kav");
  ASSERT_TRUE(ctl.ask(attach_request(1).pkt).has_value());
  const std::uint32_t before = frames_received(ctl, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(frames_received(ctl, 3), before) << "the echo stopped";

  // ...and another port's stream is served all the while.
  expect_other_port_answers(dir);
}

/// A card with a plug in kav1, its lines in real time, and the process's
/// memory as the card started.
class EchoThroughPlug : public ::testing::Test {
 protected:
  static kavd::Options options(const testsupport::TempDir& d) {
    // Room for many streams (both ends live in this process); the card,
    // started next, sizes each client's share from the limit.
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &r);
    }
    kavd::Options o;
    o.devdir = d.path();
    o.lines = testsupport::line_settings({"kav1=plug"});
    return o;
  }
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim{options(dir)};
  const std::size_t memory_at_start = resident_bytes();
};

// A clock faster than the card could make is refused; at the fastest it
// accepts, echoes through a plug to many data streams cost more than the
// line gives them: the card falls behind, counts what it cannot keep up
// with as overruns, and goes on serving everything else. Once the loop is
// broken it idles.
TEST_F(EchoThroughPlug, EchoesFasterThanTheCardKeepsUpWithCannotWedgeIt) {
  ProbeStream port(dir / "kav1");
  const auto too_fast = set_echo(port, 1, pa::CLK_SYSCLK, 2147483647);
  ASSERT_TRUE(too_fast.has_value());
  EXPECT_EQ(too_fast->h.type, wire::IOCNAK);
  pa::scc_mode answer{};
  ASSERT_EQ(too_fast->payload.size(), sizeof answer);
  std::memcpy(&answer, too_fast->payload.data(), sizeof answer);
  EXPECT_EQ(answer.sm_retval, 0x40);

  const auto set = set_echo(port, 2, pa::CLK_SYSCLK, 14745600);
  ASSERT_TRUE(set.has_value());
  ASSERT_EQ(set->h.type, wire::IOCACK);
  // Idle data streams that never read: every echo goes to each of them.
  // As many as this client's share of the card's descriptors allows, up to
  // a thousand.
  rlimit r{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
  const std::size_t streams = std::min<std::size_t>(1000, static_cast<std::size_t>(r.rlim_cur) / 4 - 8);
  std::vector<std::unique_ptr<ProbeStream>> idle;
  idle.reserve(streams);
  for (std::size_t i = 0; i < streams; ++i) idle.push_back(std::make_unique<ProbeStream>(dir / "kav1"));
  const Bytes frame = wire::encode(wire::Header{wire::MSG, 0, -1, 1, 0}, {}, Bytes{0x42});
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(port.send(frame));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  expect_other_port_answers(dir);
  ProbeStream ctl(dir / "kav");
  ASSERT_TRUE(ctl.ask(attach_request(1).pkt).has_value());
  const pa::port_stats st = port_stats(ctl, 3);
  std::printf("received %u, overruns %d, echoes lost %d\n", st.ipack, st.over, st.oerror);
  EXPECT_GT(st.over, 0) << "the card kept up with what it cannot";
  const auto unplug = testsupport::run_tool("kavd", {"ctl", "--devdir", dir.path(), "line", "kav1", "none"});
  EXPECT_EQ(unplug.status, 0) << unplug.err;
  EXPECT_LT(cpu_over_a_second(), 0.5) << "the card still busy after the loop was broken";
  EXPECT_LT(resident_bytes(), memory_at_start + (64u << 20));
}

// A port's echo holds about one frame: a writer's frames through a plug
// arrive back to back beside their own echoes, so half of what arrives
// cannot be echoed; it is counted in oerror, the echo queue stays small,
// and once the writer has gone the card is near idle.
TEST_F(EchoThroughPlug, EchoHoldsAboutOneFrameAndCountsTheRestLost) {
  {
    ProbeStream writer(dir / "kav1");
    const auto set = set_echo(writer, 1, pa::CLK_BAUD, 2048000);
    ASSERT_TRUE(set.has_value());
    ASSERT_EQ(set->h.type, wire::IOCACK);
    const Bytes frame = wire::encode(wire::Header{wire::MSG, 0, -1, 100, 0}, {}, Bytes(100, 0x55));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      if (::send(writer.fd(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ProbeStream ctl(dir / "kav");
  ASSERT_TRUE(ctl.ask(attach_request(1).pkt).has_value());
  const pa::port_stats st = port_stats(ctl, 2);
  EXPECT_GT(st.opack, 1000);
  EXPECT_GT(st.oerror, 100) << "echoes past the one held were not counted lost";
  EXPECT_LT(cpu_over_a_second(), 0.5) << "the card busy with echoes after the writer left";
  EXPECT_LT(resident_bytes(), memory_at_start + (16u << 20));
  expect_other_port_answers(dir);
}

}  // namespace
}  // namespace stress
