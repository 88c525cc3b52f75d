// The further DLPI request builders: every control part byte for byte as the
// driver receives it, the priority and data part, the refused lengths, and
// each builder's putmsg failure message.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/portaccess/probe.h"

namespace {

using testsupport::Bytes;
using testsupport::DriverFixture;
using testsupport::ScriptedPort;
using testsupport::TempDir;
using testsupport::words;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// The bytes 0, 1, 2 ... (low byte) of n, as the probe's '#' addresses.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  // Values wrap after 255, as the cast in the probe makes them do, so byte 256 is 0 again.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

/// The probe's data bytes 'a', 'b', ... 'z', 'a' ...
Bytes letters(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}

// Gives twenty bytes: three words, then mode and mgmt packed into the space of a fourth, then xid.
// The halves are copied in host order, mode first.
Bytes bind_req(std::uint32_t sap, std::uint32_t conind, std::uint16_t mode, std::uint16_t mgmt,
               std::uint32_t xid) {
  Bytes b = words({0x01, sap, conind});
  Bytes halves(4);
  std::memcpy(halves.data(), &mode, 2);
  std::memcpy(halves.data() + 2, &mgmt, 2);
  return cat(cat(b, halves), words({xid}));
}

struct BuildCase {
  const char* name;
  const char* step;
  int priority;
  Bytes ctl;
  // An absent data part and an empty one are different messages: the driver sees a data length of
  // -1 for nullopt and 0 for Bytes{}.
  std::optional<Bytes> data;  ///< nullopt: no data part
};

// The largest cases fill a control part of exactly 32768 bytes: 12 header bytes plus 32756, or 20
// plus 32748. inforeq is the one step sent with priority 1. BindReqSixteenBitFields gives each
// field its own value, so a swapped or shortened field shows, and the priorities -1 and -2 must
// arrive as 0xffffffff and 0xfffffffe. An empty address still carries its offset, 12 or 20.
const BuildCase build_cases[] = {
    {"InfoReq", "inforeq", 1, words({0x00}), std::nullopt},
    {"BindReq", "bindreq=5,0,2,0,1", 0, bind_req(5, 0, 2, 0, 1), std::nullopt},
    {"BindReqSixteenBitFields", "bindreq=0x12345678,7,0x1234,0xfedc,0xffffffff", 0,
     bind_req(0x12345678, 7, 0x1234, 0xfedc, 0xffffffff), std::nullopt},
    {"UnbindReq", "unbindreq", 0, words({0x02}), std::nullopt},
    {"DetachReq", "detachreq", 0, words({0x0c}), std::nullopt},
    {"PromisconReq", "promiscon=2", 0, words({0x1f, 2}), std::nullopt},
    {"Promiscoff", "promiscoff=3", 0, words({0x20, 3}), std::nullopt},
    {"PhysAddrReq", "physaddrreq=1", 0, words({0x31, 1}), std::nullopt},
    {"EnabMultiSixBytes", "enabmulti=8:0:2a:1:2:ff", 0,
     cat(words({0x1d, 6, 12}), Bytes{0x08, 0x00, 0x2a, 0x01, 0x02, 0xff}), std::nullopt},
    {"EnabMultiEmpty", "enabmulti=", 0, words({0x1d, 0, 12}), std::nullopt},
    {"EnabMultiLargestThatFits", "enabmulti#32756", 0, cat(words({0x1d, 32756, 12}), pattern(32756)),
     std::nullopt},
    {"DisabMulti", "disabmulti=ff", 0, cat(words({0x1e, 1, 12}), Bytes{0xff}), std::nullopt},
    {"SetPhysAddr", "setphysaddr=0:1", 0, cat(words({0x33, 2, 12}), Bytes{0x00, 0x01}),
     std::nullopt},
    {"UnitdataOneByteAddressHundredBytes", "unitdata=7,1,5,100", 0,
     cat(words({0x07, 1, 20, 1, 5}), Bytes{0x07}), letters(100)},
    {"UnitdataNegativePriorities", "unitdata=1:2,-1,-2,3", 0,
     cat(words({0x07, 2, 20, 0xffffffff, 0xfffffffe}), Bytes{0x01, 0x02}), letters(3)},
    {"UnitdataEmptyDataPart", "unitdata=,0,0,0", 0, words({0x07, 0, 20, 0, 0}), Bytes{}},
    {"UnitdataLargestThatFits", "unitdata#32748,0,0,65536", 0,
     cat(words({0x07, 32748, 20, 0, 0}), pattern(32748)), letters(65536)},
};

class Builders : public ::testing::TestWithParam<BuildCase> {};

TEST_P(Builders, DriverReceivesTheRecordByteForByte) {
  const BuildCase& tc = GetParam();
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  // The fixture and its handler have to be in place before the probe starts, since the probe opens
  // the device before its first step.
  fx.set_handler(port.handler());

  const auto r = patest::run_probe(dir.path(), {tc.step});
  // The text checks come first and do not stop the test, so a failing probe's error text is
  // reported before the status check ends it.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "done\n");
  ASSERT_EQ(r.status, 0);
  const auto msgs = patest::messages(patest::wait_log(fx, 1));
  ASSERT_EQ(msgs.size(), 1u);
  // In the record header w1 holds the priority, w2 the control length and w3 the data length,
  // which is -1 when there is no data part.
  EXPECT_EQ(msgs[0].h.w1, tc.priority);
  EXPECT_EQ(msgs[0].h.w2, static_cast<std::int32_t>(tc.ctl.size()));
  EXPECT_EQ(patest::control_of(msgs[0]), tc.ctl);
  if (tc.data) {
    EXPECT_EQ(msgs[0].h.w3, static_cast<std::int32_t>(tc.data->size()));
    EXPECT_EQ(patest::data_of(msgs[0]), *tc.data);
  } else {
    EXPECT_EQ(msgs[0].h.w3, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, Builders, ::testing::ValuesIn(build_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A probe step and the exact stderr it must end with. There is no name field: test_name turns the
// step into one, so two steps in a suite that differ only in punctuation would clash.
struct RefuseCase {
  const char* step;
  const char* err;
};

class Refused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(Refused, LengthThatDoesNotFitEndsTheToolAndSendsNothing) {
  TempDir dir;
  DriverFixture fx(dir.path());
  ScriptedPort port;
  fx.set_handler(port.handler());

  // The unbind request before the refused one marks the stream as working;
  // by the probe's end anything sent is queued behind it, so a short grace
  // to let the fixture read it is enough.
  const auto r = patest::run_probe(dir.path(), {"unbindreq", GetParam().step});
  // Without "done" on stdout, the probe must have ended before finishing its steps.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 1);
  // Asking for two records keeps the wait going for up to 300 ms instead of stopping at the unbind
  // request, which gives a wrongly sent second message time to appear.
  const auto msgs = patest::messages(patest::wait_log(fx, 2, 300));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(patest::control_of(msgs[0]), words({0x02}));
}

// The address limits are 32768 less the 12-byte or 20-byte header, and several cases lie just one
// past an end, such as 32757 and -1. The probe hands on the number after '#' unchanged even when
// it fills fewer bytes, which is how 40000 reaches the builder.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refused,
    ::testing::Values(
        RefuseCase{"enabmulti#32757", "dlenabmultireq:  address length 32757 not in 0..32756\n"},
        RefuseCase{"disabmulti#-1", "dldisabmultireq:  address length -1 not in 0..32756\n"},
        RefuseCase{"setphysaddr#40000", "dlsetphysaddrreq:  address length 40000 not in 0..32756\n"},
        RefuseCase{"unitdata#32749,0,0,1", "dlunitdatareq:  address length 32749 not in 0..32748\n"},
        RefuseCase{"unitdata#-5,0,0,1", "dlunitdatareq:  address length -5 not in 0..32748\n"},
        RefuseCase{"unitdata=1,0,0,65537", "dlunitdatareq:  data length 65537 not in 0..65536\n"},
        RefuseCase{"unitdata=1,0,0,-1", "dlunitdatareq:  data length -1 not in 0..65536\n"}),
    [](const auto& info) { return patest::test_name(info.param.step); });

class PutmsgFails : public ::testing::TestWithParam<RefuseCase> {};

// A plain file in place of the clone node opens but is no stream, so every
// putmsg fails with ENOSTR.
TEST_P(PutmsgFails, EndsThroughSyserrWithTheRoutinesMessage) {
  TempDir dir;
  // The file object is a temporary, so the text is written and the file closed before the probe
  // opens it.
  std::ofstream(dir / "kav") << "plain\n";
  const auto r = patest::run_probe(dir.path(), {GetParam().step});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 1);
}

// Each routine puts its own name in front of the error text, and promiscon reports as dlpromiscon.
INSTANTIATE_TEST_SUITE_P(
    Requests, PutmsgFails,
    ::testing::Values(
        RefuseCase{"inforeq", "dlinforeq:  putmsg: Device not a stream\n"},
        RefuseCase{"bindreq=1,0,2,0,0", "dlbindreq:  putmsg: Device not a stream\n"},
        RefuseCase{"unbindreq", "dlunbindreq:  putmsg: Device not a stream\n"},
        RefuseCase{"detachreq", "dldetachreq:  putmsg: Device not a stream\n"},
        RefuseCase{"promiscon=1", "dlpromiscon:  putmsg: Device not a stream\n"},
        RefuseCase{"promiscoff=1", "dlpromiscoff:  putmsg: Device not a stream\n"},
        RefuseCase{"physaddrreq=0", "dlphysaddrreq:  putmsg: Device not a stream\n"},
        RefuseCase{"enabmulti=1", "dlenabmultireq:  putmsg: Device not a stream\n"},
        RefuseCase{"disabmulti=1", "dldisabmultireq:  putmsg: Device not a stream\n"},
        RefuseCase{"setphysaddr=1", "dlsetphysaddrreq:  putmsg: Device not a stream\n"},
        RefuseCase{"unitdata=1,0,0,1", "dlunitdatareq:  putmsg: Device not a stream\n"}),
    [](const auto& info) { return patest::test_name(info.param.step); });

}  // namespace
