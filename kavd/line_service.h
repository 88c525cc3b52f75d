/// The service of all the ports' lines: each port's next event kept in one
/// schedule, so that a wake-up serves only the ports that are due (and
/// those something has just happened to), and the event loop's timer is
/// set to the earliest event left.
#pragma once

#include <optional>

#include "kavd/hardware.h"

namespace kavd {

/// Serves one port's line up to now: its transmitter, echoes, the far end's
/// answers and the frames the far end sends of its own accord. At most
/// PASS_WORK of work; what is due beyond it is counted as overruns.
void serve_port(Hardware& hw, Port& p, Time now);

/// When p's line next needs looking at; nullopt when it is idle. A
/// transmitter with frames queued behind the one on the line is looked at
/// once about half of them have gone (TX_COALESCE at most later), on a
/// tick of the TX_GRID grid where that span holds one.
std::optional<Time> port_next_event(const Hardware& hw, const Port& p);

/// Brings p's line, and that of the port at the other end of its cable, up
/// to now, before a request reads or changes them.
void catch_up(Hardware& hw, Port& p, Time now);

/// Serves the ports of the serving shard (hw.serving) due by now and every
/// marked port, each once, then schedules their next events, each on its
/// own shard's schedule.
void serve_lines(Hardware& hw, Time now);

/// The earliest line event on the serving shard's schedule; nullopt when
/// its lines are idle.
std::optional<Time> next_line_event(Hardware& hw);
/// The same for the shard given.
std::optional<Time> next_line_event(Hardware& hw, unsigned shard);

}  // namespace kavd
