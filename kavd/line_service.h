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

/// When p's line next has something to do; nullopt when it is idle.
std::optional<Time> port_next_event(const Port& p);

/// Serves the ports due by now and every marked one, each once, then
/// schedules their next events.
void serve_lines(Hardware& hw, Time now);

/// The earliest scheduled line event; nullopt when every line is idle.
std::optional<Time> next_line_event(Hardware& hw);

}  // namespace kavd
