#include "kavd/line_service.h"

#include <algorithm>

#include "kavd/clocks.h"
#include "kavd/fcs.h"
#include "kavd/far_end.h"
#include "kavd/transmitter.h"

namespace kavd {

namespace {

/// Rebuilds a shard's schedule from its ports when stale entries dominate
/// it.
void compact(Hardware& hw, unsigned shard) {
  LineSchedule& schedule = hw.schedules[shard];
  if (schedule.size() <= 4 * hw.ports.size() + 64) return;
  LineSchedule fresh;
  for (auto& [unit, p] : hw.ports)
    if (p.shard == shard && p.due != Time::max()) fresh.push({p.due, &p});
  schedule = std::move(fresh);
}

/// When the transmitter next needs looking at: the end of the frame on the
/// line, or, with frames behind it, the end of the one that leaves the
/// queue half as full, within TX_COALESCE.
Time transmitter_due(const Hardware& hw, const Port& p) {
  const std::size_t behind = p.tx.queue.size() / 2;
  const std::int64_t rate = behind == 0 || hw.unlimited ? 0 : tx_clock_rate(hw, p);
  if (rate <= 0) return p.tx.end;
  std::int64_t bits = 0;
  for (std::size_t i = 0; i < behind; ++i) bits += p.tx.queue[i].bits;
  const Time latest = p.tx.end + std::min<Clock::duration>(bits_time(bits, rate), TX_COALESCE);
  // The last tick of the card-wide grid in that span, when there is one:
  // the busy ports of a shard come due together and are served in one
  // pass, their frames sent in one stretch.
  const Time tick{latest.time_since_epoch() / TX_GRID * TX_GRID};
  return tick >= p.tx.end ? tick : latest;
}

}  // namespace

void serve_port(Hardware& hw, Port& p, Time now) {
  p.work = 0;
  service_transmitter(hw, p, now);
  // Echoes leave on the line; then what the far end sends arrives.
  serve_due(p, p.echoes, now, [&](Echo&& e) { send_on_line(hw, p, std::move(e.bytes), e.at, false); });
  service_far_end(hw, p, now);
}

void catch_up(Hardware& hw, Port& p, Time now) {
  serve_port(hw, p, now);
  mark_line(hw, p);
  if (p.line.kind != LineKind::cable) return;
  if (Port* q = find_port(hw, static_cast<std::uint32_t>(p.line.peer))) serve_port(hw, *q, now);
}

std::optional<Time> port_next_event(const Hardware& hw, const Port& p) {
  std::optional<Time> next;
  auto consider = [&next](Time t) {
    if (!next || t < *next) next = t;
  };
  if (p.tx.busy) consider(transmitter_due(hw, p));
  if (p.tx.hung_check) consider(*p.tx.hung_check);
  if (!p.echoes.empty()) consider(p.echoes.front().at);
  if (const auto t = far_end_next(p)) consider(*t);
  return next;
}

void serve_lines(Hardware& hw, Time now) {
  LineSchedule& own = hw.schedules[hw.serving];
  while (!own.empty() && own.top().at <= now) {
    const LineDue d = own.top();
    own.pop();
    if (d.port->due != d.at) continue;  // stale: the port was rescheduled
    d.port->due = Time::max();
    mark_port(hw, *d.port);
  }
  // Serving a port may mark another (a frame down a cable); each is served
  // once a pass, so the pass ends. A marked port of another shard is served
  // here too (the card lock is held) and goes back on its own shard's
  // schedule.
  for (std::size_t i = 0; i < hw.marked.size(); ++i) serve_port(hw, *hw.marked[i], now);
  for (Port* p : hw.marked) {
    p->marked = false;
    if (p->shard != hw.serving) hw.served_elsewhere[p->shard] = 1;
    const Time next = port_next_event(hw, *p).value_or(Time::max());
    if (next == p->due) continue;
    p->due = next;
    if (next != Time::max()) hw.schedules[p->shard].push({next, p});
  }
  hw.marked.clear();
  for (unsigned s = 0; s < hw.schedules.size(); ++s) compact(hw, s);
}

std::optional<Time> next_line_event(Hardware& hw, unsigned shard) {
  LineSchedule& schedule = hw.schedules[shard];
  while (!schedule.empty() && schedule.top().port->due != schedule.top().at) schedule.pop();
  if (schedule.empty()) return std::nullopt;
  return schedule.top().at;
}

std::optional<Time> next_line_event(Hardware& hw) { return next_line_event(hw, hw.serving); }

}  // namespace kavd
