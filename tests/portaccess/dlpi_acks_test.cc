// The four further acknowledgement readers end to end: their checks, the
// order of the checks, and their messages.
#include <gtest/gtest.h>

#include "tests/portaccess/probe.h"

namespace {

using testsupport::Bytes;
using testsupport::DriverFixture;
using testsupport::FixtureConn;
using testsupport::Record;
using testsupport::ScriptedPort;
using testsupport::TempDir;

struct AckCase {
  const char* name;
  const char* step;
  std::uint32_t prim;  ///< first word of the reply
  std::size_t len;     ///< control bytes of the reply
  int priority;        ///< 1 high
  const char* out;
  const char* err;
  int status;
};

const AckCase ack_cases[] = {
    // dlinfoack: primitive, length, priority.
    {"InfoGood", "infoack", 0x03, 76, 1, "infoack ok 3 1\ndone\n", "", 0},
    {"InfoShort", "infoack", 0x03, 72, 1, "", "dlinfoack:  response ctl.len too short:  72\n", 1},
    {"InfoOrdinary", "infoack", 0x03, 76, 0, "", "dlinfoack:  DL_INFO_ACK was not M_PCPROTO\n", 1},
    {"InfoShortOrdinaryLengthFirst", "infoack", 0x03, 8, 0, "",
     "dlinfoack:  response ctl.len too short:  8\n", 1},
    {"InfoGotOkAck", "infoack", 0x06, 8, 1, "DL_OK_ACK:  correct_primitive DL_BIND_REQ\n",
     "expected DL_INFO_ACK got DL_OK_ACK\n", 1},
    // dlerrorack: primitive, length, priority.
    {"ErrorGood", "errorack", 0x05, 16, 1, "errorack ok 5 1\ndone\n", "", 0},
    {"ErrorShort", "errorack", 0x05, 12, 1, "", "dlerrorack:  response ctl.len too short:  12\n", 1},
    {"ErrorOrdinary", "errorack", 0x05, 16, 0, "", "dlerrorack:  DL_ERROR_ACK was not M_PCPROTO\n",
     1},
    {"ErrorShortOrdinaryLengthFirst", "errorack", 0x05, 4, 0, "",
     "dlerrorack:  response ctl.len too short:  4\n", 1},
    {"ErrorGotInfoReq", "errorack", 0x00, 4, 1, "DL_INFO_REQ\n",
     "expected DL_ERROR_ACK got DL_INFO_REQ\n", 1},
    // dlbindack: primitive, priority, length.
    {"BindGood", "bindack", 0x04, 24, 1, "bindack ok 4 1\ndone\n", "", 0},
    {"BindShort", "bindack", 0x04, 20, 1, "", "dlbindack:  short response ctl.len:  20\n", 1},
    {"BindOrdinary", "bindack", 0x04, 24, 0, "", "dlbindack:  DL_BIND_ACK was not M_PCPROTO\n", 1},
    {"BindShortOrdinaryPriorityFirst", "bindack", 0x04, 20, 0, "",
     "dlbindack:  DL_BIND_ACK was not M_PCPROTO\n", 1},
    {"BindGotErrorAck", "bindack", 0x05, 16, 1,
     "DL_ERROR_ACK:  error_primitive DL_BIND_REQ errno DL_ACCESS unix_errno 3\n",
     "expected DL_BIND_ACK got DL_ERROR_ACK\n", 1},
    // dlphysaddrack: primitive, priority, length.
    {"PhysGood", "physaddrack", 0x32, 12, 1, "physaddrack ok 32 1\ndone\n", "", 0},
    {"PhysShort", "physaddrack", 0x32, 8, 1, "", "dlphysaddrack:  short response ctl.len:  8\n", 1},
    {"PhysOrdinary", "physaddrack", 0x32, 12, 0, "",
     "dlphysaddrack:  DL_PHYS_ADDR_ACK was not M_PCPROTO\n", 1},
    {"PhysShortOrdinaryPriorityFirst", "physaddrack", 0x32, 4, 0, "",
     "dlphysaddrack:  DL_PHYS_ADDR_ACK was not M_PCPROTO\n", 1},
    // dlprim lists no DL_PHYS_ADDR_ACK, so the expected name is its fallback.
    {"PhysGotOkAck", "physaddrack", 0x06, 8, 1, "DL_OK_ACK:  correct_primitive DL_BIND_REQ\n",
     "expected unknown primitive 0x32 got DL_OK_ACK\n", 1},
    // Neither code listed: the expected text is formed first and the
    // received one overwrites dlprim's buffer, so both read the same.
    {"PhysGotEnabMulti", "physaddrack", 0x1d, 12, 1,
     "DL_ENABMULTI_REQ:  addr_length 1 addr_offset 2\naddr 0\n",
     "expected unknown primitive 0x1d got unknown primitive 0x1d\n", 1},
};

/// The reply: prim, then the words 1, 2, 3 ... up to len bytes.
Bytes reply_of(const AckCase& tc) {
  Bytes b(tc.len, 0);
  for (std::size_t i = 0; i + 4 <= tc.len; i += 4) {
    const std::uint32_t w = i == 0 ? tc.prim : static_cast<std::uint32_t>(i / 4);
    std::memcpy(b.data() + i, &w, 4);
  }
  return b;
}

class AckTable : public ::testing::TestWithParam<AckCase> {};

TEST_P(AckTable, ChecksInOrderWithTheirMessages) {
  const AckCase& tc = GetParam();
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  port.attach = [&tc](FixtureConn& c, const Record&) { c.send_msg(tc.priority, reply_of(tc)); };
  fx.set_handler(port.handler());

  const auto r = patest::run_probe(dir.path(), {"attach=0", tc.step});
  EXPECT_EQ(r.out, tc.out);
  EXPECT_EQ(r.err, tc.err);
  EXPECT_EQ(r.status, tc.status);
}

INSTANTIATE_TEST_SUITE_P(Readers, AckTable, ::testing::ValuesIn(ack_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
  const char* step;
  const char* err;
};

class ReaderWait : public ::testing::TestWithParam<WaitCase> {};

// The readers wait as dlokack does, with their own name in the messages.
TEST_P(ReaderWait, ReplyWithDataPartNamesTheReader) {
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  port.attach = [](FixtureConn& c, const Record&) {
    c.send_msg(1, testsupport::words({0x03, 0, 0}), Bytes(4, 1));
  };
  fx.set_handler(port.handler());

  const auto r = patest::run_probe(dir.path(), {"attach=0", GetParam().step});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderWait,
                         ::testing::Values(WaitCase{"infoack", "dlinfoack:  MOREDATA\n"},
                                           WaitCase{"errorack", "dlerrorack:  MOREDATA\n"},
                                           WaitCase{"bindack", "dlbindack:  MOREDATA\n"},
                                           WaitCase{"physaddrack", "dlphysaddrack:  MOREDATA\n"}),
                         [](const auto& info) { return std::string(info.param.step); });

}  // namespace
