#include "kavd/sdlc_station.h"

namespace kavd {

namespace {

constexpr std::uint8_t PF = 0x10;
constexpr std::uint8_t SNRM = 0x83;
constexpr std::uint8_t DISC = 0x43;
constexpr std::uint8_t UA = 0x63;
constexpr std::uint8_t FRMR = 0x87;
constexpr std::uint8_t RR = 0x01;
constexpr std::uint8_t FRMR_W = 0x01;  ///< reason: command not implemented

std::uint8_t rr(const SdlcState& s, std::uint8_t pf) { return static_cast<std::uint8_t>(s.vr << 5 | pf | RR); }

}  // namespace

std::optional<Frame> sdlc_answer(SdlcState& s, int address, const Frame& command) {
  if (command.size() < 2) return std::nullopt;
  if (command[0] != address && command[0] != 0xff) return std::nullopt;
  const auto addr = static_cast<std::uint8_t>(address);
  const std::uint8_t ctl = command[1];
  const auto pf = static_cast<std::uint8_t>(ctl & PF);
  if ((ctl & 0x01) == 0) {
    // An information frame: acknowledge it.
    s.vr = static_cast<std::uint8_t>(((ctl >> 1) + 1) & 7);
    return Frame{addr, rr(s, pf)};
  }
  if ((ctl & 0x03) == 0x01 && (ctl & 0x0f) != 0x0d) return Frame{addr, rr(s, pf)};
  const auto command_code = static_cast<std::uint8_t>(ctl & ~PF);
  if (command_code == SNRM) {
    s = SdlcState{true, 0, 0};
    return Frame{addr, static_cast<std::uint8_t>(UA | pf)};
  }
  if (command_code == DISC) {
    s.connected = false;
    return Frame{addr, static_cast<std::uint8_t>(UA | pf)};
  }
  return Frame{addr, static_cast<std::uint8_t>(FRMR | pf), ctl, static_cast<std::uint8_t>(s.vr << 5 | s.vs << 1),
               FRMR_W};
}

}  // namespace kavd
