#include "kavd/receiver.h"

#include <algorithm>

#include "kavd/clocks.h"
#include "kavd/fcs.h"

namespace kavd {

namespace {

namespace pa = portaccess;

/// Faults that take the frame away, each with the counter it bumps and the
/// event it shows as (the abort as an external status interrupt, kind 3).
struct Loss {
  Fault fault;
  std::int32_t pa::port_stats::*counter;
  std::uint16_t event;
  bool detail;
};
constexpr Loss losses[] = {
    {Fault::crc, &pa::port_stats::crc, EV_RXCRC, false},
    {Fault::abort, &pa::port_stats::abort, EV_EXTSTATUS, true},
    {Fault::overrun, &pa::port_stats::over, EV_RXOVERRUN, false},
};

std::uint32_t handle(const Port& p, std::uint32_t what) {
  return 0xc0200000u | static_cast<std::uint32_t>(p.unit) << 12 | what;
}

void trace_loss(Hardware& hw, const Port& p, const Loss& l) {
  if (l.event == EV_RXCRC) return trace_event(hw.trace, l.event, p.unit, static_cast<std::uint32_t>(p.stats.crc), 0);
  if (l.detail) return trace_detail(hw.trace, l.event, p.unit, 3, 0x80);
  trace_event(hw.trace, l.event, p.unit, 0, 0);
}

/// Gives the frame to every data stream with room; true when every data
/// stream of the port took it and there was at least one.
bool deliver(Hardware& hw, Port& p, const Frame& frame) {
  bool any = false, lost = false;
  for (Connection* c : p.streams) {
    if (!(c->data || c->bound) || c->hung) continue;
    any = true;
    if (c->frames_queued >= READQ_FRAMES) {
      trace_detail(hw.trace, EV_NOPUTNEXT, p.unit, handle(p, 0x100), handle(p, 0x400));
      lost = true;
      continue;
    }
    trace_detail(hw.trace, EV_PUTNEXT, p.unit, handle(p, 0x100), handle(p, 0x400));
    queue_frame(*c, frame);
    touch(hw, *c);
  }
  return any && !lost;
}

/// The rate of the data arriving at the port's receiver: its own
/// transmitter's in internal loopback, else what the line carries.
std::int64_t arriving_rate(const Hardware& hw, const Port& p) {
  if (p.mode.sm_config & pa::CONN_LOOPBACK) return tx_clock_rate(hw, p);
  return line_clocks(hw, p).data;
}

/// A receiver clocked at rate, slower than the data arriving, takes a frame
/// only once it has clocked in the one before: no more frames than its
/// clock allows. Data no faster than its clock is always taken.
bool receiver_free(const Hardware& hw, Port& p, const Frame& frame, Time now, std::int64_t rate) {
  if (hw.unlimited || rate >= arriving_rate(hw, p)) return true;
  if (now < p.rx_free + line_time(frame, rate)) return false;
  p.rx_free = now;
  return true;
}

}  // namespace

void receive_frame(Hardware& hw, Port& p, Frame frame, Time now, bool aborted) {
  const std::int64_t rate = rx_clock_rate(hw, p);
  if (rate <= 0) return;
  if (!receiver_free(hw, p, frame, now, rate)) {
    ++p.stats.over;
    trace_event(hw.trace, EV_RXOVERRUN, p.unit, 0, 0);
    return;
  }
  if (aborted) {
    ++p.stats.abort;
    trace_detail(hw.trace, EV_EXTSTATUS, p.unit, 3, 0x80);
    return;
  }
  for (const Loss& l : losses) {
    if (strikes(p.faults, l.fault)) {
      ++(p.stats.*l.counter);
      trace_loss(hw, p, l);
      return;
    }
  }
  bool truncated = false;
  if (!frame.empty() && strikes(p.faults, Fault::corrupt)) {
    const std::size_t at = draw_below(p.faults, frame.size());
    frame[at] = static_cast<std::uint8_t>(frame[at] ^ (1 + draw_below(p.faults, 255)));
  }
  if (!frame.empty() && strikes(p.faults, Fault::truncate)) {
    frame.resize(draw_below(p.faults, frame.size()));
    truncated = true;
  }
  // A frame cut down to nothing but its check sequence is a runt.
  const auto len = static_cast<std::uint32_t>(frame.size());
  if (truncated && frame.empty()) {
    ++p.stats.ishort;
    trace_event(hw.trace, EV_RXSHORT, p.unit, len, 0);
    return;
  }
  if (static_cast<std::int64_t>(frame.size()) > p.mru) {
    ++p.stats.ilong;
    trace_event(hw.trace, EV_RXLONG, p.unit, len, 0);
    return;
  }
  ++p.stats.ipack;
  p.stats.ichar += len;
  p.work += 1 + p.streams.size();
  trace_detail(hw.trace, EV_INTMAIN, p.unit, 0, pa::TR_BEGIN);
  trace_frame(hw.trace, pa::TR_RXFRAME, p.unit, frame);
  trace_detail(hw.trace, EV_SENDUP, p.unit, len, 0x87);
  if (!deliver(hw, p, frame)) ++p.stats.ierror;
  trace_detail(hw.trace, EV_INTMAIN, p.unit, 0, pa::TR_END);
  // The echo leaves as the bits come in, so it takes line time even on an
  // unlimited card: two echoing ends cannot spin the simulator.
  // The echoes share the line: each leaves when the one before has gone, so
  // frames echoing round a loop for ever cost the line's rate and no more.
  if (p.mode.sm_config & portaccess::CONN_ECHO) {
    if (p.echoes.size() >= ECHO_FRAMES) {
      ++p.stats.oerror;
      return;
    }
    p.echo_free = std::max(p.echo_free, now) + line_time(frame, rate);
    p.echoes.push_back({p.echo_free, std::move(frame)});
    mark_port(hw, p);
    return;
  }
  recycle_frame(hw, std::move(frame));
}

}  // namespace kavd
