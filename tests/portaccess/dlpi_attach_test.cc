// The attach exchange end to end: dlattachreq and dlokack in dlpi_probe
// against a scripted driver, every row of the failure table.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/portaccess/probe.h"

namespace {

using testsupport::Bytes;
using testsupport::DriverFixture;
using testsupport::FixtureConn;
using testsupport::Record;
using testsupport::ScriptedPort;
using testsupport::TempDir;
using testsupport::words;

/// A control part of n bytes whose first word is prim.
Bytes control(std::uint32_t prim, std::size_t n) {
  // n must be at least 4, since the copy always writes four bytes. The rest stays zero, which is
  // why the ControlAtLimit row expects "okack ok 6 0".
  Bytes b(n, 0);
  std::memcpy(b.data(), &prim, 4);
  return b;
}

// The reply is a function, not bytes, because some rows hang up or close the stream instead of
// sending a message.
struct AttachCase {
  const char* name;
  std::function<void(FixtureConn&)> reply;
  const char* out;
  const char* err;
  int status;
};

// The rows follow the checks a reply goes through. Where a row expects empty output, the reader
// stopped before printing the primitive; in the ErrorAck row the unexpected reply is printed on
// standard output first and the mismatch then goes to standard error. The control limit is 8192
// bytes: 8192 passes, and 8196, one word more, is MORECTL.
const AttachCase attach_cases[] = {
    {"GoodOkAck", [](FixtureConn& c) { c.send_msg(1, words({0x06, 0x0b})); },
     "okack ok 6 b\ndone\n", "", 0},
    {"ErrorAck", [](FixtureConn& c) { c.send_msg(1, words({0x05, 0x0b, 0x08, 0})); },
     "DL_ERROR_ACK:  error_primitive DL_ATTACH_REQ errno DL_BADPPA unix_errno 0\n",
     "expected DL_OK_ACK got DL_ERROR_ACK\n", 1},
    {"TwoControlBytes", [](FixtureConn& c) { c.send_msg(1, Bytes{0x06, 0x00}); }, "",
     "getmsg:  control portion length < sizeof (long):  2\n", 1},
    {"FourControlBytes", [](FixtureConn& c) { c.send_msg(1, words({0x06})); }, "",
     "dlokack:  response ctl.len too short:  4\n", 1},
    {"NoControlPart", [](FixtureConn& c) { c.send_msg(0, std::nullopt, std::nullopt); }, "",
     "getmsg:  control portion length < sizeof (long):  -1\n", 1},
    {"OrdinaryPriority", [](FixtureConn& c) { c.send_msg(0, words({0x06, 0x0b})); }, "",
     "dlokack:  DL_OK_ACK was not M_PCPROTO\n", 1},
    {"DataPart", [](FixtureConn& c) { c.send_msg(1, words({0x06, 0x0b}), Bytes(10, 0x55)); }, "",
     "dlokack:  MOREDATA\n", 1},
    {"ControlAboveLimit", [](FixtureConn& c) { c.send_msg(1, control(0x06, 8196)); }, "",
     "dlokack:  MORECTL\n", 1},
    {"ControlAboveLimitAndData",
     [](FixtureConn& c) { c.send_msg(1, control(0x06, 8196), Bytes(1, 0)); }, "",
     "dlokack:  MORECTL|MOREDATA\n", 1},
    // Exactly the limit still fits.
    {"ControlAtLimit", [](FixtureConn& c) { c.send_msg(1, control(0x06, 8192)); },
     "okack ok 6 0\ndone\n", "", 0},
    {"PrimitiveWithoutPrinter", [](FixtureConn& c) { c.send_msg(1, control(0x2e, 24)); }, "",
     "printdlprim:  unknown primitive type 0x2e\n", 1},
    // After a hang-up getmsg returns 0 with both lengths 0.
    {"HangUp", [](FixtureConn& c) { c.send_hangup(); }, "",
     "getmsg:  control portion length < sizeof (long):  0\n", 1},
    {"DriverCloses", [](FixtureConn& c) { c.close(); }, "",
     "getmsg:  control portion length < sizeof (long):  0\n", 1},
};

class AttachTable : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachTable, ReplyEndsAsTheTableSays) {
  const AttachCase& tc = GetParam();
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  port.attach = [&tc](FixtureConn& c, const Record&) { tc.reply(c); };
  fx.set_handler(port.handler());

  // The attach step sends the request that triggers the scripted reply, and the okack step reads
  // it. The number 3 plays no part, since the rows' replies ignore the request.
  const auto r = patest::run_probe(dir.path(), {"attach=3", "okack"});
  EXPECT_EQ(r.out, tc.out);
  EXPECT_EQ(r.err, tc.err);
  EXPECT_EQ(r.status, tc.status);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Dlokack, AttachTable, ::testing::ValuesIn(attach_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The argument is given as text to show how it is read: "12" is decimal, the 0x prefix makes it
// hex, and 0xfffffffe must get through without being taken as a negative or clipped number.
struct PpaCase {
  const char* arg;
  std::uint32_t ppa;
};

class AttachRequest : public ::testing::TestWithParam<PpaCase> {};

TEST_P(AttachRequest, SendsOneOrdinaryEightByteControlPart) {
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  // No attach reply is scripted here, so the port's default answer has to satisfy okack for the
  // status check to hold.
  fx.set_handler(port.handler());

  const auto r = patest::run_probe(dir.path(), {std::string("attach=") + GetParam().arg, "okack"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto msgs = patest::messages(patest::wait_log(fx, 1));
  // One message for two steps: dlokack only reads and sends nothing of its own.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].h.w1, 0);   // ordinary priority
  EXPECT_EQ(msgs[0].h.w2, 8);   // control length
  EXPECT_EQ(msgs[0].h.w3, -1);  // no data part
  EXPECT_EQ(patest::control_of(msgs[0]), words({0x0b, GetParam().ppa}));
}

INSTANTIATE_TEST_SUITE_P(Dlattachreq, AttachRequest,
                         ::testing::Values(PpaCase{"0", 0}, PpaCase{"12", 12},
                                           PpaCase{"0xfffffffe", 0xfffffffe}));

TEST(Dlokack, NoReplyEndsAfterFifteenSeconds) {
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  // An attach handler that does nothing takes the place of the default answer, so the request
  // arrives but dlokack waits in vain.
  port.attach = [](FixtureConn&, const Record&) {};
  fx.set_handler(port.handler());

  const auto start = std::chrono::steady_clock::now();
  const auto r = patest::run_probe(dir.path(), {"attach=0", "okack"}, 40000);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sigalrm:  TIMEOUT\n");
  EXPECT_EQ(r.status, 1);
  // The lower bound shows that the probe really waited and did not fail at once. The upper one
  // leaves 15 seconds for starting the probe and for a busy machine.
  EXPECT_GE(took, std::chrono::seconds(14));
  EXPECT_LT(took, std::chrono::seconds(30));
}

/// A plain file in place of the clone node opens, but is no stream.
class NotAStream : public ::testing::Test {
 protected:
  // The file can be opened like the device node, so the first call to fail is the stream operation
  // itself, putmsg or getmsg, and not the open.
  void SetUp() override { std::ofstream(dir / "kav") << "not a device\n"; }
  TempDir dir;
};

TEST_F(NotAStream, FailedPutmsgEndsDlattachreq) {
  // There is no okack step: the failure has to be reported by dlattachreq itself, not by a later
  // read.
  const auto r = patest::run_probe(dir.path(), {"attach=0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dlattachreq:  putmsg: Device not a stream\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(NotAStream, FailedGetmsgEndsDlokackWithTheSystemText) {
  // The attach step is left out because its putmsg would fail first and getmsg would never be
  // reached.
  const auto r = patest::run_probe(dir.path(), {"okack"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dlokack:  getmsg: Device not a stream\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
