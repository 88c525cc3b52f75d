// The card's trace: the ring and its requests, and the events the driver
// records for what it does.
#include <gtest/gtest.h>

#include <ctime>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/trace_rec.h"
#include "tests/kavd/line_harness.h"

namespace kavdtest {
namespace {

namespace wire = streams::wire;
using portaccess::trace_rec;

/// A stream attached to the trace, tracing on with the given verbosity.
std::unique_ptr<RawStream> trace_stream(SimInDir& sim, std::int32_t verbose) {
  // Attaching comes first because the trace request is made on a stream already attached to
  // TRACE_PPA. A verbosity of 0 still turns tracing on: callers that pass 0 find records in the
  // ring.
  auto t = std::make_unique<RawStream>(sim.node("kav"));
  expect_pcproto(t->attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  EXPECT_EQ(t->ioctl(pa::S_IOCSETTRACE, int32_bytes(verbose))->h.type, wire::IOCACK);
  return t;
}

/// Every record waiting, oldest first, until ENODATA.
std::vector<trace_rec> drain(RawStream& t) {
  std::vector<trace_rec> out;
  while (true) {
    // Each request takes one record out of the ring, so draining empties it, and a second drain
    // returns only what was recorded in between.
    const auto r = t.ioctl(pa::S_IOCGETTRACE, Bytes(24));
    // A missing reply ends the loop just as a refusal does, so a dead driver cannot keep it
    // running. Only a refusal with ENODATA passes the check; after any other ending the test is
    // marked failed, and the caller still gets the records read so far.
    if (!r || r->h.type != wire::IOCACK) {
      EXPECT_TRUE(r && r->h.type == wire::IOCNAK && r->h.w2 == ENODATA);
      return out;
    }
    out.push_back(record_from<trace_rec>(r->payload));
  }
}

/// The events of the records, in order, those of one unit only.
std::vector<int> events(const std::vector<trace_rec>& rs, int unit) {
  // The ring is shared by the card's units, so an exact sequence can only be compared once the
  // records of a single unit are picked out.
  std::vector<int> out;
  for (const auto& r : rs)
    if (r.tr_unit == unit) out.push_back(r.tr_event);
  return out;
}

TEST(TraceTest, NothingIsRecordedUntilTracingStarts) {
  SimInDir sim;
  RawStream port(sim.node("kav0"));
  // With tracing on, this request would leave an event 21, as the last step of
  // ClearEmptiesTheRingAndItsLostCount shows. Here it comes before tracing and must leave nothing.
  stats(port);
  RawStream t(sim.node("kav"));
  // The attach is done by hand, not through trace_stream, because that helper would also start
  // tracing.
  expect_pcproto(t.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
  EXPECT_TRUE(drain(t).empty());
}

TEST(TraceTest, RingKeepsTheNewestAndCountsTheLost) {
  SimInDir sim;
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav2"));
  constexpr int N = 9000;
  // Even requests are GETMRU and odd ones GETMTU, so neighbouring records must differ in tr_data1.
  // A record lost or doubled in the middle of the ring would put two equal ones side by side.
  for (int i = 0; i < N; ++i) ASSERT_TRUE(port.ioctl(i % 2 ? pa::S_IOCGETMTU : pa::S_IOCGETMRU, Bytes(4)));
  const auto shown = ctl(sim.dir(), "show");
  EXPECT_TRUE(shown.text.ends_with("trace on verbose=0 waiting=8192 lost=808\n")) << shown.text;
  const auto rs = drain(*t);
  // The ring holds 8192 records, so 9000 - 8192 = 808 are overwritten. The survivors are i = 808,
  // which is even, up to i = 8999, which is odd; that fixes the request expected at each end.
  ASSERT_EQ(rs.size(), 8192u);
  // The oldest 808 are gone: the first left is request 809 (a GETMRU).
  EXPECT_EQ(rs.front().tr_data1, static_cast<std::uint32_t>(pa::S_IOCGETMRU));
  EXPECT_EQ(rs.back().tr_data1, static_cast<std::uint32_t>(pa::S_IOCGETMTU));
  for (std::size_t i = 1; i < rs.size(); ++i) {
    EXPECT_EQ(rs[i].tr_event, 21);
    EXPECT_EQ(rs[i].tr_unit, 2);
    EXPECT_NE(rs[i].tr_data1, rs[i - 1].tr_data1);
    EXPECT_GE(rs[i].tr_stamp, rs[i - 1].tr_stamp);
  }
  // Each record was handed out once.
  EXPECT_TRUE(drain(*t).empty());
}

TEST(TraceTest, ClearEmptiesTheRingAndItsLostCount) {
  SimInDir sim;
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav0"));
  // Eight more than the ring's 8192 records, so the lost count is above zero before the clear and
  // its return to 0 means something.
  for (int i = 0; i < 8200; ++i) ASSERT_TRUE(port.ioctl(pa::S_IOCGETMTU, Bytes(4)));
  EXPECT_EQ(t->ioctl(pa::S_IOCCLRTRACE, Bytes(80))->h.type, wire::IOCACK);
  EXPECT_TRUE(ctl(sim.dir(), "show").text.ends_with("trace on verbose=0 waiting=0 lost=0\n"));
  EXPECT_TRUE(drain(*t).empty());
  // Clearing does not stop tracing: one more request must leave exactly one new record.
  stats(port);
  EXPECT_EQ(events(drain(*t), 0), (std::vector<int>{21}));
}

TEST(TraceTest, RequestsModesAndResetsAreRecorded) {
  SimInDir sim;
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav3"));
  set_mode(port, line_mode(2, 2, pa::CONN_NRZI, 64000));
  const auto refused = port.ioctl(pa::S_IOCSETMODE, [] {
    Bytes b(12);
    // The 9 in the first argument is what gets this mode refused; a 2 in its place was accepted
    // just above.
    const auto m = line_mode(9, 2, 0, 64000);
    std::memcpy(b.data(), &m, 12);
    return b;
  }());
  EXPECT_EQ(refused->h.type, wire::IOCNAK);
  EXPECT_EQ(port.ioctl(pa::S_IOCZEBRESET, Bytes(12))->h.type, wire::IOCACK);
  const auto rs = drain(*t);
  // The accepted mode gives 21 then 16. The refused one gives only its 21, so event 16 marks a
  // mode that took effect, not one that was asked for. The reset gives 21 and then a pair of 19s,
  // told apart by TR_BEGIN and TR_END.
  ASSERT_EQ(events(rs, 3), (std::vector<int>{21, 16, 21, 21, 19, 19}));
  EXPECT_EQ(rs[0].tr_data1, static_cast<std::uint32_t>(pa::S_IOCSETMODE));
  EXPECT_EQ(rs[1].tr_data1, static_cast<std::uint32_t>(pa::CONN_NRZI));
  EXPECT_EQ(rs[3].tr_data1, static_cast<std::uint32_t>(pa::S_IOCZEBRESET));
  EXPECT_EQ(rs[4].tr_data1, pa::TR_BEGIN);
  EXPECT_EQ(rs[5].tr_data1, pa::TR_END);
}

TEST(TraceTest, FramesSentAndReceivedWithTheirFirstEightBytes) {
  SimInDir sim;
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav1"));
  set_mode(port, line_mode(2, 2, pa::CONN_LOOPBACK, 64000));
  const std::time_t before = std::time(nullptr);
  // Twelve bytes, more than the two data words can hold: the last four, 07 to 0a, show up in a
  // record only through tr_len.
  const Bytes frame{0xff, 0x13, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};
  ASSERT_TRUE(send_frame(port, frame));
  ASSERT_EQ(recv_frame(port), frame);
  const std::time_t after = std::time(nullptr);
  const auto rs = drain(*t);
  // Request, mode; then the transmitter starts, sends and goes quiet; the
  // frame comes in.
  ASSERT_EQ(events(rs, 1), (std::vector<int>{21, 16, 32, 40, 61, 260, 261, 32, 259}));
  for (const auto& r : rs) {
    if (r.tr_event != 260 && r.tr_event != 261) continue;
    EXPECT_EQ(r.tr_len, 12);
    // The bytes are packed with the first one highest, whatever the host's byte order: ff 13 01 02
    // reads as 0xff130102.
    EXPECT_EQ(r.tr_data1, 0xff130102u);
    EXPECT_EQ(r.tr_data2, 0x03040506u);
    EXPECT_GE(r.tr_time, before);
    EXPECT_LE(r.tr_time, after);
  }
  EXPECT_EQ(rs[2].tr_data1, 0u);  // TS_OFF -> TS_TX
  EXPECT_EQ(rs[2].tr_data2, 3u);
  EXPECT_EQ(rs[3].tr_data2, 12u);  // Tx-Start length
  EXPECT_EQ(rs[4].tr_data1, 0u);   // Tx Done, no error
  EXPECT_EQ(rs[4].tr_data2, 12u);
  EXPECT_EQ(rs[7].tr_data1, 3u);   // TS_TX -> TS_OFF
  EXPECT_EQ(rs[7].tr_data2, 0u);
}

TEST(TraceTest, ShortFramesLeaveZerosInTheDataWords) {
  SimInDir sim;
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav1"));
  set_mode(port, line_mode(2, 2, pa::CONN_LOOPBACK, 64000));
  // Three bytes fill only part of the first word: c1 73 09 and a zero give 0xc1730900, and the
  // second word stays 0.
  ASSERT_TRUE(send_frame(port, Bytes{0xc1, 0x73, 0x09}));
  ASSERT_TRUE(recv_frame(port).has_value());
  for (const auto& r : drain(*t)) {
    if (r.tr_event != 261) continue;
    EXPECT_EQ(r.tr_len, 3);
    EXPECT_EQ(r.tr_data1, 0xc1730900u);
    EXPECT_EQ(r.tr_data2, 0u);
  }
}

TEST(TraceTest, ReceiveErrorsAndSignalChanges) {
  kavd::Options o;
  o.unlimited = true;
  SimInDir sim(o);
  auto t = trace_stream(sim, 0);
  RawStream port(sim.node("kav0"));
  set_mode(port, line_mode(2, 2, pa::CONN_LOOPBACK, 64000));
  // With the limit at 10, the frame of 11 bytes below is one byte too long.
  ASSERT_EQ(port.ioctl(pa::S_IOCSETMRU, int32_bytes(10))->h.type, wire::IOCACK);
  ASSERT_TRUE(send_frame(port, Bytes(11, 1)));  // too long
  ASSERT_TRUE(ctl(sim.dir(), "fault kav0 crc=1").ok);
  ASSERT_TRUE(send_frame(port, Bytes(5, 1)));
  ASSERT_TRUE(ctl(sim.dir(), "fault kav0 off overrun=1").ok);
  ASSERT_TRUE(send_frame(port, Bytes(5, 1)));
  ASSERT_TRUE(ctl(sim.dir(), "fault kav0 off truncate=1").ok);
  ASSERT_TRUE(send_frame(port, Bytes(1, 1)));  // cut to nothing
  stats(port);
  ASSERT_TRUE(ctl(sim.dir(), "line kav0 plug").ok);
  ASSERT_TRUE(ctl(sim.dir(), "line kav0 none").ok);
  std::vector<trace_rec> errors;
  // The ordinary events of requests, modes and sending are dropped, but 261, a frame received
  // whole, is kept. If one of the faulty frames were delivered, its 261 would break the expected
  // list.
  for (const auto& r : drain(*t))
    if (r.tr_event != 21 && r.tr_event != 16 && r.tr_event != 32 && r.tr_event != 40 && r.tr_event != 61 &&
        r.tr_event != 260 && r.tr_event != 259)
      errors.push_back(r);
  // In order of cause: 102 for the long frame, 67 for the CRC fault, 66 for the overrun, 101 for
  // the frame cut to nothing. Plugging the line gives 177 and 179, and unplugging it gives 176 and
  // 178.
  ASSERT_EQ(events(errors, 0), (std::vector<int>{102, 67, 66, 101, 177, 179, 176, 178}));
  EXPECT_EQ(errors[0].tr_data1, 11u);  // byte count of the long frame
  EXPECT_EQ(errors[1].tr_data1, 1u);   // crc errors so far
  EXPECT_EQ(errors[4].tr_data1, 0x28u);  // CTS and DCD up
  EXPECT_EQ(errors[6].tr_data1, 0u);
}

TEST(TraceTest, VerboseAddsTheInterruptLevel) {
  for (const std::int32_t verbose : {0, 1}) {
    SCOPED_TRACE(verbose);
    // A new simulator each time round, so the second list holds no records from the first.
    SimInDir sim;
    auto t = trace_stream(sim, verbose);
    RawStream port(sim.node("kav1"));
    set_mode(port, line_mode(2, 2, pa::CONN_LOOPBACK, 64000));
    ASSERT_TRUE(send_frame(port, Bytes{1, 2, 3}));
    ASSERT_TRUE(recv_frame(port).has_value());
    const auto ev = events(drain(*t), 1);
    // The detailed list keeps these nine events in the same order and puts twelve more between
    // them, so a change to an ordinary event has to be made in both lists.
    const std::vector<int> plain{21, 16, 32, 40, 61, 260, 261, 32, 259};
    // Write put and service; the transmit interrupt; the receive interrupt
    // that sends the frame up.
    const std::vector<int> detailed{21,  16,  192, 194, 194, 32,  40,  194, 240, 241, 49, 61,
                                    260, 240, 240, 261, 99,  105, 240, 32,  259};
    EXPECT_EQ(ev, verbose ? detailed : plain);
  }
}

}  // namespace
}  // namespace kavdtest
