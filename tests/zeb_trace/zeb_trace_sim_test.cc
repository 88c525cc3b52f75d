// zeb_trace against the simulated card: the trace stream attaches with the
// trace PPA, the trace is switched on (and emptied), and the tool keeps
// reading the empty trace until it is stopped.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kavd/simulator.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_trace/tshark.h"
#include "tests/support/line_settings.h"

namespace {

using namespace std::chrono_literals;

kavd::Options sim_options(const std::string& devdir) {
  kavd::Options o;
  o.devdir = devdir;
  return o;
}

testsupport::RunOptions in_dir(const std::string& devdir) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  return o;
}

// Longer than one empty-trace pause, so the tool has read at least twice.
constexpr auto POLLING = 3s;

TEST(ZebTraceSim, KeepsReadingAnEmptyTraceUntilStopped) {
  testsupport::TempDir dir;
  kavd::BackgroundSimulator sim(sim_options(dir.path()));
  testsupport::ToolProcess tool(testsupport::tool_path("zeb_trace"), {"-c", "-v"},
                                in_dir(dir.path()));
  std::this_thread::sleep_for(POLLING);
  tool.kill(SIGTERM);
  const testsupport::ToolResult res = tool.wait(10000);
  EXPECT_EQ(res.signal, SIGTERM) << "the tool ended on its own: " << res.err;
  EXPECT_EQ(res.err, "");
}

// When the driver goes away the next read fails: the tool ends with status
// 0, and only then is its start line flushed out of the stdio buffer.
TEST(ZebTraceSim, EndsWithStatusZeroWhenTheDriverGoesAway) {
  testsupport::TempDir dir;
  std::optional<kavd::BackgroundSimulator> sim;
  sim.emplace(sim_options(dir.path()));
  testsupport::ToolProcess tool(testsupport::tool_path("zeb_trace"), {},
                                in_dir(dir.path()));
  std::this_thread::sleep_for(POLLING);
  sim.reset();
  const testsupport::ToolResult res = tool.wait(10000);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "Starting tracing...\n");
  EXPECT_EQ(res.err.rfind("S_IOCGETTRACE: ", 0), 0u) << res.err;
}

}  // namespace

namespace {

/// The frame lines of zeb_trace's output for one unit, without the time of
/// day and the stamp that open each of them.
std::vector<std::string> frame_lines(const std::string& out, const std::string& unit) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t name = line.find(" " + unit + " len=");
    // "hh:mm:ss SSSSSSSS kavN len=...": a frame line has the name after the stamp.
    if (name == 17) lines.push_back(line.substr(name + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

/// zeb_trace with args beside the example sender's exchange with the
/// simulated SDLC station on kav1, ended by sig: what it printed.
testsupport::ToolResult trace_sdlc_exchange(const testsupport::TempDir& dir,
                                            const std::vector<std::string>& args, int sig) {
  kavd::Options o = sim_options(dir.path());
  o.lines = testsupport::line_settings({"kav1=sdlc:0xc1"});
  kavd::BackgroundSimulator sim(o);
  testsupport::ToolProcess tracer(testsupport::tool_path("zeb_trace"), args, in_dir(dir.path()));
  std::this_thread::sleep_for(1s);  // the trace is on before the first frame
  const auto sent = testsupport::run_tool("sdlc_send", {"kav1", "0xc1"}, in_dir(dir.path()));
  EXPECT_EQ(sent.status, 0) << sent.err;
  // A later request puts records behind the last frame, so the tool, which
  // flushes before each record, has written every frame line.
  EXPECT_EQ(testsupport::run_tool("zeb_init", {"kav0"}, in_dir(dir.path())).status, 0);
  std::this_thread::sleep_for(1s);
  tracer.kill(sig);
  return tracer.wait(10000);
}

TEST(ZebTraceSim, DecodesAnSdlcExchangeWithTheSimulatedStation) {
  testsupport::TempDir dir;
  const auto r = trace_sdlc_exchange(dir, {"-c"}, SIGTERM);
  const std::vector<std::string> want{
      "kav1 len=0002  T: c1930000 00000000 fm: SNRM P/F=1",
      "kav1 len=0002  R: c1730000 00000000 fm: UA P/F=1",
      "kav1 len=0002  T: c1110000 00000000 fm: RR P/F=1 Nr=0",
      "kav1 len=0002  R: c1110000 00000000 fm: RR P/F=1 Nr=0",
      "kav1 len=0007  T: c1106865 6c6c6f00 fm: I-FR P/F=1 Nr=0 Ns=0",
      "kav1 len=0002  R: c1310000 00000000 fm: RR P/F=1 Nr=1",
      "kav1 len=0007  T: c1146167 61696e00 fm: I-FR P/F=1 Nr=0 Ns=2",
      "kav1 len=0002  R: c1390000 00000000 fm: REJ P/F=1 Nr=1",
      "kav1 len=0007  T: c112776f 726c6400 fm: I-FR P/F=1 Nr=0 Ns=1",
      "kav1 len=0002  R: c1510000 00000000 fm: RR P/F=1 Nr=2",
      "kav1 len=0007  T: c1146167 61696e00 fm: I-FR P/F=1 Nr=0 Ns=2",
      "kav1 len=0002  R: c1710000 00000000 fm: RR P/F=1 Nr=3",
      "kav1 len=0006  T: c1f37069 6e670000 fm: TEST P/F=1",
      "kav1 len=0006  R: c1f37069 6e670000 fm: TEST P/F=1",
      "kav1 len=0002  T: c1530000 00000000 fm: RD/DISC P/F=1",
      "kav1 len=0002  R: c1730000 00000000 fm: UA P/F=1",
  };
  EXPECT_EQ(frame_lines(r.out, "kav1"), want) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

/// A frame as zeb_trace's line shows it: direction, length, first byte
/// (the address) and second (the control field).
struct TracedFrame {
  char direction;  // 'T' or 'R'
  unsigned len;
  unsigned address;
  unsigned control;
};

std::vector<TracedFrame> traced_frames(const std::vector<std::string>& lines) {
  std::vector<TracedFrame> frames;
  for (const std::string& l : lines) {
    TracedFrame f{};
    unsigned data1 = 0;
    char name[16];
    if (std::sscanf(l.c_str(), "%15s len=%u  %c: %x", name, &f.len, &f.direction, &data1) != 4) {
      ADD_FAILURE() << "not a frame line: " << l;
      continue;
    }
    f.address = data1 >> 24;
    f.control = (data1 >> 16) & 0xff;
    frames.push_back(f);
  }
  return frames;
}

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}

/// One frame's row as tshark's SDLC dissector must decode it, from the
/// control field's bits: its kind, then N(R) and N(S) (I), the supervisory
/// function and N(R) (S), or the modifier (U); and P/F in every kind.
std::vector<std::string> decoded_as(const TracedFrame& f) {
  const unsigned c = f.control;
  const std::string nr = std::to_string(c >> 5);
  const std::string pf = std::to_string((c >> 4) & 1);
  const std::string held = std::to_string(std::min(f.len, 8u));
  std::vector<std::string> row = {"kav1", f.direction == 'T' ? "0x00000002" : "0x00000001",
                                  std::to_string(f.len), held, hex2(f.address)};
  if ((c & 1) == 0) {
    row.insert(row.end(), {"0x00", "", "", nr, std::to_string((c >> 1) & 7), pf});
  } else if ((c & 3) == 1) {
    row.insert(row.end(), {"0x01", hex2((c >> 2) & 3), "", nr, "", pf});
  } else {
    row.insert(row.end(), {"0x03", "", hex2((c & 0xec) >> 2), "", "", pf});
  }
  return row;
}

/// The P/F and the modifier each stand in one of two fields, by whether
/// the dissector took the frame as a command or a response: one column each.
/// The dissector shows P/F only when it is set.
std::vector<std::string> merged(const std::vector<std::string>& r) {
  // interface, direction, len, cap_len, address, ftype, s_ftype, cmd, resp, n_r, n_s, p, f
  const std::string pf = r[11].empty() ? r[12] : r[11];
  return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7].empty() ? r[8] : r[7],
          r[9], r[10], pf.empty() ? "0" : pf};
}

// The exchange of the example sender with kavd's SDLC station, captured
// with -w while it is printed, and read back by tshark: a packet for every
// frame line, in order, on the port's interface, with its direction and
// length, and its control field decoded by tshark's SDLC dissector as the
// bits say, among them I, S and U frames. An interrupt ends the tracer.
TEST(ZebTraceSim, CaptureOfAnSdlcExchangeReadsBackInTshark) {
  SKIP_WITHOUT_TSHARK(tshark);
  testsupport::TempDir dir;
  const std::string file = dir / "exchange.pcapng";
  const auto r = trace_sdlc_exchange(dir, {"-c", "-w", file}, SIGINT);
  ASSERT_EQ(r.signal, SIGINT) << r.err;

  const std::vector<TracedFrame> frames = traced_frames(frame_lines(r.out, "kav1"));
  std::vector<std::vector<std::string>> want;
  std::set<std::string> kinds;
  for (const TracedFrame& f : frames) {
    want.push_back(decoded_as(f));
    kinds.insert(want.back()[5]);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"0x00", "0x01", "0x03"})) << "I, S and U frames";

  std::vector<std::vector<std::string>> got;
  for (const auto& row : zeb_trace_test::tshark_fields(
           tshark, file,
           {"frame.interface_name", "frame.packet_flags_direction", "frame.len", "frame.cap_len",
            "sdlc.address", "sdlc.control.ftype", "sdlc.control.s_ftype",
            "sdlc.control.u_modifier_cmd", "sdlc.control.u_modifier_resp", "sdlc.control.n_r",
            "sdlc.control.n_s", "sdlc.control.p", "sdlc.control.f"}))
    got.push_back(merged(row));
  EXPECT_EQ(got, want) << r.out;
}

}  // namespace
