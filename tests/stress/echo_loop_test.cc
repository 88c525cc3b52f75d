// A port in echo mode on a line that loops its frames back echoes them for
// ever, at the line's rate: on real hardware that costs the driver nothing,
// and frames in flight share the line's time. The simulated card must go
// on serving every other stream while it plays that loop out. (The storm
// found this: echo mode plus a loopback plug plus a writer's burst.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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
#include "tests/support/temp_dir.h"

namespace stress {
namespace {

namespace wire = streams::wire;
namespace pa = portaccess;

Bytes ioctl_record(std::int32_t id, int cmd, const Bytes& data) {
  return wire::encode(wire::Header{wire::IOCTL, id, cmd, -1, static_cast<std::int32_t>(data.size())}, data);
}

/// ipack of the port s is attached to; fails the test when no answer comes.
std::uint32_t frames_received(ProbeStream& s, std::int32_t id) {
  const auto r = s.ask(ioctl_record(id, pa::S_IOCGETSTATS, Bytes(sizeof(pa::port_stats))));
  EXPECT_TRUE(r.has_value() && r->h.type == wire::IOCACK && r->payload.size() == sizeof(pa::port_stats))
      << "no statistics";
  pa::port_stats st{};
  if (r && r->payload.size() == sizeof st) std::memcpy(&st, r->payload.data(), sizeof st);
  return st.ipack;
}

TEST(EchoLoop, CardKeepsAnsweringWhileFramesEchoThroughAPlug) {
  testsupport::TempDir dir;
  kavd::Options o;
  o.devdir = dir.path();
  o.unlimited = true;
  o.lines = {"kav1=plug"};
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
  ProbeStream other(dir / "kav2");
  for (int i = 0; i < 20; ++i) {
    const auto r = other.ask(ioctl_record(10 + i, pa::S_IOCGETMODE, Bytes(sizeof(pa::scc_mode))));
    ASSERT_TRUE(r.has_value()) << "no answer to request " << i << " within 5 s";
    EXPECT_EQ(r->h.type, wire::IOCACK);
    EXPECT_EQ(r->h.w1, 10 + i);
  }
}

}  // namespace
}  // namespace stress
