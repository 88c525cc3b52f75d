/// Everything the simulator holds of its cards: the present ports by unit
/// number and the card-wide trace, and the attaching of streams to them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kavd/connection.h"
#include "kavd/port.h"
#include "kavd/trace_buffer.h"

namespace kavd {

struct Hardware {
  std::map<int, Port> ports;
  TraceBuffer trace;
  /// Lines carry frames in no time (the --unlimited run option).
  bool unlimited = false;
  /// Streams given something to send (frames, hang-ups) or whose reading
  /// may resume, for the event loop to see to; not owned.
  std::set<Connection*> touched;
};

/// Hardware with a port in its default state for every unit listed.
Hardware make_hardware(const std::vector<int>& units);
/// The port of a unit, nullptr when the unit is not present.
Port* find_port(Hardware& hw, std::uint32_t unit);
/// Attaches an unattached stream to a port.
void attach_port(Connection& conn, Port& port);
/// Attaches an unattached stream to the trace.
void attach_trace(Connection& conn);
/// Leaves the stream unattached, whatever it was attached to.
void detach(Connection& conn);

}  // namespace kavd
