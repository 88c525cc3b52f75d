#include "kavd/line_service.h"

#include "kavd/far_end.h"
#include "kavd/receiver.h"
#include "kavd/transmitter.h"

namespace kavd {

namespace {

/// Drops what is due in q beyond the pass's work, each counted in over.
void overrun(Port& p, std::deque<Echo>& q, Time now) {
  while (!q.empty() && q.front().at <= now) {
    ++p.stats.over;
    q.pop_front();
  }
}

/// Takes what is due in q by now, oldest first, within the pass's work.
template <typename Take>
void serve_due(Port& p, std::deque<Echo>& q, Time now, Take take) {
  while (!q.empty() && q.front().at <= now) {
    if (p.work >= PASS_WORK) return overrun(p, q, now);
    ++p.work;
    Echo e = std::move(q.front());
    q.pop_front();
    take(std::move(e));
  }
}

/// Rebuilds the schedule from the ports when stale entries dominate it.
void compact(Hardware& hw) {
  if (hw.schedule.size() <= 4 * hw.ports.size() + 64) return;
  decltype(hw.schedule) fresh;
  for (auto& [unit, p] : hw.ports)
    if (p.due != Time::max()) fresh.push({p.due, &p});
  hw.schedule = std::move(fresh);
}

}  // namespace

void serve_port(Hardware& hw, Port& p, Time now) {
  p.work = 0;
  service_transmitter(hw, p, now);
  // Echoes leave on the line; the far end's answers arrive at the port.
  serve_due(p, p.echoes, now, [&](Echo&& e) { send_on_line(hw, p, std::move(e.bytes), e.at, false); });
  serve_due(p, p.answers, now, [&](Echo&& e) { receive_frame(hw, p, std::move(e.bytes), e.at); });
  service_far_end(hw, p, now);
}

std::optional<Time> port_next_event(const Port& p) {
  std::optional<Time> next;
  auto consider = [&next](Time t) {
    if (!next || t < *next) next = t;
  };
  if (p.tx.busy) consider(p.tx.end);
  if (p.tx.hung_check) consider(*p.tx.hung_check);
  if (!p.echoes.empty()) consider(p.echoes.front().at);
  if (!p.answers.empty()) consider(p.answers.front().at);
  if (const auto t = far_end_next(p)) consider(*t);
  return next;
}

void serve_lines(Hardware& hw, Time now) {
  while (!hw.schedule.empty() && hw.schedule.top().at <= now) {
    const LineDue d = hw.schedule.top();
    hw.schedule.pop();
    if (d.port->due != d.at) continue;  // stale: the port was rescheduled
    d.port->due = Time::max();
    mark_port(hw, *d.port);
  }
  // Serving a port may mark another (a frame down a cable); each is served
  // once a pass, so the pass ends.
  for (std::size_t i = 0; i < hw.marked.size(); ++i) serve_port(hw, *hw.marked[i], now);
  for (Port* p : hw.marked) {
    p->marked = false;
    const Time next = port_next_event(*p).value_or(Time::max());
    if (next == p->due) continue;
    p->due = next;
    if (next != Time::max()) hw.schedule.push({next, p});
  }
  hw.marked.clear();
  compact(hw);
}

std::optional<Time> next_line_event(Hardware& hw) {
  while (!hw.schedule.empty() && hw.schedule.top().port->due != hw.schedule.top().at) hw.schedule.pop();
  if (hw.schedule.empty()) return std::nullopt;
  return hw.schedule.top().at;
}

}  // namespace kavd
