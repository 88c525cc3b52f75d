/// What a storm client may send to the simulated card and what it must get
/// back: random requests, valid and invalid, each with the expectation its
/// answer is checked against; the records the driver must drop a stream
/// for; and the oracle that judges each answer from the stream's state.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "streams/wire.h"

namespace stress {

using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937_64;

/// A number in 0 to n - 1 (n above 0).
inline std::size_t below(Rng& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
/// True with probability p.
inline bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

/// What a stream is attached to, as its own requests have left it.
enum class Att { none, port, trace };

/// A stream's DLPI state as its own requests have left it.
struct StreamState {
  Att att = Att::none;
  bool bound = false;  ///< DL_BIND_REQ accepted (on a port only)
};

/// The one answer a request is owed.
struct Expect {
  bool ioctl = false;       ///< an IOCACK/IOCNAK, else a DLPI acknowledgement
  std::int32_t id = 0;      ///< IOCTL: request id
  std::int32_t cmd = 0;     ///< IOCTL: command
  std::size_t len = 0;      ///< IOCTL: bytes sent
  std::int32_t value = 0;   ///< IOCTL: the int32 sent (frame limits)
  std::uint32_t prim = 0;   ///< DLPI: primitive as the driver reads it
  std::size_t ctl_len = 0;  ///< DLPI: control part length
  std::uint32_t ppa = 0;    ///< DLPI attach: the PPA asked for
  std::uint32_t sap = 0;    ///< DLPI bind: the SAP asked for
  std::uint16_t service = 0;  ///< DLPI bind: the service mode asked for
};

/// One record to send, with the answer it is owed (none for records the
/// driver ignores).
struct Request {
  Bytes pkt;
  std::optional<Expect> expect;
};

/// The ports a storm may use and the ones present on the card.
struct Ports {
  std::vector<int> storm;    ///< units the storm attaches to and changes
  std::vector<int> present;  ///< every unit of the card
};

/// A random request (IOCTL or DLPI message, valid or not) with id as its
/// request id when it is an IOCTL; never a frame, nor DL_UNITDATA_REQ.
Request random_request(Rng& rng, std::int32_t id, const Ports& ports);
/// A record the driver ignores: an answer or hang-up sent the wrong way.
Request random_ignored(Rng& rng);
/// A record the driver must drop the stream for: shorter than a header, of
/// an unknown type, or with lengths that disagree with its size.
Bytes random_malformed(Rng& rng);
/// A frame (an ordinary MSG with only a data part) of length len.
Bytes frame_record(std::size_t len, std::uint8_t fill);
/// An attach request for ppa.
Request attach_request(std::uint32_t ppa);
/// A DL_BIND_REQ for the connectionless service.
Request bind_request(std::uint32_t sap);
/// A DL_UNITDATA_REQ carrying a frame of length len.
Bytes unitdata_record(std::size_t len, std::uint8_t fill);
/// True when r carries a received frame: an ordinary MSG with only data,
/// or a DL_UNITDATA_IND with its data.
bool is_frame(const streams::wire::Record& r);
/// A S_IOCSETMODE request with the given record fields.
Request setmode_request(std::int32_t id, int txc, int rxc, int config, std::int32_t baud);

/// Judges r as the answer owed to e on a stream in state st, and moves st
/// on as an accepted attach, detach, bind or unbind does. Returns what is
/// wrong, or nullopt when the answer is right.
std::optional<std::string> judge_answer(const Expect& e, const streams::wire::Record& r, StreamState& st,
                                        const Ports& ports);

}  // namespace stress
