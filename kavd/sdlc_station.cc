#include "kavd/sdlc_station.h"

#include <algorithm>
#include <cstddef>

namespace kavd {

namespace {

constexpr std::uint8_t PF = 0x10;  ///< poll bit in a command, final bit in a response

// Response control fields, P/F clear.
constexpr std::uint8_t UA = 0x63;
constexpr std::uint8_t DM = 0x0f;
constexpr std::uint8_t FRMR = 0x87;
constexpr std::uint8_t XID = 0xaf;
constexpr std::uint8_t TEST = 0xe3;
constexpr std::uint8_t RR = 0x01;
constexpr std::uint8_t REJ = 0x09;

// Why a frame is refused: the bits of the FRMR's third byte.
constexpr std::uint8_t FRMR_W = 0x01;  ///< control field not implemented
constexpr std::uint8_t FRMR_X = 0x02;  ///< information field not permitted (with W)
constexpr std::uint8_t FRMR_Z = 0x08;  ///< N(R) acknowledges frames never sent

/// A command as the station tells commands apart.
enum class Command : std::uint8_t {
  info,                ///< I frame
  supervisory,         ///< RR, RNR, REJ
  snrm,
  disc,
  ui,
  xid,
  test,
  unknown,             ///< a control field the station does not implement
  info_not_permitted,  ///< a known command carrying an information field it has none of
};
constexpr std::size_t COMMANDS = 9;

struct CommandCode {
  std::uint8_t code;  ///< the control field under mask
  std::uint8_t mask;  ///< the bits that name the command (N(R) and P are not among them)
  Command command;
  bool info_permitted;
};

constexpr CommandCode command_codes[] = {
    {0x01, 0x0f, Command::supervisory, false},  // RR
    {0x05, 0x0f, Command::supervisory, false},  // RNR
    {0x09, 0x0f, Command::supervisory, false},  // REJ
    {0x83, 0xef, Command::snrm, false},
    {0x43, 0xef, Command::disc, false},
    {0x03, 0xef, Command::ui, true},
    {0xaf, 0xef, Command::xid, true},
    {0xe3, 0xef, Command::test, true},
};

Command classify(std::uint8_t control, bool has_info) {
  if ((control & 0x01) == 0) return Command::info;
  for (const CommandCode& c : command_codes) {
    if ((control & c.mask) != c.code) continue;
    return has_info && !c.info_permitted ? Command::info_not_permitted : c.command;
  }
  return Command::unknown;
}

/// What the station does with a command in a mode. The four that have an
/// answer of their own give it; the rest leave the poll answered with the
/// station's state (see poll_answer).
enum class Action : std::uint8_t {
  set_up,             ///< normal response mode, counts 0; UA
  disconnect,         ///< disconnected mode; UA
  identify,           ///< XID
  echo,               ///< TEST with the command's information field
  take_info,          ///< N(R) checked; taken when N(S) is in sequence, else a REJ due
  take_status,        ///< N(R) checked
  reject_control,     ///< frame rejected, W
  reject_info_field,  ///< frame rejected, W and X
  answer_poll,        ///< no effect (UI, taken, is among them: the station has no user for it)
};

constexpr std::size_t MODES = 3;

// The state machine: a row per command, a column per mode.
constexpr Action actions[COMMANDS][MODES] = {
    //                        disconnected         normal response            frame rejected
    /* info */               {Action::answer_poll, Action::take_info,         Action::answer_poll},
    /* supervisory */        {Action::answer_poll, Action::take_status,       Action::answer_poll},
    /* snrm */               {Action::set_up,      Action::set_up,            Action::set_up},
    /* disc */               {Action::answer_poll, Action::disconnect,        Action::disconnect},
    /* ui */                 {Action::answer_poll, Action::answer_poll,       Action::answer_poll},
    /* xid */                {Action::identify,    Action::identify,          Action::identify},
    /* test */               {Action::echo,        Action::echo,              Action::echo},
    /* unknown */            {Action::answer_poll, Action::reject_control,    Action::answer_poll},
    /* info_not_permitted */ {Action::answer_poll, Action::reject_info_field, Action::answer_poll},
};
static_assert(static_cast<std::size_t>(SdlcMode::frame_rejected) + 1 == MODES);
static_assert(static_cast<std::size_t>(Command::info_not_permitted) + 1 == COMMANDS);

std::uint8_t counts(const SdlcState& s) { return static_cast<std::uint8_t>(s.vr << 5 | s.vs << 1); }

void refuse(SdlcState& s, std::uint8_t control, std::uint8_t why) {
  s.frmr = {control, counts(s), why};
  s.mode = SdlcMode::frame_rejected;
}

/// The station sends no I frames, so all it sent is acknowledged and the
/// one N(R) that acknowledges no frame it never sent is V(S).
bool nr_valid(const SdlcState& s, std::uint8_t control) { return (control >> 5) == s.vs; }

void take_info(SdlcState& s, std::uint8_t control) {
  if (!nr_valid(s, control)) return refuse(s, control, FRMR_Z);
  if (((control >> 1) & 7) == s.vr) {
    s.vr = static_cast<std::uint8_t>((s.vr + 1) & 7);
    s.reject = SdlcReject::none;
  } else if (s.reject == SdlcReject::none) {
    s.reject = SdlcReject::due;  // the frame is dropped; the next poll asks for it again
  }
}

Frame response(std::uint8_t address, std::uint8_t control, std::span<const std::uint8_t> info = {}) {
  Frame f(2 + info.size());
  f[0] = address;
  f[1] = static_cast<std::uint8_t>(control | PF);
  std::copy(info.begin(), info.end(), f.begin() + 2);
  return f;
}

/// The answer to a poll that asks for nothing but the station's state.
Frame poll_answer(SdlcState& s, std::uint8_t address) {
  switch (s.mode) {
    case SdlcMode::disconnected:
      return response(address, DM);
    case SdlcMode::frame_rejected:
      return response(address, FRMR, s.frmr);
    case SdlcMode::normal_response:
      break;
  }
  std::uint8_t supervisory = RR;
  if (s.reject == SdlcReject::due) {
    supervisory = REJ;
    s.reject = SdlcReject::sent;
  }
  return response(address, static_cast<std::uint8_t>(s.vr << 5 | supervisory));
}

}  // namespace

std::optional<Frame> sdlc_answer(SdlcState& s, int address, std::span<const std::uint8_t> command) {
  if (command.size() < 2) return std::nullopt;
  if (command[0] != address && command[0] != 0xff) return std::nullopt;
  const auto own = static_cast<std::uint8_t>(address);
  const std::uint8_t control = command[1];
  const auto info = command.subspan(2);
  const Command c = classify(control, !info.empty());
  std::optional<Frame> answer;  // the command's own answer, where it has one
  switch (actions[static_cast<std::size_t>(c)][static_cast<std::size_t>(s.mode)]) {
    case Action::set_up:
      s = SdlcState{};
      s.mode = SdlcMode::normal_response;
      answer = response(own, UA);
      break;
    case Action::disconnect:
      s = SdlcState{};
      answer = response(own, UA);
      break;
    case Action::identify:
      answer = response(own, XID);
      break;
    case Action::echo:
      answer = response(own, TEST, info);
      break;
    case Action::take_info:
      take_info(s, control);
      break;
    case Action::take_status:
      if (!nr_valid(s, control)) refuse(s, control, FRMR_Z);
      break;
    case Action::reject_control:
      refuse(s, control, FRMR_W);
      break;
    case Action::reject_info_field:
      refuse(s, control, FRMR_W | FRMR_X);
      break;
    case Action::answer_poll:
      break;
  }
  // A secondary speaks only when polled.
  if ((control & PF) == 0) return std::nullopt;
  if (!answer) answer = poll_answer(s, own);
  return answer;
}

}  // namespace kavd
