// The loop test on the simulated card with the line's fault controls set:
// damaged, short and missing frames, frames lost to the transmitter, a
// reader that falls behind, and the data stream hung up under the run.
// The card's faults come from its seeded generator, so each case knows
// beforehand, frame by frame, what returns.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <regex>
#include <thread>

#include "tests/zeb_loop/line_faults.h"
#include "tests/zeb_loop/loop_cases.h"
#include "tests/zeb_loop/sim_card.h"

namespace {

using namespace testsupport;
using namespace zeb_loop_test;

const std::string kMany = "kav0: [ Trying many packets ]\n";
const std::string kTotal =
    "kav0: Loopback has TOTALLY FAILED - kav0: no packets returned after 5 attempts\n";
const std::string kNoClock = "kav0: No packets transmitted - no transmit clock present\n";

std::string hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (const std::uint8_t c : b) {
    std::snprintf(two, sizeof two, "%02X", c);
    s += two;
  }
  return s;
}

/// What a run does, frame by frame, with the faults given.
struct Prediction {
  std::string out;  // standard output, progress and speed taken out
  int status = 0;
  int first_failed = 0;   // attempts of the first frame that failed
  int first_waits = 0;    // of those, frames that never came (an 8 s wait each)
  int damaged = 0;        // frames of the run back with a changed byte
  int shortened = 0;      // frames of the run back shorter
  int missing = 0;        // frames of the run that never came back
};

/// One frame read back: the lines it prints, true when it is the test frame.
bool check_frame(const Returned& r, const Bytes& frame, bool verbose, std::string& out) {
  if (r.bytes.size() != frame.size()) {
    out += "kav0: len " + std::to_string(r.bytes.size()) + " should be " + std::to_string(frame.size()) + "\n";
    return false;
  }
  if (r.bytes == frame) return true;
  out += "kav0: Received corrupted data packet!\n";
  if (verbose) out += "           " + hex(r.bytes) + "\nshould be " + hex(frame) + "\n";
  return false;
}

Prediction predict(const std::vector<std::string>& words, int length, int frames, bool verbose) {
  LineFaults line(words);
  const Bytes frame = test_frame(length);
  Prediction p;
  const std::string cfg = "kav0: speed=64000, loopback=no, nrzi=no, txc=baud, rxc=rxc\n";
  p.out = (verbose ? "zeb_loop: verbose mode\n" : "") + head(cfg);
  bool passed = false, any_sent = false;
  for (int i = 0; i < 5 && !passed; ++i) {
    const Returned r = line.next(frame);
    any_sent = any_sent || r.sent;
    if (!r.arrived) {
      p.out += "kav0: poll: nothing to read.\n";
      ++p.first_waits;
    } else {
      passed = check_frame(r, frame, verbose, p.out);
    }
    if (!passed) ++p.first_failed;
  }
  if (!passed) {
    p.out += kTotal + (any_sent ? "" : kNoClock);
    p.status = 1;
    return p;
  }
  p.out += kMany;
  int unsent = 0, bad = 0, crc = 0, aborts = 0, over = 0;
  for (int i = 0; i < frames; ++i) {
    const Returned r = line.next(frame);
    if (!r.sent) {
      ++unsent;
      ++aborts;  // the underrun reaches the receiver as an abort
    }
    if (r.lost_to == kavd::Fault::crc) ++crc;
    if (r.lost_to == kavd::Fault::abort) ++aborts;
    if (r.lost_to == kavd::Fault::overrun) ++over;
    if (!r.arrived) {
      ++p.missing;
      continue;
    }
    if (check_frame(r, frame, verbose, p.out)) continue;
    ++bad;
    ++(r.bytes.size() == frame.size() ? p.damaged : p.shortened);
  }
  const int received = frames - p.missing;
  p.out += count(received);
  if (bad) p.out += "kav0: " + std::to_string(bad) + " packets with wrong data received!\n";
  if (unsent) p.out += "kav0: " + std::to_string(unsent) + " packets lost in outbound queueing\n";
  p.out += "kav0: " + std::to_string(frames) + " packets sent, " + std::to_string(received) + " received\n" +
           counter_table(crc, aborts, over, unsent);
  return p;
}

/// Faults set before the run; the seed is the first that gives the case
/// what it is about.
struct FaultCase {
  const char* name;
  std::vector<std::string> faults;  // NAME=RATE words
  std::vector<std::string> args;    // zeb_loop's options besides -t, -s and the port
  int length;
  int frames;
  std::function<bool(const Prediction&)> wanted;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

bool first_passes(const Prediction& p) { return p.status == 0 && p.first_failed == 0; }

const FaultCase kFaults[] = {
    {"damaged and short frames dumped", {"corrupt=0.1", "truncate=0.1"}, {"-v", "-l", "8", "-c", "60"}, 8, 60,
     [](const Prediction& p) { return first_passes(p) && p.damaged >= 2 && p.shortened >= 2 && p.missing == 0; }},
    {"damaged frames without dumps", {"corrupt=0.2"}, {"-l", "30", "-c", "40"}, 30, 40,
     [](const Prediction& p) { return first_passes(p) && p.damaged >= 3; }},
    {"first frame damaged then intact", {"corrupt=0.3"}, {"-v", "-l", "8", "-c", "20"}, 8, 20,
     [](const Prediction& p) { return p.status == 0 && p.first_failed == 1 && p.first_waits == 0; }},
    {"first frame short twice", {"truncate=0.5"}, {"-v", "-l", "8", "-c", "10"}, 8, 10,
     [](const Prediction& p) {
       return p.status == 0 && p.first_failed == 2 && p.first_waits == 0 && p.missing == 0;
     }},
    {"frames cut to nothing", {"truncate=0.2"}, {"-l", "8", "-c", "40"}, 8, 40,
     [](const Prediction& p) { return first_passes(p) && p.missing >= 1; }},
    {"outbound losses to underruns", {"underrun=0.05"}, {"-c", "100"}, 100, 100,
     [](const Prediction& p) { return first_passes(p) && p.missing >= 2; }},
    {"CRC errors", {"crc=0.05"}, {"-c", "100"}, 100, 100,
     [](const Prediction& p) { return first_passes(p) && p.missing >= 2; }},
    {"overruns and aborts", {"overrun=0.03", "abort=0.03"}, {"-c", "100"}, 100, 100,
     [](const Prediction& p) { return first_passes(p) && p.missing >= 3; }},
};

class SimFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultTest, EveryFrameAsTheLineLeftIt) {
  const FaultCase& c = GetParam();
  const bool verbose = c.args[0] == "-v";
  std::vector<std::string> words;
  Prediction p;
  for (int seed = 1;; ++seed) {
    ASSERT_LT(seed, 10000) << "no seed gives the case";
    words = c.faults;
    words.push_back("seed=" + std::to_string(seed));
    p = predict(words, c.length, c.frames, verbose);
    if (c.wanted(p)) break;
  }
  SimCard card({"kav0=plug"});
  std::vector<std::string> ctl = {"fault", "kav0"};
  ctl.insert(ctl.end(), words.begin(), words.end());
  card.ctl(ctl);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-t", "2", "-s", "64000", "kav0"});
  const ToolResult r = card.run("zeb_loop", args, 100000);
  const Split s = split_run(r.out);
  EXPECT_EQ(s.fixed, p.out) << words.back();
  expect_progress_sane(s);
  EXPECT_TRUE(s.speed.has_value());
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, p.status);
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimFaultTest, ::testing::ValuesIn(kFaults), param_name);

/// A stream on the port's node that reads nothing until the end.
class IdleReader {
 public:
  explicit IdleReader(const std::string& node) : fd_(::socket(AF_UNIX, SOCK_SEQPACKET, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    node.copy(a.sun_path, sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~IdleReader() { ::close(fd_); }
  IdleReader(const IdleReader&) = delete;
  IdleReader& operator=(const IdleReader&) = delete;
  /// Reads what waits, and what the driver still holds for it, until a
  /// second passes without any; returns the records read.
  int drain() {
    int n = 0;
    char buf[8192];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 1000) == 1 && ::recv(fd_, buf, sizeof buf, 0) > 0) ++n;
    return n;
  }

 private:
  int fd_;
};

TEST(ZebLoopSimInbound, ReaderFallingBehindIsCountedNotTheTools) {
  SimCard card({"kav0=plug"});
  IdleReader idle(card.dir() + "/kav0");
  const int frames = 2000;
  const ToolResult r = card.run("zeb_loop", {"-t", "2", "-s", "2048000", "-c", std::to_string(frames), "kav0"});
  const Split s = split_run(r.out);
  // The idle stream saw the first frame and what its queue held of the
  // run; every other frame of the run it missed is a drop on the way in.
  const int seen = idle.drain();
  ASSERT_GT(seen, 1);
  ASSERT_LT(seen, frames) << "the idle stream missed nothing";
  EXPECT_EQ(s.fixed, head("kav0: speed=2048000, loopback=no, nrzi=no, txc=baud, rxc=rxc\n") + kMany +
                         count(frames) + "kav0: 2000 packets sent, 2000 received\n" +
                         counter_table(0, 0, 0, 0, frames - (seen - 1), 0));
  EXPECT_EQ(r.status, 0);
}

/// The card hangs up every stream of the port while the run sends: the
/// lock-up ends the sending, the frames already read back are counted,
/// and the control stream, hung up as well, can give no counters.
struct HangCase {
  const char* name;
  const char* frames;
};
void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

const HangCase kHangs[] = {
    {"counted run", "100000"},
    {"endless run", "0"},
};

class SimHangUpTest : public ::testing::TestWithParam<HangCase> {};

TEST_P(SimHangUpTest, LockedUpThenTheCount) {
  SimCard card({"kav0=plug"});
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "2", "-s", "64000", "-c", GetParam().frames, "kav0"},
                   {.devdir = card.dir()});
  ASSERT_TRUE(wait_for_output(tool, "\rkav0: 0 ", 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  card.ctl({"hangup", "kav0"});
  const ToolResult r = tool.wait(30000);
  const Split s = split_run(r.out);
  const std::string start = head("kav0: speed=64000, loopback=no, nrzi=no, txc=baud, rxc=rxc\n") + kMany +
                            "kav0: OUTPUT HAS LOCKED UP!!!\n";
  ASSERT_TRUE(s.fixed.starts_with(start)) << s.fixed;
  std::smatch m;
  const std::string rest = s.fixed.substr(start.size());
  ASSERT_TRUE(std::regex_match(rest, m, std::regex("\r kav0: ([0-9]+) \n"))) << rest;
  // 700 ms and more of a line carrying some 75 frames a second: frames
  // were counted, and no end-of-file read was taken for one.
  EXPECT_GT(std::stoi(m[1]), 20);
  EXPECT_LT(std::stoi(m[1]), 400);
  EXPECT_EQ(r.err, "open(/dev/kav0)\nS_IOCGETSTATS: No such device or address\n");
  EXPECT_EQ(r.status, 1);
  // No restore after a run that could not finish.
  EXPECT_EQ(card.settings(),
            "port=kav0 speed=64000, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n"
            "\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\n");
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimHangUpTest, ::testing::ValuesIn(kHangs), param_name);

/// The card hangs up the data stream alone: the lock-up ends the sending,
/// and the control stream still gives the counters, so the whole report
/// follows and the mode is restored.
class SimDataHangUpTest : public ::testing::TestWithParam<HangCase> {};

TEST_P(SimDataHangUpTest, LockedUpThenTheWholeReport) {
  SimCard card({"kav0=plug"});
  ToolProcess tool(tool_path("zeb_loop"), {"-t", "2", "-s", "64000", "-c", GetParam().frames, "kav0"},
                   {.devdir = card.dir()});
  ASSERT_TRUE(wait_for_output(tool, "\rkav0: 0 ", 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  card.ctl({"hangup", "kav0", "data"});
  const ToolResult r = tool.wait(30000);
  const Split s = split_run(r.out);
  const std::string start = head("kav0: speed=64000, loopback=no, nrzi=no, txc=baud, rxc=rxc\n") + kMany +
                            "kav0: OUTPUT HAS LOCKED UP!!!\n";
  ASSERT_TRUE(s.fixed.starts_with(start)) << s.fixed;
  const std::string sent = std::string(GetParam().frames) == "0" ? "8192" : GetParam().frames;
  std::smatch m;
  const std::string rest = s.fixed.substr(start.size());
  ASSERT_TRUE(std::regex_match(
      rest, m,
      std::regex("\r kav0: ([0-9]+) \n"
                 "kav0: [0-9]+ packets lost in outbound queueing\n"
                 "(kav0: [0-9]+ packets lost in inbound queueing\n)?"
                 "kav0: " + sent + " packets sent, \\1 received\n"
                 "Port\tCRC errors    Aborts   Overruns  Underruns     In <-Drops-> Out\n"
                 "kav0:\t +0  +0  +0  +0  +[0-9]+  +0\n")))
      << rest;
  EXPECT_GT(std::stoi(m[1]), 20);
  EXPECT_TRUE(s.speed.has_value());
  EXPECT_EQ(r.err, "open(/dev/kav0)\n");
  EXPECT_EQ(r.status, 0);
  // A complete run: the mode of before the test is back.
  EXPECT_EQ(card.settings(),
            "port=kav0 speed=9600, mode=fdx, loopback=no, nrzi=no, mtu=1600, mru=1600,\n"
            "\ttxc=baud, rxc=rxc, txd=txd, rxd=rxd, signal=no.\n");
}

INSTANTIATE_TEST_SUITE_P(ZebLoopSim, SimDataHangUpTest, ::testing::ValuesIn(kHangs), param_name);

}  // namespace
