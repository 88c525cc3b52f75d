/// The record format of the stream transport, shared by the stream layer and
/// any driver written in this project (the simulator, test fixtures). One
/// record is one SOCK_SEQPACKET packet: a 20-byte header, then the payload.
#pragma once

#ifdef ZEB_SYSTEM_STREAMS
#error "a build on a system with STREAMS has no stream transport"
#endif

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace streams::wire {

enum Type : std::uint32_t {
  MSG = 1,
  IOCTL = 2,
  IOCACK = 3,
  IOCNAK = 4,
  HANGUP = 5,
};

/// Five 32-bit words in host byte order.
struct Header {
  std::uint32_t type;
  std::int32_t w1;
  std::int32_t w2;
  std::int32_t w3;
  std::int32_t w4;
};
static_assert(sizeof(Header) == 20);

inline constexpr std::size_t HEADER_SIZE = sizeof(Header);
inline constexpr std::int32_t MAX_PART = 65536;
/// Largest record: header plus two full parts.
inline constexpr std::size_t MAX_RECORD = HEADER_SIZE + std::size_t{2} * MAX_PART;

/// A decoded record; payload holds everything after the header.
struct Record {
  Header h{};
  std::vector<std::uint8_t> payload;
};

/// Encodes a header and payload pieces into one contiguous packet.
inline std::vector<std::uint8_t> encode(const Header& h,
                                        std::span<const std::uint8_t> a = {},
                                        std::span<const std::uint8_t> b = {}) {
  std::vector<std::uint8_t> out(HEADER_SIZE + a.size() + b.size());
  std::uint8_t* p = out.data();
  std::memcpy(p, &h, HEADER_SIZE);
  p += HEADER_SIZE;
  for (const std::uint8_t byte : a) *p++ = byte;
  for (const std::uint8_t byte : b) *p++ = byte;
  return out;
}

/// Checks one received packet without copying it: its header when the packet
/// is a well-formed record, nullopt when it is shorter than a header, of an
/// unknown type, or its lengths disagree with its size.
inline std::optional<Header> check(std::span<const std::uint8_t> pkt) {
  if (pkt.size() < HEADER_SIZE) return std::nullopt;
  Header h;
  std::memcpy(&h, pkt.data(), HEADER_SIZE);
  const std::size_t rest = pkt.size() - HEADER_SIZE;
  auto part = [](std::int32_t n) -> std::int64_t { return n < 0 ? 0 : n; };
  switch (h.type) {
    case MSG: {
      if (h.w2 < -1 || h.w3 < -1 || h.w2 > MAX_PART || h.w3 > MAX_PART) return std::nullopt;
      if (h.w1 != 0 && h.w1 != 1) return std::nullopt;
      if (h.w1 == 1 && h.w2 < 0) return std::nullopt;
      if (static_cast<std::int64_t>(rest) != part(h.w2) + part(h.w3)) return std::nullopt;
      break;
    }
    case IOCTL:
      if (h.w4 < 0 || h.w4 > MAX_PART || static_cast<std::size_t>(h.w4) != rest) return std::nullopt;
      break;
    case IOCACK:
    case IOCNAK:
      if (h.w3 < 0 || h.w3 > MAX_PART || static_cast<std::size_t>(h.w3) != rest) return std::nullopt;
      break;
    case HANGUP:
      if (rest != 0) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return h;
}

/// Decodes and validates one received packet: nullopt when it is shorter
/// than a header, of an unknown type, or its lengths disagree with its size.
inline std::optional<Record> decode(std::span<const std::uint8_t> pkt) {
  const auto h = check(pkt);
  if (!h) return std::nullopt;
  Record r;
  r.h = *h;
  r.payload.assign(pkt.begin() + HEADER_SIZE, pkt.end());
  return r;
}

}  // namespace streams::wire
