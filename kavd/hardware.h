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

using LineSchedule = std::priority_queue<LineDue, std::vector<LineDue>, LaterFirst>;

/// The whole card's state. With several serving threads (shards) one
/// instance is shared, guarded by the driver's card lock: the lists below
/// are kept per shard (indexed by a port's or stream's shard) so that each
/// thread serves its own ports' timers and its own streams' sockets.
struct Hardware {
  std::map<int, Port> ports;
  TraceBuffer trace;
  /// Lines carry frames in no time (the --unlimited run option).
  bool unlimited = false;
  /// Per shard: streams given something to send (frames, hang-ups) or
  /// whose reading may resume, for the shard's event loop to see to; each
  /// once (its touched flag), not owned.
  std::vector<std::vector<Connection*>> touched = std::vector<std::vector<Connection*>>(1);
  /// Ports whose next line event may have moved, each once (marked).
  std::vector<Port*> marked;
  /// Per shard: its ports' next line events, earliest first.
  std::vector<LineSchedule> schedules = std::vector<LineSchedule>(1);
  /// Per shard: set when another shard served one of its ports' lines (a
  /// cable's far end, a request on a clone stream, a command), so that it
  /// is woken to set its timer and read its writers again.
  std::vector<std::uint8_t> served_elsewhere = std::vector<std::uint8_t>(1);
  /// The shard whose thread is serving (holds the card lock).
  unsigned serving = 0;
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
/// An empty frame buffer, from those kept or new.
Frame take_frame(Hardware& hw);
/// Keeps a frame's buffer for a later frame.
void recycle_frame(Hardware& hw, Frame&& f);

/// Hardware with a port in its default state for every unit listed.
Hardware make_hardware(const std::vector<int>& units);
/// Makes room for shards serving threads (lists and schedules per shard).
void set_shards(Hardware& hw, unsigned shards);
/// The port of a unit, nullptr when the unit is not present.
Port* find_port(Hardware& hw, std::uint32_t unit);
/// Attaches an unattached stream to a port.
void attach_port(Connection& conn, Port& port);
/// Attaches an unattached stream to the trace.
void attach_trace(Connection& conn);
/// Leaves the stream unattached, whatever it was attached to.
void detach(Connection& conn);

}  // namespace kavd
