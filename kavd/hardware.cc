/*
 * Keeps the card's ports, their streams and the lists the event loop works from. Streams and ports
 * wait on the touched and marked lists as plain pointers, and a flag in each keeps it from being
 * listed twice. Ports live in a std::map, so those pointers stay good as others are added.
 */
#include "kavd/hardware.h"

#include "kavd/card_list.h"

namespace kavd {

Hardware make_hardware(const std::vector<int>& units) {
  Hardware hw;
  for (int u : units) hw.ports[u].unit = u;
  return hw;
}

void set_shards(Hardware& hw, unsigned shards) {
  hw.touched.resize(shards);
  hw.schedules.resize(shards);
  hw.served_elsewhere.resize(shards);
}

Port* find_port(Hardware& hw, std::uint32_t unit) {
  // Compared unsigned, so a peer of -1 arrives as 4294967295 and is refused before the cast to
  // int.
  if (unit >= static_cast<std::uint32_t>(MAX_UNIT)) return nullptr;
  auto it = hw.ports.find(static_cast<int>(unit));
  return it == hw.ports.end() ? nullptr : &it->second;
}

void attach_port(Connection& conn, Port& port) {
  conn.att = Attachment::port;
  conn.port = &port;
  port.streams.insert(&conn);
}

void attach_trace(Connection& conn) {
  conn.att = Attachment::trace;
  conn.port = nullptr;
}

void touch(Hardware& hw, Connection& conn) {
  if (conn.touched) return;
  conn.touched = true;
  hw.touched[conn.shard].push_back(&conn);
}

void mark_port(Hardware& hw, Port& p) {
  if (p.marked) return;
  p.marked = true;
  hw.marked.push_back(&p);
}

void mark_line(Hardware& hw, Port& p) {
  mark_port(hw, p);
  if (p.line.kind != LineKind::cable) return;
  if (Port* q = find_port(hw, static_cast<std::uint32_t>(p.line.peer))) mark_port(hw, *q);
}

void mark_all_ports(Hardware& hw) {
  for (auto& [unit, p] : hw.ports) mark_port(hw, p);
}

namespace {
// Frame buffers kept: enough for every queue of a full card to turn over.
constexpr std::size_t SPARE_FRAMES = 4096;
// Larger buffers are dropped, so the pool's summed capacity stays within 4096 * 4096 = 16777216.
constexpr std::size_t SPARE_FRAME_MAX = 4096;
}  // namespace

Frame take_frame(Hardware& hw) {
  if (hw.spare_frames.empty()) return {};
  Frame f = std::move(hw.spare_frames.back());
  hw.spare_frames.pop_back();
  f.clear();
  return f;
}

void recycle_frame(Hardware& hw, Frame&& f) {
  if (hw.spare_frames.size() >= SPARE_FRAMES || f.capacity() == 0 || f.capacity() > SPARE_FRAME_MAX) return;
  hw.spare_frames.push_back(std::move(f));
}

void detach(Connection& conn) {
  // Must come before port is cleared; a stream on the trace has no port to leave.
  if (conn.port != nullptr) conn.port->streams.erase(&conn);
  conn.att = Attachment::none;
  conn.port = nullptr;
  conn.data = false;
  conn.bound = false;
}

}  // namespace kavd
