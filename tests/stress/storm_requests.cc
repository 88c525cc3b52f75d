/*
 * Builds the records the storm sends and judges what comes back. A request that is owed an answer
 * travels with an Expect noting what was asked: command or primitive, lengths and values.
 * judge_answer() sets that beside the received record and the StreamState, a model of whether the
 * stream is attached and bound, and works out what the driver owes. The model moves on only after
 * a right DLPI acknowledgement, so answers must be judged in the order of their requests. Ignored
 * and malformed records carry no Expect.
 */
#include "tests/stress/storm_requests.h"

#include <cerrno>
#include <cstring>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "portaccess/port_stats.h"
#include "portaccess/scc_mode.h"

namespace stress {

namespace {

namespace wire = streams::wire;
namespace pa = portaccess;

// Writes v in the machine's own byte order, growing b when needed and filling any gap with zeros.
// Storing four bytes at offset 4 of an empty buffer gives 8 bytes, the first four zero. T must be
// plain data that can be copied bytewise.
template <typename T>
void put(Bytes& b, std::size_t at, const T& v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}

Bytes random_bytes(Rng& rng, std::size_t n) {
  Bytes b(n);
  for (auto& byte : b) byte = static_cast<std::uint8_t>(below(rng, 256));
  return b;
}

/// A control request the driver serves, with the length it insists on.
struct Served {
  std::int32_t cmd;
  // Must match exactly: judge_ioctl() expects EINVAL and no data for any other length.
  std::size_t len;
};

// Serves both sides: random_ioctl() draws commands from it and served() judges by it, so a changed
// length alters what is sent and what is expected together.
constexpr Served port_served[] = {
    {pa::S_IOCGETMODE, sizeof(pa::scc_mode)},   {pa::S_IOCSETMODE, sizeof(pa::scc_mode)},
    {pa::S_IOCGETSTATS, sizeof(pa::port_stats)}, {pa::S_IOCCLRSTATS, sizeof(pa::port_stats)},
    {pa::S_IOCGETMTU, 4},                        {pa::S_IOCSETMTU, 4},
    {pa::S_IOCGETMRU, 4},                        {pa::S_IOCSETMRU, 4},
    {pa::S_IOCZEBRESET, sizeof(pa::scc_mode)},
};
// A stream attached to the trace is judged by this table alone, so a port command such as
// S_IOCGETMTU is expected to fail there.
constexpr Served trace_served[] = {
    {pa::S_IOCGETMODE, sizeof(pa::scc_mode)},
    {pa::S_IOCSETTRACE, 4},
    {pa::S_IOCCLRTRACE, 80},
    {pa::S_IOCGETTRACE, 24},
};
/// Commands no stream is served: unknown, or known to the tools but not
/// provided by the card.
constexpr std::int32_t unserved[] = {0, -1, 0x1234, pa::S_IOCGETSPEED, pa::S_IOCGETMCTL, pa::S_IOCREGS, 0x7a0f};

/// PPAs that name nothing; never 0, the port kept out of the storm.
constexpr std::uint32_t bad_ppas[] = {8, 99, 149, 150, 151, 0x7fffffff, 0xffffffff, 0xfffffffd};

// Whether a rate is acceptable need not be known here, because a mode change may be granted or
// refused.
constexpr std::int32_t bauds[] = {9600, 64000, 2048000, 0, -5, 10000000, 300, 115200};
// Values around the accepted range of 1 to 4096: 1, 100, 1600 and 4096 should be granted; 0, 4097,
// -1 and 65536 refused.
constexpr std::int32_t limits[] = {0, 1, 100, 1600, 4096, 4097, -1, 65536};

Bytes ioctl_record(std::int32_t id, std::int32_t cmd, const Bytes& data) {
  return wire::encode(wire::Header{wire::IOCTL, id, cmd, -1, static_cast<std::int32_t>(data.size())}, data);
}

Bytes mode_bytes(int txc, int rxc, int iflags, int config, std::int32_t baud) {
  // Fields not set below stay zero.
  pa::scc_mode m{};
  m.sm_txc = static_cast<std::int8_t>(txc);
  m.sm_rxc = static_cast<std::int8_t>(rxc);
  m.sm_iflags = static_cast<std::int8_t>(iflags);
  m.sm_config = static_cast<std::uint8_t>(config);
  m.sm_baud = baud;
  Bytes b(sizeof m);
  std::memcpy(b.data(), &m, sizeof m);
  return b;
}

// The command is drawn without regard to the stream's state; judge_ioctl() decides from the
// attachment whether it should have been served. Of ten picks, 0 to 5 are well formed, 6 and 7
// have a wrong length, and 8 and 9 are commands that are not served.
Request random_ioctl(Rng& rng, std::int32_t id) {
  Expect e;
  e.ioctl = true;
  e.id = id;
  Bytes data;
  const std::size_t pick = below(rng, 10);
  if (pick < 6) {
    // A served command with its own length and plausible contents.
    const bool trace = chance(rng, 0.3);
    const Served s = trace ? trace_served[below(rng, std::size(trace_served))]
                           : port_served[below(rng, std::size(port_served))];
    e.cmd = s.cmd;
    if (s.cmd == pa::S_IOCSETMODE) {
      data = mode_bytes(static_cast<int>(below(rng, 8)), static_cast<int>(below(rng, 8)),
                        static_cast<int>(below(rng, 4)), static_cast<int>(below(rng, 256)),
                        bauds[below(rng, std::size(bauds))]);
    } else if (s.len == 4) {
      // Remembered because the set commands must echo it. The commands that read a limit also send
      // a value, but theirs is not compared.
      e.value = s.cmd == pa::S_IOCSETTRACE ? static_cast<std::int32_t>(below(rng, 2))
                                           : limits[below(rng, std::size(limits))];
      put(data, 0, e.value);
    } else {
      data = random_bytes(rng, s.len);
    }
  } else if (pick < 8) {
    // A served command with a wrong length.
    const Served s = port_served[below(rng, std::size(port_served))];
    e.cmd = s.cmd;
    std::size_t len = below(rng, 2) == 0 ? below(rng, 200) : below(rng, 4097);
    // Keeps the length wrong when the draw happens to hit the right one: 4 becomes 5 for a command
    // that takes 4.
    if (len == s.len) ++len;
    data = random_bytes(rng, len);
  } else {
    e.cmd = unserved[below(rng, std::size(unserved))];
    data = random_bytes(rng, below(rng, 100));
  }
  // The length really sent, which the judge compares with the length the command requires.
  e.len = data.size();
  return {ioctl_record(id, e.cmd, data), e};
}

// A length of -1 says there is no data part, while 0 says there is an empty one. Both can come out
// of here, as with_data may still draw zero bytes. The priority is random too, and the judge does
// not take it into account.
Bytes dlpi_record(Rng& rng, const Bytes& ctl) {
  const std::int32_t pri = static_cast<std::int32_t>(below(rng, 2));
  const bool with_data = chance(rng, 0.2);
  const Bytes data = with_data ? random_bytes(rng, below(rng, 64)) : Bytes{};
  return wire::encode(wire::Header{wire::MSG, pri, static_cast<std::int32_t>(ctl.size()),
                                   with_data ? static_cast<std::int32_t>(data.size()) : -1, 0},
                      ctl, data);
}

/// Primitives of the standard that the card refuses as not supported.
constexpr std::uint32_t not_supported[] = {DL_CONNECT_REQ, DL_XID_REQ, DL_TEST_REQ,
                                           DL_ENABMULTI_REQ, DL_SET_PHYS_ADDR_REQ, DL_RESET_REQ};
/// Codes that are no request at all: acknowledgements and indications sent
/// the wrong way, and numbers outside the standard.
constexpr std::uint32_t no_request[] = {DL_OK_ACK,   DL_ERROR_ACK, DL_INFO_ACK,
                                        DL_UNITDATA_IND, 0x12345678,   0xffffffff};

Request random_dlpi(Rng& rng, const Ports& ports) {
  Expect e;
  Bytes ctl;
  switch (below(rng, 10)) {
    case 0:
    case 1: {  // attach to a storm port, the trace or nothing at all
      // Of ten values, 0 to 5 name a storm port, 6 and 7 the trace, 8 and 9 nothing that exists.
      const std::size_t p = below(rng, 10);
      e.ppa = p < 6   ? static_cast<std::uint32_t>(ports.storm[below(rng, ports.storm.size())])
              : p < 8 ? pa::TRACE_PPA
                      : bad_ppas[below(rng, std::size(bad_ppas))];
      e.prim = DL_ATTACH_REQ;
      put(ctl, 0, DL_ATTACH_REQ);
      put(ctl, 4, e.ppa);
      // Up to 31 trailing zero bytes. The judge asks only for a minimum length, so the request
      // still counts as a proper attach.
      if (chance(rng, 0.2)) ctl.resize(ctl.size() + below(rng, 32));
      break;
    }
    case 2:  // an attach without its PPA
      e.prim = DL_ATTACH_REQ;
      put(ctl, 0, DL_ATTACH_REQ);
      // 4 to 7 bytes: the primitive is whole but the PPA is not, which is owed DL_BADPRIM.
      ctl.resize(4 + below(rng, 4));
      break;
    case 3:
      e.prim = DL_DETACH_REQ;
      put(ctl, 0, DL_DETACH_REQ);
      break;
    case 4: {  // bind, for the service provided or another, or too short
      e.prim = DL_BIND_REQ;
      dl_bind_req_t req{};
      req.dl_primitive = DL_BIND_REQ;
      req.dl_sap = e.sap = static_cast<std::uint32_t>(below(rng, 256));
      // The value goes into both the request and the expectation. About one in five asks for
      // another service and is owed DL_UNSUPPORTED, if length and state pass first.
      req.dl_service_mode = e.service = chance(rng, 0.8) ? static_cast<std::uint16_t>(DL_CLDLS) : 1;
      put(ctl, 0, req);
      // Cuts the record to between 4 bytes and one short of the structure, so the primitive can
      // still be read.
      if (chance(rng, 0.1)) ctl.resize(4 + below(rng, sizeof req - 4));
      break;
    }
    case 5:
      e.prim = chance(rng, 0.5) ? DL_UNBIND_REQ : DL_INFO_REQ;
      put(ctl, 0, e.prim);
      break;
    case 6: {
      e.prim = DL_PHYS_ADDR_REQ;
      const dl_phys_addr_req_t req{DL_PHYS_ADDR_REQ, 1};
      put(ctl, 0, req);
      if (chance(rng, 0.1)) ctl.resize(4);
      break;
    }
    case 7:
      e.prim = not_supported[below(rng, std::size(not_supported))];
      put(ctl, 0, e.prim);
      ctl.resize(4 + below(rng, 60));
      break;
    case 8:
      e.prim = no_request[below(rng, std::size(no_request))];
      put(ctl, 0, e.prim);
      ctl.resize(4 + below(rng, 60));
      break;
    default:  // too short to hold a primitive
      ctl = random_bytes(rng, below(rng, 4));
      // An error acknowledgement repeats the primitive, and for a record too short to hold one the
      // judge expects 0 in its place.
      e.prim = 0;
      break;
  }
  // Taken last, after every cut or padding above, because the judge chooses the error by the
  // length really sent.
  e.ctl_len = ctl.size();
  return {dlpi_record(rng, ctl), e};
}

std::string describe(const wire::Record& r) {
  return "type " + std::to_string(r.h.type) + " words " + std::to_string(r.h.w1) + " " + std::to_string(r.h.w2) +
         " " + std::to_string(r.h.w3) + " " + std::to_string(r.h.w4) + ", " + std::to_string(r.payload.size()) +
         " payload bytes";
}

// Finds the command among those the attachment serves. An unattached stream is served none, so it
// gets nullptr for every command.
const Served* served(std::int32_t cmd, Att att) {
  if (att == Att::port)
    for (const Served& s : port_served)
      if (s.cmd == cmd) return &s;
  if (att == Att::trace)
    for (const Served& s : trace_served)
      if (s.cmd == cmd) return &s;
  return nullptr;
}

/// The answer an IOCTL is owed: IOCACK (error 0) or IOCNAK, and the
/// returned length; alternatives where the driver's own judgement decides.
struct Owed {
  // 0 stands for an IOCACK, anything else for the error number an IOCNAK carries.
  int error;
  std::size_t len;
};

// First checks the parts common to every ioctl answer, then lists the acceptable pairs of error
// and length, then checks contents that are fixed. Returns nothing when the answer is right,
// otherwise the text of the fault.
std::optional<std::string> judge_ioctl(const Expect& e, const wire::Record& r, Att att) {
  const std::string what = "answer to IOCTL 0x" + [&] {
    char b[16];
    std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(e.cmd));
    return std::string(b);
  }() + " (" + std::to_string(e.len) + " bytes): " + describe(r);
  if (r.h.type != wire::IOCACK && r.h.type != wire::IOCNAK) return "no " + what;
  if (r.h.w1 != e.id) return "wrong id (" + std::to_string(e.id) + " owed) in " + what;
  if (r.h.w4 != 0) return "w4 set in " + what;
  if (r.h.type == wire::IOCACK && r.h.w2 != 0) return "return value in " + what;
  const int error = r.h.type == wire::IOCACK ? 0 : r.h.w2;
  const std::size_t len = r.payload.size();
  const Served* s = served(e.cmd, att);
  std::vector<Owed> owed;
  // Decided before any value is looked at: an unserved command and a wrong length are refused
  // alike, with no data returned.
  if (s == nullptr || s->len != e.len) {
    owed = {{EINVAL, 0}};
  } else if (att == Att::port && e.cmd == pa::S_IOCSETMODE) {
    // Either verdict is accepted, but both must bring the whole structure back, unlike other
    // refusals, which come back empty.
    owed = {{0, s->len}, {EINVAL, s->len}};
  } else if (att == Att::port && (e.cmd == pa::S_IOCSETMTU || e.cmd == pa::S_IOCSETMRU)) {
    // A limit of 4096 is owed an acknowledgement with 4 bytes, 4097 an EINVAL with none.
    owed = {e.value >= 1 && e.value <= 4096 ? Owed{0, 4} : Owed{EINVAL, 0}};
  } else if (att == Att::trace && e.cmd == pa::S_IOCGETTRACE) {
    // Either a full entry, or ENODATA and no bytes when there is none to return.
    owed = {{0, s->len}, {ENODATA, 0}};
  } else {
    owed = {{0, s->len}};
  }
  bool ok = false;
  // Error and length must fit the same entry; an acknowledgement with the length of a refusal does
  // not pass.
  for (const Owed& o : owed) ok = ok || (o.error == error && o.len == len);
  if (!ok) return "unexpected " + what;
  // Answers whose bytes are fixed.
  const bool zeros = error == 0 && (e.cmd == pa::S_IOCCLRSTATS || e.cmd == pa::S_IOCCLRTRACE);
  // A successful clear hands back its buffer zeroed, although the request was filled with random
  // bytes.
  if (zeros)
    for (const std::uint8_t b : r.payload)
      if (b != 0) return "non-zero bytes in " + what;
  if (error == 0 && len == 4 && (e.cmd == pa::S_IOCSETMTU || e.cmd == pa::S_IOCSETMRU || e.cmd == pa::S_IOCSETTRACE)) {
    std::int32_t v;
    std::memcpy(&v, r.payload.data(), 4);
    if (v != e.value) return "value not echoed in " + what;
  }
  return std::nullopt;
}

// Gives 0 when the record is too short for word i: 8 bytes hold words 0 and 1, and asking for word
// 2 gives 0.
std::uint32_t word(const Bytes& b, std::size_t i) {
  std::uint32_t w = 0;
  if (b.size() >= 4 * (i + 1)) std::memcpy(&w, b.data() + 4 * i, 4);
  return w;
}

template <typename T>
bool contains(const T& table, std::uint32_t v) {
  for (const auto x : table)
    if (x == v) return true;
  return false;
}

/// The acknowledgement a DLPI request is owed, from the stream's state:
/// either exact bytes, or an acknowledgement primitive with its fixed words
/// and a smallest length (its address bytes belong to the card).
struct OwedAck {
  // When not empty, the whole payload must equal it and the fields below are not used.
  Bytes exact;
  std::uint32_t prim = 0;
  std::vector<std::pair<std::size_t, std::uint32_t>> words;  ///< index, value
  std::size_t min_len = 0;
};

// Works out the owed acknowledgement from the request and the state before it, and prepares the
// state after it in next. The tests run in the order the driver is expected to apply them, so a
// request with several things wrong has one right answer.
std::optional<std::string> judge_dlpi(const Expect& e, const wire::Record& r, StreamState& st, const Ports& ports) {
  const std::string what = "acknowledgement of primitive " + std::to_string(e.prim) + ": " + describe(r);
  // Acknowledgements are expected at priority 1 and without a data part; priority also keeps them
  // apart from frames in is_frame().
  if (r.h.type != wire::MSG || r.h.w1 != 1 || r.h.w3 != -1 || r.h.w4 != 0) return "no high-priority " + what;
  // Four words: DL_ERROR_ACK, the refused primitive, the error, and a last word that must be zero.
  auto error_ack = [&](std::uint32_t dl_errno) {
    OwedAck o;
    put(o.exact, 0, DL_ERROR_ACK);
    put(o.exact, 4, e.prim);
    put(o.exact, 8, dl_errno);
    put(o.exact, 12, std::uint32_t{0});
    return o;
  };
  auto ok_ack = [&] {
    OwedAck o;
    put(o.exact, 0, DL_OK_ACK);
    put(o.exact, 4, e.prim);
    return o;
  };
  const bool on_port = st.att == Att::port;
  OwedAck want;
  // Copied back to st only if the answer proves right, so a wrong acknowledgement does not move
  // the model.
  StreamState next = st;
  // A record too short for a primitive and an unknown primitive are told
  // apart here though the driver answers both alike.
  if (e.ctl_len < 4) {  // NOLINT(bugprone-branch-clone)
    want = error_ack(DL_BADPRIM);
  } else if (e.prim == DL_ATTACH_REQ) {
    bool present = false;
    for (const int u : ports.present) present = present || static_cast<std::uint32_t>(u) == e.ppa;
    // Length comes before state and state before PPA: an attached stream that asks for PPA 99 is
    // owed DL_OUTSTATE, not DL_BADPPA.
    if (e.ctl_len < sizeof(dl_attach_req_t)) {
      want = error_ack(DL_BADPRIM);
    } else if (st.att != Att::none) {
      want = error_ack(DL_OUTSTATE);
    } else if (e.ppa == pa::TRACE_PPA || present) {
      want = ok_ack();
      next.att = e.ppa == pa::TRACE_PPA ? Att::trace : Att::port;
    } else {
      want = error_ack(DL_BADPPA);
    }
  } else if (e.prim == DL_DETACH_REQ) {
    // A bound stream is unbound before it may detach.
    want = st.att == Att::none || st.bound ? error_ack(DL_OUTSTATE) : ok_ack();
    // Also reached when the stream was not attached, where it changes nothing.
    if (!st.bound) next.att = Att::none;
  } else if (e.prim == DL_BIND_REQ) {
    if (e.ctl_len < sizeof(dl_bind_req_t)) {
      want = error_ack(DL_BADPRIM);
    } else if (!on_port || st.bound) {
      want = error_ack(DL_OUTSTATE);
    } else if (e.service != DL_CLDLS) {
      want = error_ack(DL_UNSUPPORTED);
    } else {
      want.prim = DL_BIND_ACK;
      want.words = {{1, e.sap}};
      want.min_len = DL_BIND_ACK_SIZE;
      next.bound = true;
    }
  } else if (e.prim == DL_UNBIND_REQ) {
    want = st.bound ? ok_ack() : error_ack(DL_OUTSTATE);
    // Right in both cases: a refused unbind means the stream was not bound to begin with.
    next.bound = false;
  } else if (e.prim == DL_INFO_REQ) {
    // Answered in every state, with the state it finds.
    want.prim = DL_INFO_ACK;
    // Word 6 holds the stream's current state: unattached, attached but unbound, or bound and
    // idle.
    want.words = {{6, st.att == Att::none ? DL_UNATTACHED : st.bound ? DL_IDLE : DL_UNBOUND}};
    want.min_len = DL_INFO_ACK_SIZE;
  } else if (e.prim == DL_PHYS_ADDR_REQ) {
    if (e.ctl_len < sizeof(dl_phys_addr_req_t)) {
      want = error_ack(DL_BADPRIM);
    } else if (!on_port) {
      want = error_ack(DL_OUTSTATE);
    } else {
      want.prim = DL_PHYS_ADDR_ACK;
      want.min_len = DL_PHYS_ADDR_ACK_SIZE;
    }
  } else if (contains(not_supported, e.prim)) {
    want = error_ack(DL_NOTSUPPORTED);
  } else {
    // Catches what has no branch above, including acknowledgements and indications sent the wrong
    // way.
    want = error_ack(DL_BADPRIM);
  }
  bool right;
  if (!want.exact.empty()) {
    right = r.payload == want.exact;
  } else {
    // The length is checked along with the words because word() gives 0 for a missing one, which
    // could pass for a real value, such as a SAP of 0.
    right = r.payload.size() >= want.min_len && word(r.payload, 0) == want.prim;
    for (const auto& [i, v] : want.words) right = right && word(r.payload, i) == v;
  }
  if (!right) return "unexpected " + what;
  st = next;
  return std::nullopt;
}

}  // namespace

// Only an ioctl carries the id. DLPI requests have none, so their answers can be matched by order
// alone.
Request random_request(Rng& rng, std::int32_t id, const Ports& ports) {
  return chance(rng, 0.6) ? random_ioctl(rng, id) : random_dlpi(rng, ports);
}

// Records that normally travel from the driver to the client. Having no Expect, they are counted
// as ignored by queue_request(), and any answer to them would be matched wrongly or reported as
// unasked.
Request random_ignored(Rng& rng) {
  const Bytes data = random_bytes(rng, below(rng, 16));
  const auto n = static_cast<std::int32_t>(data.size());
  switch (below(rng, 3)) {
    case 0:
      return {wire::encode(wire::Header{wire::IOCACK, 7, 0, n, 0}, data), std::nullopt};
    case 1:
      return {wire::encode(wire::Header{wire::IOCNAK, 7, EINVAL, n, 0}, data), std::nullopt};
    default:
      return {wire::encode(wire::Header{wire::HANGUP, 0, 0, 0, 0}), std::nullopt};
  }
}

Bytes random_malformed(Rng& rng) {
  switch (below(rng, 6)) {
    case 0:  // shorter than a header (a zero-length packet reads as the end)
      // From 1 byte to one short of a header.
      return random_bytes(rng, 1 + below(rng, wire::HEADER_SIZE - 1));
    case 1:  // unknown type
      // Types from 6 to 1005.
      return wire::encode(wire::Header{static_cast<std::uint32_t>(6 + below(rng, 1000)), 0, -1, -1, 0});
    case 2: {  // MSG lengths larger than the record
      const Bytes p = random_bytes(rng, below(rng, 32));
      // Claims one byte more than is sent: a control part of 10 bytes is announced as 11.
      return wire::encode(wire::Header{wire::MSG, 0, static_cast<std::int32_t>(p.size()) + 1, -1, 0}, p);
    }
    case 3:  // high priority without a control part
      return wire::encode(wire::Header{wire::MSG, 1, -1, 4, 0}, Bytes(4, 0));
    case 4: {  // IOCTL length that disagrees with the payload
      const Bytes p = random_bytes(rng, 8);
      // Announces 12 bytes but carries 8.
      return wire::encode(wire::Header{wire::IOCTL, 1, pa::S_IOCGETMODE, -1, 12}, p);
    }
    default:  // a part over the transport's limit, claimed but not sent
      return wire::encode(wire::Header{wire::MSG, 0, -1, wire::MAX_PART + 1, 0});
  }
}

// A length of 0 still announces a data part, empty rather than absent.
Bytes frame_record(std::size_t len, std::uint8_t fill) {
  const Bytes data(len, fill);
  return wire::encode(wire::Header{wire::MSG, 0, -1, static_cast<std::int32_t>(len), 0}, {}, data);
}

Request attach_request(std::uint32_t ppa) {
  Bytes ctl;
  put(ctl, 0, DL_ATTACH_REQ);
  put(ctl, 4, ppa);
  Expect e;
  e.prim = DL_ATTACH_REQ;
  e.ctl_len = ctl.size();
  e.ppa = ppa;
  // The 8 is the length of the control part: two words, the primitive and the PPA.
  return {wire::encode(wire::Header{wire::MSG, 0, 8, -1, 0}, ctl), e};
}

// Leaves e.value alone, since a mode change is judged by its verdict and length and not by the
// bytes returned.
Request setmode_request(std::int32_t id, int txc, int rxc, int config, std::int32_t baud) {
  Expect e;
  e.ioctl = true;
  e.id = id;
  e.cmd = pa::S_IOCSETMODE;
  e.len = sizeof(pa::scc_mode);
  return {ioctl_record(id, e.cmd, mode_bytes(txc, rxc, 0, config, baud)), e};
}

// An ioctl reads the attachment but leaves the state alone; a DLPI answer may change it. Call it
// once for each owed answer, in the order the requests were sent.
std::optional<std::string> judge_answer(const Expect& e, const wire::Record& r, StreamState& st,
                                        const Ports& ports) {
  return e.ioctl ? judge_ioctl(e, r, st.att) : judge_dlpi(e, r, st, ports);
}

// Complete and for the service provided, so on a port stream that is attached and not yet bound it
// is owed DL_BIND_ACK.
Request bind_request(std::uint32_t sap) {
  dl_bind_req_t req{};
  req.dl_primitive = DL_BIND_REQ;
  req.dl_sap = sap;
  req.dl_service_mode = DL_CLDLS;
  Bytes ctl;
  put(ctl, 0, req);
  Expect e;
  e.prim = DL_BIND_REQ;
  e.ctl_len = ctl.size();
  e.sap = sap;
  e.service = DL_CLDLS;
  return {wire::encode(wire::Header{wire::MSG, 0, static_cast<std::int32_t>(ctl.size()), -1, 0}, ctl), e};
}

Bytes unitdata_record(std::size_t len, std::uint8_t fill) {
  // The record, then the one-byte destination address it points at.
  const dl_unitdata_req_t req{DL_UNITDATA_REQ, 1, sizeof(dl_unitdata_req_t), {0, 0}};
  Bytes ctl;
  put(ctl, 0, req);
  ctl.push_back(0xff);
  const Bytes data(len, fill);
  return wire::encode(wire::Header{wire::MSG, 0, static_cast<std::int32_t>(ctl.size()), static_cast<std::int32_t>(len), 0},
                      ctl, data);
}

// Acknowledgements arrive at priority 1 and are ruled out first. What remains is a frame if it has
// no control part, as on a raw stream, or if its control part begins with DL_UNITDATA_IND, as on a
// bound one. Anything else is left to be judged as an answer.
bool is_frame(const wire::Record& r) {
  if (r.h.type != wire::MSG || r.h.w1 != 0) return false;
  if (r.h.w2 == -1) return true;
  return r.h.w2 >= 4 && word(r.payload, 0) == DL_UNITDATA_IND;
}

}  // namespace stress
