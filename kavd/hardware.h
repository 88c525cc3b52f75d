/// Everything the simulator holds of its cards: the present ports by unit
/// number and the card-wide trace, and the attaching of streams to them.
#pragma once

#include <cstdint>
#include <map>
#include <queue>
#include <vector>

#include "kavd/connection.h"
#include "kavd/port.h"
#include "kavd/trace_buffer.h"

namespace kavd {

/// A port's next line event as the schedule holds it; an entry whose time
/// is no longer the port's own is stale and skipped.
struct LineDue {
  Time at;
  Port* port;
};
struct LaterFirst {
  bool operator()(const LineDue& a, const LineDue& b) const { return a.at > b.at; }
};

struct Hardware {
  std::map<int, Port> ports;
  TraceBuffer trace;
  /// Lines carry frames in no time (the --unlimited run option).
  bool unlimited = false;
  /// Streams given something to send (frames, hang-ups) or whose reading
  /// may resume, for the event loop to see to; each once (its touched
  /// flag), not owned.
  std::vector<Connection*> touched;
  /// Ports whose next line event may have moved, each once (marked).
  std::vector<Port*> marked;
  /// The ports' next line events, earliest first.
  std::priority_queue<LineDue, std::vector<LineDue>, LaterFirst> schedule;
  /// Frame buffers kept for reuse, so that a frame costs no allocation.
  std::vector<Frame> spare_frames;
};

/// Puts conn on the list of streams for the event loop to see to.
void touch(Hardware& hw, Connection& conn);
/// Notes that p's line has something new to do or its timing changed.
void mark_port(Hardware& hw, Port& p);
/// Marks p and the port at the other end of its cable, if any.
void mark_line(Hardware& hw, Port& p);
/// Marks every port (after a change whose reach is not known).
void mark_all_ports(Hardware& hw);
/// Lets every stream of p that waited for room in the transmit queue be
/// read again, once there is room.
void release_writers(Hardware& hw, Port& p);
/// An empty frame buffer, from those kept or new.
Frame take_frame(Hardware& hw);
/// Keeps a frame's buffer for a later frame.
void recycle_frame(Hardware& hw, Frame&& f);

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
