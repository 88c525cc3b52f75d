/*
 * Moves frames between a port and whatever its line is attached to. A sent frame is dropped,
 * received at once by this port or its cable peer, or put to an SDLC station whose answer waits in
 * p.far.answers until its arrival time. Servicing later delivers due answers and produces talker
 * frames, and far_end_next reports the earliest of those two sources. start_far_end reads the
 * attachment from p.line, so that must be set first.
 */
#include "kavd/far_end.h"

#include <algorithm>
#include <cstdio>

#include "kavd/clocks.h"
#include "kavd/fcs.h"
#include "kavd/receiver.h"
#include "kavd/sdlc_station.h"

namespace kavd {

void send_on_line(Hardware& hw, Port& p, Frame frame, Time at, bool aborted) {
  switch (p.line.kind) {
    case LineKind::none:
    case LineKind::modem:
    case LineKind::talker:
      return;  // nothing there, or a far end that takes and keeps
    case LineKind::plug:
    case LineKind::modem_loop:
      return receive_frame(hw, p, std::move(frame), at, aborted);
    case LineKind::cable: {
      auto it = hw.ports.find(p.line.peer);
      if (it != hw.ports.end()) receive_frame(hw, it->second, std::move(frame), at, aborted);
      return;
    }
    case LineKind::sdlc: {
      if (aborted) return;
      // The answer follows the command, taking its own time on the line.
      auto answer = sdlc_answer(p.far.sdlc, p.line.address, frame);
      // Without a receive clock the answer is lost, though the station has already been given the
      // command.
      const std::int64_t rate = rx_clock_rate(hw, p);
      if (!answer || rate <= 0) return;
      const Time arrives = at + (hw.unlimited ? Clock::duration::zero() : line_time(*answer, rate));
      p.far.answers.push_back({arrives, std::move(*answer)});
      return;
    }
  }
}

Frame talker_frame(std::uint32_t n) {
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, "kavd talker %u", n);
  return Frame(buf, buf + len);
}

std::int64_t far_end_rate(const Hardware& hw, const Port& p) {
  const std::int64_t line = line_clocks(hw, p).data;
  const std::int64_t rx = rx_clock_rate(hw, p);
  if (line <= 0) return rx > 0 ? rx : 0;
  return rx > 0 && rx < line ? rx : line;
}

Time next_talk_arrival(Time last, std::chrono::milliseconds period, std::span<const std::uint8_t> next,
                       std::int64_t rate, bool unlimited) {
  const Time by_period = last + period;
  if (unlimited || rate <= 0) return by_period;
  return std::max(by_period, last + line_time(next, rate));
}

void start_far_end(Port& p, Time now) {
  FarEnd& f = p.far;
  f.talk_next.reset();
  if (p.line.kind == LineKind::talker) f.talk_next = now + std::chrono::milliseconds(p.line.period_ms);
  // A station plugged in anew knows nothing of any earlier link. A talker's
  // numbers run on, so that successive talkers' frames stay apart.
  f.sdlc = SdlcState{};
  f.answers.clear();
}

void service_far_end(Hardware& hw, Port& p, Time now) {
  FarEnd& f = p.far;
  serve_due(p, f.answers, now, [&](Echo&& e) { receive_frame(hw, p, std::move(e.bytes), e.at); });
  if (p.line.kind != LineKind::talker || !f.talk_next) return;
  const auto period = std::chrono::milliseconds(p.line.period_ms);
  // Catches up on every frame missed, each stamped with its due time rather than now. talk_seq has
  // moved on before the spacing is computed, so the following frame's own length counts. When
  // unlimited or without a rate, only a positive period ends the loop.
  while (*f.talk_next <= now) {
    receive_frame(hw, p, talker_frame(f.talk_seq++), *f.talk_next);
    *f.talk_next = next_talk_arrival(*f.talk_next, period, talker_frame(f.talk_seq), far_end_rate(hw, p),
                                     hw.unlimited);
  }
}

std::optional<Time> far_end_next(const Port& p) {
  std::optional<Time> next;
  // Only the front is examined, which relies on answers being queued in order of arrival.
  if (!p.far.answers.empty()) next = p.far.answers.front().at;
  if (p.line.kind == LineKind::talker && p.far.talk_next && (!next || *p.far.talk_next < *next))
    next = p.far.talk_next;
  return next;
}

}  // namespace kavd
