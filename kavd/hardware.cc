#include "kavd/hardware.h"

#include "kavd/simulator.h"

namespace kavd {

Hardware make_hardware(const std::vector<int>& units) {
  Hardware hw;
  for (int u : units) hw.ports[u].unit = u;
  return hw;
}

Port* find_port(Hardware& hw, std::uint32_t unit) {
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

void detach(Connection& conn) {
  if (conn.port != nullptr) conn.port->streams.erase(&conn);
  conn.att = Attachment::none;
  conn.port = nullptr;
  conn.data = false;
  conn.tx_blocked = false;
  conn.bound = false;
}

}  // namespace kavd
