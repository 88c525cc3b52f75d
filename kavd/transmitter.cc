#include "kavd/transmitter.h"

#include <algorithm>

#include "kavd/clocks.h"
#include "kavd/far_end.h"
#include "kavd/fcs.h"
#include "kavd/receiver.h"

namespace kavd {

namespace {

namespace pa = portaccess;

/// A data word that stands for where the driver holds something of the
/// port's (a queue, a buffer): plausible in a trace, the same each time.
std::uint32_t handle(const Port& p, std::uint32_t what) {
  return 0xc0100000u | static_cast<std::uint32_t>(p.unit) << 12 | what;
}

void set_tx_state(Hardware& hw, Port& p, std::uint32_t state) {
  if (p.tx_state == state) return;
  trace_event(hw.trace, EV_TXSTATE, p.unit, p.tx_state, state);
  p.tx_state = state;
}

void start_next(Hardware& hw, Port& p, std::int64_t rate) {
  trace_detail(hw.trace, EV_WRITESRV, p.unit, handle(p, 0x100), pa::TR_BEGIN);
  QueuedFrame q = std::move(p.tx.queue.front());
  p.tx.queue.pop_front();
  p.tx.queued_bytes -= q.bytes.size();
  // Back to back: a frame waiting when the last one ended follows it at once.
  const Time start = std::max(p.tx.line_free, q.queued);
  p.tx.frame = std::move(q.bytes);
  p.tx.end = start + (hw.unlimited ? Clock::duration::zero() : bits_time(q.bits, rate));
  p.tx.busy = true;
  p.tx.underrun = strikes(p.faults, Fault::underrun);
  const auto len = static_cast<std::uint32_t>(p.tx.frame.size());
  trace_detail(hw.trace, EV_WRITESRV, p.unit, handle(p, 0x200), len);
  set_tx_state(hw, p, TS_TX);
  trace_event(hw.trace, EV_TXSTART, p.unit, handle(p, 0x800), len);
  trace_detail(hw.trace, EV_WRITESRV, p.unit, handle(p, 0x100), pa::TR_END);
}

void finish(Hardware& hw, Port& p) {
  p.tx.busy = false;
  p.tx.line_free = p.tx.end;
  Frame f = std::move(p.tx.frame);
  p.tx.frame.clear();
  const bool aborted = p.tx.underrun;
  const auto len = static_cast<std::uint32_t>(f.size());
  trace_detail(hw.trace, EV_INTMAIN, p.unit, 0, pa::TR_BEGIN);
  trace_detail(hw.trace, EV_SCCINT, p.unit, 0x08, 0);
  trace_detail(hw.trace, EV_TXINT, p.unit, len, 1);
  if (aborted) {
    ++p.stats.under;
    set_tx_state(hw, p, TS_ABORT);
    trace_event(hw.trace, EV_TXDONE, p.unit, 1, len);
  } else {
    ++p.stats.opack;
    p.stats.ochar += len;
    trace_event(hw.trace, EV_TXDONE, p.unit, 0, len);
    trace_frame(hw.trace, pa::TR_TXFRAME, p.unit, f);
  }
  trace_detail(hw.trace, EV_INTMAIN, p.unit, 0, pa::TR_END);
  const Time at = p.tx.end;
  if (p.mode.sm_config & pa::CONN_LOOPBACK) return receive_frame(hw, p, std::move(f), at, aborted);
  send_on_line(hw, p, std::move(f), at, aborted);
}

}  // namespace

void service_transmitter(Hardware& hw, Port& p, Time now) {
  while (true) {
    if (p.tx.busy) {
      if (p.tx.end > now) break;
      finish(hw, p);
    }
    if (p.tx.queue.empty()) {
      // Nothing more to send: the transmitter goes quiet.
      if (p.tx_state != TS_OFF) {
        set_tx_state(hw, p, TS_OFF);
        trace_event(hw.trace, EV_TXFINISH, p.unit, TS_OFF, 0);
      }
      break;
    }
    const std::int64_t rate = tx_clock_rate(hw, p);
    if (rate <= 0) {
      p.tx.stalled = true;
      break;
    }
    // The clock has just come: the line was idle until now.
    if (p.tx.stalled) p.tx.line_free = std::max(p.tx.line_free, now);
    p.tx.stalled = false;
    start_next(hw, p, rate);
  }
  // Frames held with no clock to send them: the transmitter is hung.
  if (!p.tx.busy && !p.tx.queue.empty()) {
    if (!p.tx.hung_check) p.tx.hung_check = now + OHUNG_PERIOD;
    while (*p.tx.hung_check <= now) {
      ++p.stats.ohung;
      *p.tx.hung_check += OHUNG_PERIOD;
    }
  } else {
    p.tx.hung_check.reset();
  }
}

void accept_frame(Hardware& hw, Port& p, std::span<const std::uint8_t> frame, Time now) {
  trace_detail(hw.trace, EV_WRITEPUT, p.unit, handle(p, 0x100), 0);  // M_DATA
  if (static_cast<std::int64_t>(frame.size()) > p.mtu) {
    ++p.stats.olong;
    return;
  }
  Frame f = take_frame(hw);
  f.assign(frame.begin(), frame.end());
  const std::int64_t bits = frame_bits(f);
  p.tx.queue.push_back({std::move(f), now, bits});
  p.tx.queued_bytes += frame.size();
  // A transmitter sending already has its next look scheduled, no later
  // than a deeper queue would put it: the frame waits for that look, and
  // the line's timing is the same. An idle one starts now.
  if (!p.tx.busy) mark_port(hw, p);
}

}  // namespace kavd
