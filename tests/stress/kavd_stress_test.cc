// The simulated card under a storm of clients: 200 at once doing random
// valid and invalid requests, malformed records and abrupt disconnects,
// with a loop test running beside them on a port the storm leaves alone.
// Afterwards the card must answer normally, hold no stream it was left
// with, and the loop test must have lost nothing.
//
// The storm's choices come from a seeded generator; the seed is printed,
// and KAVD_STRESS_SEED=N runs the same choices again (the interleaving of
// the threads still varies from run to run).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "kavd/simulator.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"
#include "tests/stress/census.h"
#include "tests/stress/probe_stream.h"
#include "tests/stress/storm.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace stress {
namespace {

namespace wire = streams::wire;
namespace pa = portaccess;
using namespace std::chrono_literals;

constexpr int CLIENTS = 200;
constexpr int THREADS = 4;
/// The storm lasts this long at least, and at least as long as the loop.
constexpr auto STORM_TIME = 10s;
/// How long the card may take to forget the streams closed at the end.
constexpr auto SETTLE_TIME = 10s;

/// Card 0 (kav0 to kav3) and card 4 (kav4 to kav7); kav0 carries the loop
/// test and nothing of the storm.
const std::vector<int> CARDS = {0, 4};
const Ports PORTS = {{1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};

std::uint64_t storm_seed() {
  if (const char* s = std::getenv("KAVD_STRESS_SEED")) return std::strtoull(s, nullptr, 0);
  return std::random_device{}();
}

/// Text with its control characters spelled out, for failure messages.
std::string visible(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n\n";
    else out += c;
  }
  return out;
}

/// A regular expression matching text exactly.
std::string literal(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}-<>", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

/// What the loop test prints for 2000 frames of 100 bytes all returned
/// intact: the set-up lines, progress counts as time passes, the final
/// count, the sent-and-received line, a table of zeros and the speed; no
/// line of lost or damaged frames.
const std::regex& loop_report() {
  static const std::regex r(
      literal("kav0: [ Using /dev/kav0 ]\n"
              "kav0: speed=9600, loopback=yes, nrzi=no, txc=baud, rxc=baud\n"
              "kav0: [ checking for quiet line ]\n"
              "kav0: [ Trying first packet ]\n"
              "kav0: [ Trying many packets ]\n") +
      "(\r ?kav0: [0-9]+ )*" +
      literal("\r kav0: 2000 \n"
              "kav0: 2000 packets sent, 2000 received\n"
              "Port\tCRC errors    Aborts   Overruns  Underruns     In <-Drops-> Out\n"
              "kav0:\t        0          0          0          0      0             0\n") +
      "kav0: estimated line speed = [0-9]+ bps\n");
  return r;
}

/// Waits until the process holds no descriptor beyond those of baseline
/// and the card counts no stream on any port; returns what is still open
/// (or why the count could not be read) when that does not happen in time.
std::string settle(const std::string& devdir, const std::vector<std::string>& baseline) {
  const auto until = std::chrono::steady_clock::now() + SETTLE_TIME;
  const std::set<std::string> before(baseline.begin(), baseline.end());
  std::string left;
  while (true) {
    // The descriptors first: asking the card opens one for a moment.
    const auto fds = open_descriptors();
    left.clear();
    for (const auto& f : fds)
      if (before.count(f) == 0) left += "descriptor " + f + " was not open before the storm\n";
    const auto streams = streams_per_port(devdir);
    if (!streams) {
      left += "the control socket gave no answer to show\n";
    } else {
      for (const auto& [unit, n] : *streams)
        if (n != 0) left += "kav" + std::to_string(unit) + " holds " + std::to_string(n) + " streams\n";
      if (streams->size() != PORTS.present.size()) left += "show listed " + std::to_string(streams->size()) + " ports\n";
    }
    if (left.empty() || std::chrono::steady_clock::now() > until) return left;
    std::this_thread::sleep_for(50ms);
  }
}

Bytes ioctl_record(std::int32_t id, int cmd, const Bytes& data) {
  return wire::encode(wire::Header{wire::IOCTL, id, cmd, -1, static_cast<std::int32_t>(data.size())}, data);
}

/// Checks that r is an IOCACK of request id with the given data (or,
/// when only the length is known, of that length).
void expect_ack(const std::optional<wire::Record>& r, std::int32_t id, const Bytes* data, std::size_t len) {
  ASSERT_TRUE(r.has_value()) << "no answer";
  EXPECT_EQ(r->h.type, wire::IOCACK);
  EXPECT_EQ(r->h.w1, id);
  EXPECT_EQ(r->h.w2, 0);
  EXPECT_EQ(r->h.w4, 0);
  if (data != nullptr) {
    EXPECT_EQ(r->payload, *data);
  }
  EXPECT_EQ(r->payload.size(), len);
}

/// The card's ordinary service on one port: attach a clone stream, read
/// the mode, set one, read it back, read the statistics.
void expect_port_answers(const std::string& devdir, int unit) {
  SCOPED_TRACE("kav" + std::to_string(unit));
  ProbeStream s(devdir + "/kav");
  ASSERT_TRUE(s.connected());
  const auto ack = s.ask(attach_request(static_cast<std::uint32_t>(unit)).pkt);
  ASSERT_TRUE(ack.has_value()) << "no answer to the attach";
  EXPECT_EQ(ack->h.type, wire::MSG);
  EXPECT_EQ(ack->h.w1, 1);
  EXPECT_EQ(ack->payload, testsupport::words({DL_OK_ACK, DL_ATTACH_REQ}));

  expect_ack(s.ask(ioctl_record(1, pa::S_IOCGETMODE, Bytes(sizeof(pa::scc_mode)))), 1, nullptr,
             sizeof(pa::scc_mode));
  pa::scc_mode m{};
  m.sm_txc = pa::CLK_BAUD;
  m.sm_rxc = pa::CLK_LINE;
  m.sm_baud = 64000;
  const Bytes mode = testsupport::bytes_of(m);
  expect_ack(s.ask(ioctl_record(2, pa::S_IOCSETMODE, mode)), 2, &mode, mode.size());
  expect_ack(s.ask(ioctl_record(3, pa::S_IOCGETMODE, Bytes(sizeof(pa::scc_mode)))), 3, &mode, mode.size());
  expect_ack(s.ask(ioctl_record(4, pa::S_IOCGETSTATS, Bytes(sizeof(pa::port_stats)))), 4, nullptr,
             sizeof(pa::port_stats));
}

void print_tally(std::uint64_t seed, const Tally& t) {
  std::printf(
      "storm seed %llu (KAVD_STRESS_SEED=%llu runs it again)\n"
      "rounds: %llu talking, %llu writing, %llu idle, %llu control\n"
      "requests %llu, answers right %llu, ignored records %llu, frames sent %llu, received %llu\n"
      "malformed records %llu, streams dropped for them %llu, ended halfway through a record %llu\n"
      "closed with answers owed %llu, writers closed with frames queued %llu, hang-ups %llu\n"
      "control commands answered %llu, connections retried %llu, faults %zu\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(t.talks), static_cast<unsigned long long>(t.writers),
      static_cast<unsigned long long>(t.idles), static_cast<unsigned long long>(t.ctls),
      static_cast<unsigned long long>(t.requests), static_cast<unsigned long long>(t.answers),
      static_cast<unsigned long long>(t.ignored), static_cast<unsigned long long>(t.frames_sent),
      static_cast<unsigned long long>(t.frames_received), static_cast<unsigned long long>(t.malformed),
      static_cast<unsigned long long>(t.drops), static_cast<unsigned long long>(t.half_records),
      static_cast<unsigned long long>(t.abrupt), static_cast<unsigned long long>(t.queued_closes),
      static_cast<unsigned long long>(t.hangups), static_cast<unsigned long long>(t.ctl_answers),
      static_cast<unsigned long long>(t.connect_retries), t.faults.size());
  std::fflush(stdout);
}

TEST(KavdStress, CardSurvivesAStormAndTheLoopBesideItLosesNothing) {
  const std::uint64_t seed = storm_seed();
  std::printf("storm seed %llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));

  testsupport::TempDir dir;
  kavd::Options o;
  o.devdir = dir.path();
  o.cards = CARDS;
  // Lines carry frames in no time, so 2000 frames make a short loop test.
  o.unlimited = true;
  kavd::BackgroundSimulator sim(o);
  const std::vector<std::string> baseline = open_descriptors();

  Tally tally;
  int peak = 0;
  testsupport::ToolResult loop;
  {
    Storm storm(StormSetup{dir.path(), PORTS}, CLIENTS, THREADS, seed);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);  // the storm at full strength first
    loop = testsupport::run_tool("zeb_loop", {"-t", "1", "-c", "2000", "-l", "100", "kav0"},
                                 {.devdir = dir.path(), .stdin_text = "", .timeout_ms = 90000});
    std::this_thread::sleep_until(start + STORM_TIME);
    peak = storm.peak();
    tally = storm.stop();
  }
  print_tally(seed, tally);
  std::printf("clients connected at once: %d at most\n", peak);

  // Every answer the storm got was the right one.
  for (std::size_t i = 0; i < tally.faults.size() && i < 30; ++i) ADD_FAILURE() << tally.faults[i];
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.size() << " faults; seed " << seed;
  EXPECT_EQ(peak, CLIENTS) << "clients connected at once";
  // The storm did what it is for: a storm that never reached a behaviour
  // proves nothing about it.
  EXPECT_GT(tally.answers, 0u);
  EXPECT_GT(tally.frames_sent, 0u);
  EXPECT_GT(tally.drops, 0u);
  EXPECT_GT(tally.half_records, 0u);
  EXPECT_GT(tally.abrupt, 0u);
  EXPECT_GT(tally.queued_closes, 0u);
  EXPECT_GT(tally.ctl_answers, 0u);
  EXPECT_GT(tally.hangups, 0u);

  // The loop test beside the storm lost and damaged nothing.
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.err, "open(/dev/kav0)\n");
  EXPECT_TRUE(std::regex_match(loop.out, loop_report())) << visible(loop.out);

  // The card forgets every stream the storm closed.
  EXPECT_EQ(settle(dir.path(), baseline), "");

  // It serves every port as before, and forgets these streams as well.
  for (const int unit : PORTS.present) expect_port_answers(dir.path(), unit);
  EXPECT_EQ(settle(dir.path(), baseline), "");
}

}  // namespace
}  // namespace stress
