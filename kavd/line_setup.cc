#include "kavd/line_setup.h"

#include "kavd/far_end.h"

namespace kavd {

namespace {

namespace wire = streams::wire;

/// CTS and DCD as the attachment drives them: a plug ties RTS to CTS and
/// DTR to DCD, a modem or far end raises both, nothing leaves both low.
void drive_signals(Hardware& hw, Port& p) {
  const bool up = p.line.kind != LineKind::none;
  const std::uint32_t s0 = up ? S0_CTS | S0_DCD : 0;
  if (up != p.cts) {
    ++p.stats.cts;
    trace_event(hw.trace, up ? EV_CTS_HIGH : EV_CTS_LOW, p.unit, s0, 0);
  }
  if (up != p.dcd) {
    ++p.stats.dcd;
    trace_event(hw.trace, up ? EV_DCD_HIGH : EV_DCD_LOW, p.unit, s0, 0);
  }
  p.cts = up;
  p.dcd = up;
}

/// Puts a on p alone, unplugging a cable's far end when p had one.
void plug_in(Hardware& hw, Port& p, const LineAttachment& a, Time now) {
  if (p.line.kind == LineKind::cable && p.line.peer != p.unit) {
    auto it = hw.ports.find(p.line.peer);
    if (it != hw.ports.end() && it->second.line.kind == LineKind::cable && it->second.line.peer == p.unit) {
      it->second.line = LineAttachment{};
      drive_signals(hw, it->second);
    }
  }
  p.line = a;
  start_far_end(p, now);
  drive_signals(hw, p);
}

}  // namespace

std::optional<std::string> set_line(Hardware& hw, Port& p, const LineAttachment& a, Time now) {
  if (a.kind != LineKind::cable) {
    plug_in(hw, p, a, now);
    return std::nullopt;
  }
  auto it = hw.ports.find(a.peer);
  if (it == hw.ports.end()) return "no port kav" + std::to_string(a.peer) + " for the cable";
  Port& q = it->second;
  if (&q == &p) return "a cable needs two ports";
  LineAttachment back = a;
  back.peer = p.unit;
  plug_in(hw, p, a, now);
  plug_in(hw, q, back, now);
  return std::nullopt;
}

std::size_t hangup_port(Hardware& hw, Port& p, bool data_only) {
  const std::set<Connection*> streams = p.streams;
  std::size_t n = 0;
  for (Connection* c : streams) {
    if (data_only && !c->data) continue;
    ++n;
    queue_record(*c, wire::Header{wire::HANGUP, 0, 0, 0, 0});
    detach(*c);
    c->hung = true;
    touch(hw, *c);
  }
  return n;
}

}  // namespace kavd
