// The simulated card as a connectionless DLPI provider: the port access
// library's own requests and readers against it, the exact records it
// answers with, unit data carried on the line both ways, and its refusals.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kavd/port.h"
#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/dlpi_requests.h"
#include "streams/stream.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

namespace wire = streams::wire;
using testsupport::words;

constexpr int LOOP = pa::CONN_LOOPBACK;

/// A reply buffer as the tools own one: 8192 aligned words.
struct DlBuf {
  // Words rather than bytes give the buffer the alignment that the 32-bit fields of the DLPI
  // records need.
  std::vector<std::uint32_t> w = std::vector<std::uint32_t>(pa::DLBUF_WORDS);
  char* p() { return reinterpret_cast<char*>(w.data()); }
  // The offset is in bytes, as in the records themselves, so field n of a record is word(4 * n).
  std::uint32_t word(std::size_t off) const {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(w.data()) + off, sizeof v);
    return v;
  }
  std::uint8_t byte(std::size_t off) const { return reinterpret_cast<const std::uint8_t*>(w.data())[off]; }
};

/// A stream opened through the stream layer, as a tool opens one.
class LibStream {
 public:
  explicit LibStream(const std::string& path) : fd_(streams::open(path.c_str(), O_RDWR)) {
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed open
    // is only recorded and the destructor has to allow for it.
    EXPECT_GE(fd_, 0) << path;
  }
  ~LibStream() {
    if (fd_ >= 0) streams::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  LibStream(const LibStream&) = delete;
  LibStream& operator=(const LibStream&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The acknowledgement stays in b for the caller to look at. Its word at offset 4 names the request
// it answers.
void attach(int fd, std::uint32_t ppa, DlBuf& b) {
  pa::dlattachreq(fd, ppa);
  pa::dlokack(fd, b.p());
  EXPECT_EQ(b.word(4), DL_ATTACH_REQ);
}

// Binds with SAP 0 for connectionless service. The stream has to be attached to a port first, or
// the driver answers with an error.
void bind_stream(int fd, DlBuf& b) {
  pa::dlbindreq(fd, 0, 0, DL_CLDLS, 0, 0);
  pa::dlbindack(fd, b.p());
}

// Asks the driver itself, which answers in any state. The state is the seventh word, at offset 6 *
// 4 = 24. A buffer of its own keeps the caller's last acknowledgement intact.
std::uint32_t current_state(int fd) {
  DlBuf b;
  pa::dlinforeq(fd);
  pa::dlinfoack(fd, b.p());
  return b.word(24);
}

void set_mode_lib(int fd, const pa::scc_mode& m) {
  // The call takes a writable buffer and may put the driver's answer into it, so the caller's
  // constant mode is copied first.
  pa::scc_mode copy = m;
  ASSERT_GE(pa::strioctl(fd, pa::S_IOCSETMODE, -1, sizeof copy, reinterpret_cast<char*>(&copy)), 0);
}

// Byte i is i * 11 + 5 modulo 256, so the first bytes are 5, 16 and 27. As 11 is odd, no value
// repeats within 256 bytes, and a shifted or cut frame would not compare equal.
Bytes counted(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 11 + 5);
  return b;
}

/// One way of bringing a port's frames back to it.
struct RouteCase {
  const char* name;
  const char* line;  ///< kav1's attachment
  // The clock sources and config below have to suit this attachment, or no frame comes back.
  int txc, rxc, config;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class DlpiLibraryTest : public ::testing::TestWithParam<RouteCase> {};

// Takes one stream through its whole life: unattached, unbound, idle, then back the same way. Each
// step relies on the state the one before it left.
TEST_P(DlpiLibraryTest, AttachInfoBindSendReceiveUnbindDetach) {
  const RouteCase& c = GetParam();
  kavd::Options o;
  o.lines = testsupport::line_settings({std::string("kav1=") + c.line});
  SimInDir sim(o);
  LibStream s(sim.node("kav"));
  DlBuf b;

  attach(s.fd(), 1, b);
  EXPECT_EQ(b.word(0), DL_OK_ACK);
  set_mode_lib(s.fd(), line_mode(c.txc, c.rxc, c.config, 64000));

  pa::dlinforeq(s.fd());
  pa::dlinfoack(s.fd(), b.p());
  // The 19 words take 76 bytes, so the stream's one-byte address lies at offset 76 and the
  // broadcast address right behind it at 77.
  const std::uint32_t info[] = {DL_INFO_ACK, 1600, 1, 1, DL_HDLC, 0, DL_UNBOUND, 0, DL_CLDLS,
                                0, 0, 0, 0, DL_STYLE2, 76, DL_VERSION_2, 1, 77, 0};
  for (std::size_t i = 0; i < std::size(info); ++i) EXPECT_EQ(b.word(4 * i), info[i]) << "word at " << 4 * i;
  // A port's address is its unit number in one byte, here 1, and the broadcast address is 0xff.
  EXPECT_EQ(b.byte(76), 1);
  EXPECT_EQ(b.byte(77), 0xff);

  pa::dlbindreq(s.fd(), 7, 0, DL_CLDLS, 0, 0);
  pa::dlbindack(s.fd(), b.p());
  // The SAP of 7 comes back unchanged. The address follows the six words at offset 24 and is the
  // unit alone, without the SAP.
  const std::uint32_t bound[] = {DL_BIND_ACK, 7, 1, 24, 0, 0};
  for (std::size_t i = 0; i < std::size(bound); ++i) EXPECT_EQ(b.word(4 * i), bound[i]) << "word at " << 4 * i;
  EXPECT_EQ(b.byte(24), 1);
  EXPECT_EQ(current_state(s.fd()), DL_IDLE);

  pa::dlphysaddrreq(s.fd(), 1);
  pa::dlphysaddrack(s.fd(), b.p());
  EXPECT_EQ(b.word(0), DL_PHYS_ADDR_ACK);
  EXPECT_EQ(b.word(4), 1u);
  // Three words come before the address, hence the offset of 12.
  EXPECT_EQ(b.word(8), 12u);
  EXPECT_EQ(b.byte(12), 1);

  const Bytes frame = counted(100);
  const unsigned char dest = 1;
  pa::dlunitdatareq(s.fd(), &dest, 1, 0, 0, reinterpret_cast<const char*>(frame.data()),
                    static_cast<int>(frame.size()));
  std::vector<char> data(4096);
  // Each buffer gives its capacity first, and getmsg fills in the length received. Control and
  // data parts arrive in one call.
  streams::strbuf ctl{pa::MAXDLBUF, 0, b.p()};
  streams::strbuf dat{static_cast<int>(data.size()), 0, data.data()};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(s.fd(), &ctl, &dat, &flags), 0);
  EXPECT_EQ(flags, 0);
  // Six words and one address byte make 24 + 1 = 25.
  ASSERT_EQ(ctl.len, 25);
  // The destination is one byte at offset 24. The source has length and offset 0, because the line
  // carries no sender's address.
  const std::uint32_t ind[] = {DL_UNITDATA_IND, 1, 24, 0, 0, 0};
  for (std::size_t i = 0; i < std::size(ind); ++i) EXPECT_EQ(b.word(4 * i), ind[i]) << "word at " << 4 * i;
  EXPECT_EQ(b.byte(24), 1);
  ASSERT_EQ(dat.len, 100);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 100), frame);

  // The stream must be unbound before it is detached, since the driver refuses to detach a bound
  // one.
  pa::dlunbindreq(s.fd());
  pa::dlokack(s.fd(), b.p());
  EXPECT_EQ(b.word(4), DL_UNBIND_REQ);
  EXPECT_EQ(current_state(s.fd()), DL_UNBOUND);

  pa::dldetachreq(s.fd());
  pa::dlokack(s.fd(), b.p());
  EXPECT_EQ(b.word(4), DL_DETACH_REQ);
  EXPECT_EQ(current_state(s.fd()), DL_UNATTACHED);
}

// A plug sends the frames back on the line along with the port's own clock, so reception is
// clocked by the line. With nothing plugged in, the port loops internally and has to clock both
// directions itself.
INSTANTIATE_TEST_SUITE_P(Routes, DlpiLibraryTest,
                         ::testing::Values(RouteCase{"plug", "plug", pa::CLK_BAUD, pa::CLK_LINE, 0},
                                           RouteCase{"internal_loop", "none", pa::CLK_BAUD, pa::CLK_BAUD, LOOP}),
                         [](const auto& info) { return std::string(info.param.name); });

/// Where a refusal is asked for.
enum class Setup { none, attached, bound, trace };

// One request that is refused in a given setup, with the exact contents of the error
// acknowledgement.
struct RefusalCase {
  const char* name;
  Setup setup;
  // A plain function pointer is enough, as the lambdas in the table capture nothing.
  void (*request)(int fd);
  std::uint32_t prim;
  std::uint32_t dl_errno;
  std::uint32_t state_after;  ///< the refusal leaves the state as it was
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Requests that give a length of 1 use only the first byte, and the multicast ones use all six.
const unsigned char addr6[6] = {1, 2, 3, 4, 5, 6};

// DL_OUTSTATE means that the request is known but comes in the wrong state. A trace stream reports
// DL_UNBOUND and still cannot be bound. BindConnectionMode comes in the right state and fails only
// for the service asked for. The requests answered with DL_NOTSUPPORTED are tried in different
// states, as they are refused in each.
const RefusalCase refusals[] = {
    {"BindTwice", Setup::bound, [](int fd) { pa::dlbindreq(fd, 0, 0, DL_CLDLS, 0, 0); }, DL_BIND_REQ,
     DL_OUTSTATE, DL_IDLE},
    {"BindUnattached", Setup::none, [](int fd) { pa::dlbindreq(fd, 0, 0, DL_CLDLS, 0, 0); }, DL_BIND_REQ,
     DL_OUTSTATE, DL_UNATTACHED},
    {"BindOnTrace", Setup::trace, [](int fd) { pa::dlbindreq(fd, 0, 0, DL_CLDLS, 0, 0); }, DL_BIND_REQ,
     DL_OUTSTATE, DL_UNBOUND},
    {"BindConnectionMode", Setup::attached, [](int fd) { pa::dlbindreq(fd, 0, 1, DL_CODLS, 0, 0); },
     DL_BIND_REQ, DL_UNSUPPORTED, DL_UNBOUND},
    {"UnitdataUnbound", Setup::attached,
     [](int fd) { pa::dlunitdatareq(fd, addr6, 1, 0, 0, "abc", 3); }, DL_UNITDATA_REQ, DL_OUTSTATE,
     DL_UNBOUND},
    {"UnitdataUnattached", Setup::none, [](int fd) { pa::dlunitdatareq(fd, addr6, 1, 0, 0, "abc", 3); },
     DL_UNITDATA_REQ, DL_OUTSTATE, DL_UNATTACHED},
    {"UnbindUnbound", Setup::attached, [](int fd) { pa::dlunbindreq(fd); }, DL_UNBIND_REQ, DL_OUTSTATE,
     DL_UNBOUND},
    {"DetachBound", Setup::bound, [](int fd) { pa::dldetachreq(fd); }, DL_DETACH_REQ, DL_OUTSTATE,
     DL_IDLE},
    {"PhysAddrUnattached", Setup::none, [](int fd) { pa::dlphysaddrreq(fd, 1); }, DL_PHYS_ADDR_REQ,
     DL_OUTSTATE, DL_UNATTACHED},
    {"PhysAddrOnTrace", Setup::trace, [](int fd) { pa::dlphysaddrreq(fd, 2); }, DL_PHYS_ADDR_REQ,
     DL_OUTSTATE, DL_UNBOUND},
    {"PromiscOn", Setup::attached, [](int fd) { pa::dlpromisconreq(fd, 1); }, DL_PROMISCON_REQ,
     DL_NOTSUPPORTED, DL_UNBOUND},
    {"PromiscOff", Setup::bound, [](int fd) { pa::dlpromiscoff(fd, 1); }, DL_PROMISCOFF_REQ,
     DL_NOTSUPPORTED, DL_IDLE},
    {"EnabMulti", Setup::bound, [](int fd) { pa::dlenabmultireq(fd, addr6, 6); }, DL_ENABMULTI_REQ,
     DL_NOTSUPPORTED, DL_IDLE},
    {"DisabMulti", Setup::attached, [](int fd) { pa::dldisabmultireq(fd, addr6, 6); }, DL_DISABMULTI_REQ,
     DL_NOTSUPPORTED, DL_UNBOUND},
    {"SetPhysAddr", Setup::none, [](int fd) { pa::dlsetphysaddrreq(fd, addr6, 1); }, DL_SET_PHYS_ADDR_REQ,
     DL_NOTSUPPORTED, DL_UNATTACHED},
};

class DlpiRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DlpiRefusalTest, ErrorAckNamesThePrimitiveAndStateStays) {
  const RefusalCase& c = GetParam();
  SimInDir sim;
  LibStream s(sim.node("kav"));
  DlBuf b;
  if (c.setup == Setup::trace) attach(s.fd(), pa::TRACE_PPA, b);
  // A bound stream has to be attached first, so this step serves both setups.
  if (c.setup == Setup::attached || c.setup == Setup::bound) attach(s.fd(), 2, b);
  if (c.setup == Setup::bound) bind_stream(s.fd(), b);
  c.request(s.fd());
  pa::dlerrorack(s.fd(), b.p());
  EXPECT_EQ(b.word(4), c.prim);
  EXPECT_EQ(b.word(8), c.dl_errno);
  // The word at offset 12 is the system error number, which stays 0 because these are errors of
  // the DLPI protocol.
  EXPECT_EQ(b.word(12), 0u);
  EXPECT_EQ(current_state(s.fd()), c.state_after);
}

INSTANTIATE_TEST_SUITE_P(Requests, DlpiRefusalTest, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

/// The exact records, on the wire, of a port stream whose unit is 9 and
/// whose MTU was set to 500.
TEST(DlpiProviderRecords, InfoBindAndPhysAddrAcksByteForByte) {
  // The second card starts at unit 8, so unit 9 is its second port. This shows that the address is
  // the unit number and not the port's place on its card.
  SimInDir sim({0, 8});
  RawStream s(sim.node("kav"));
  expect_pcproto(s.attach(9), ok_ack(DL_ATTACH_REQ));
  ASSERT_EQ(s.ioctl(pa::S_IOCSETMTU, int32_bytes(500))->h.type, wire::IOCACK);

  s.send_msg(1, words({DL_INFO_REQ}));
  // The MTU of 500 appears as the largest data unit. The whole record is compared, so stray bytes
  // behind it would fail as well.
  Bytes info = words({DL_INFO_ACK, 500, 1, 1, DL_HDLC, 0, DL_UNBOUND, 0, DL_CLDLS, 0, 0, 0, 0,
                      DL_STYLE2, 76, 2, 1, 77, 0});
  info.push_back(9);
  info.push_back(0xff);
  expect_pcproto(s.recv(), info);

  // The SAP is larger than one byte, so an acknowledgement that cut it down would show.
  s.send_msg(0, words({DL_BIND_REQ, 0x1234, 0, DL_CLDLS, 0}));
  Bytes bind_ack = words({DL_BIND_ACK, 0x1234, 1, 24, 0, 0});
  bind_ack.push_back(9);
  expect_pcproto(s.recv(), bind_ack);

  // The library test asks for address type 1 and this one for type 2. Both get the unit number.
  s.send_msg(0, words({DL_PHYS_ADDR_REQ, 2}));
  Bytes phys = words({DL_PHYS_ADDR_ACK, 1, 12});
  phys.push_back(9);
  expect_pcproto(s.recv(), phys);
}

TEST(DlpiProviderRecords, InfoAckOfStreamsWithoutAPortHasNoAddress) {
  SimInDir sim;
  for (const bool trace : {false, true}) {
    RawStream s(sim.node("kav"));
    if (trace) expect_pcproto(s.attach(pa::TRACE_PPA), ok_ack(DL_ATTACH_REQ));
    s.send_msg(1, words({DL_INFO_REQ}));
    // With no port there is no largest data unit and no address, so their lengths and offsets are
    // 0. The broadcast address moves up to offset 76, directly behind the 19 words. The two kinds
    // of stream differ only in the state.
    Bytes info = words({DL_INFO_ACK, 0, 1, 0, DL_HDLC, 0, static_cast<std::uint32_t>(trace ? DL_UNBOUND : DL_UNATTACHED), 0,
                        DL_CLDLS, 0, 0, 0, 0, DL_STYLE2, 0, 2, 1, 76, 0});
    info.push_back(0xff);
    expect_pcproto(s.recv(), info);
  }
}

// A control part that ends one word before its record does, and the primitive that the error must
// name.
struct ShortCase {
  const char* name;
  Bytes ctl;
  std::uint32_t prim;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class DlpiShortRequestTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(DlpiShortRequestTest, TooShortForItsRecordIsBadPrim) {
  SimInDir sim;
  RawStream s(sim.node("kav0"));
  // The full records have five words for bind, two for the physical address and five for unit
  // data. The primitive can still be read from what is there, so the error names it.
  s.send_msg(0, GetParam().ctl);
  expect_pcproto(s.recv(), error_ack(GetParam().prim, DL_BADPRIM));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DlpiShortRequestTest,
    ::testing::Values(ShortCase{"bind", words({DL_BIND_REQ, 0, 0, DL_CLDLS}), DL_BIND_REQ},
                      ShortCase{"phys_addr", words({DL_PHYS_ADDR_REQ}), DL_PHYS_ADDR_REQ},
                      ShortCase{"unitdata", words({DL_UNITDATA_REQ, 0, 20, 0}), DL_UNITDATA_REQ}),
    [](const auto& info) { return std::string(info.param.name); });

/// A frame the port receives goes to its data stream as a frame and to its
/// bound stream as DL_UNITDATA_IND; an attached stream that is not bound
/// gets nothing, and a stream that unbinds gets nothing more.
TEST(DlpiProviderFrames, ReceivedFrameReachesDataAndBoundStreams) {
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav0=plug"});
  SimInDir sim(o);
  RawStream data(sim.node("kav0"));
  RawStream bound(sim.node("kav"));
  RawStream unbound(sim.node("kav"));
  expect_pcproto(bound.attach(0), ok_ack(DL_ATTACH_REQ));
  expect_pcproto(unbound.attach(0), ok_ack(DL_ATTACH_REQ));
  bound.send_msg(0, words({DL_BIND_REQ, 0, 0, DL_CLDLS, 0}));
  ASSERT_TRUE(bound.recv().has_value());
  // The mode belongs to the port, so it can be set through the stream that is going to receive
  // nothing.
  set_mode(unbound, line_mode(pa::CLK_BAUD, pa::CLK_LINE, 0, 64000));

  const Bytes frame = counted(40);
  ASSERT_TRUE(send_frame(data, frame));
  // The plug returns the frame to the port that sent it, so the data stream reads back its own
  // frame.
  EXPECT_EQ(recv_frame(data), frame);
  const auto r = bound.recv();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->h.type, wire::MSG);
  EXPECT_EQ(r->h.w1, 0);
  // The control part is 24 + 1 = 25 bytes and the frame of 40 bytes is the data part. Both follow
  // each other in the payload.
  EXPECT_EQ(r->h.w2, 25);
  EXPECT_EQ(r->h.w3, 40);
  Bytes want = words({DL_UNITDATA_IND, 1, 24, 0, 0, 0});
  want.push_back(0);
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(r->payload, want);
  EXPECT_FALSE(unbound.recv(200).has_value());
  const auto st = stats(unbound);
  // The frame went to two streams but counts once, as the counter belongs to the port.
  EXPECT_EQ(st.ipack, 1u);
  EXPECT_EQ(st.ierror, 0);

  bound.send_msg(0, words({DL_UNBIND_REQ}));
  expect_pcproto(bound.recv(), ok_ack(DL_UNBIND_REQ));
  ASSERT_TRUE(send_frame(data, frame));
  // Reading the frame here first shows that it has come round the line, so the silence of the
  // unbound stream is not just a matter of time.
  EXPECT_EQ(recv_frame(data), frame);
  EXPECT_FALSE(bound.recv(200).has_value());
}

/// Unit data waits in the stream, as written frames do, while the port's
/// transmit queue is full; a reset that empties the queue lets it go on.
TEST(DlpiProviderFrames, UnitdataWaitsForRoomInTheTransmitQueue) {
  SimInDir sim;
  RawStream s(sim.node("kav"));
  RawStream other(sim.node("kav0"));
  expect_pcproto(s.attach(0), ok_ack(DL_ATTACH_REQ));
  // No transmit clock: nothing leaves the queue.
  set_mode(s, line_mode(pa::CLK_LINE, pa::CLK_LINE, 0, 9600));
  s.send_msg(0, words({DL_BIND_REQ, 0, 0, DL_CLDLS, 0}));
  ASSERT_TRUE(s.recv().has_value());
  // The destination has length 0 and its offset points to the end of the 20-byte record, so no
  // address follows.
  const Bytes unitdata = words({DL_UNITDATA_REQ, 0, 20, 0, 0});
  // The first TXQ_FRAMES messages fill the queue, and the six beyond them have to wait in the
  // stream.
  for (std::size_t i = 0; i < kavd::TXQ_FRAMES + 6; ++i) s.send_msg(0, unitdata, Bytes(10, 0x55));
  // Even a high-priority request does not overtake the unit data held in front of it.
  s.send_msg(1, words({DL_INFO_REQ}));
  EXPECT_FALSE(s.recv(300).has_value()) << "the request behind the held unit data was served";
  const CtlAnswer shown = ctl(sim.dir(), "show kav0");
  // The queue holds exactly its limit, which shows that the driver neither took in nor counted the
  // six waiting messages.
  EXPECT_NE(shown.text.find("txq=" + std::to_string(kavd::TXQ_FRAMES) + " "), std::string::npos) << shown.text;

  // The reset has to come from another stream of the port, because a request on the blocked one
  // would wait behind the held unit data.
  ASSERT_EQ(other.ioctl(pa::S_IOCZEBRESET, Bytes(12))->h.type, wire::IOCACK);
  const auto r = s.recv();
  ASSERT_TRUE(r.has_value());
  ASSERT_GE(r->payload.size(), 4u);
  std::uint32_t prim;
  std::memcpy(&prim, r->payload.data(), 4);
  // Unit data that is accepted gets no acknowledgement, so the first record to arrive answers the
  // information request.
  EXPECT_EQ(prim, DL_INFO_ACK);
  // The reset threw away the TXQ_FRAMES queued frames and each counts as an output error. The six
  // that waited moved into the emptied queue and are not counted.
  EXPECT_EQ(stats(other).oerror, static_cast<std::int32_t>(kavd::TXQ_FRAMES));
}

}  // namespace
}  // namespace kavdtest
