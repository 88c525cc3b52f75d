/// The simulated driver's event loop: one epoll instance serving the node
/// listeners and every stream, with non-blocking sockets throughout.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kavd/connection.h"
#include "kavd/device_node.h"
#include "kavd/hardware.h"
#include "kavd/simulator.h"
#include "kavd/unique_fd.h"

namespace kavd {

class Driver {
 public:
  /// Checks the options and directory, then creates the nodes; throws
  /// std::runtime_error as Simulator's constructor documents.
  explicit Driver(const Options& opts);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  /// Serves until stop(); a stop() that came before run() ends it at once.
  void run();
  /// Async-signal-safe: one write to the wake-up pipe.
  void stop();

 private:
  struct Listener {
    DeviceNode node;
    Port* port;  ///< nullptr for the clone node
  };

  void accept_all(const Listener& l);
  /// Reads and handles waiting records; false when the stream was dropped.
  bool read_records(Connection& c);
  void handle_record(Connection& c, const std::uint8_t* pkt, std::size_t n, bool& drop);
  /// Sends what the socket takes; false when the peer is gone.
  bool flush(Connection& c);
  /// Watches for input only while the output queue is short, so a peer that
  /// never reads cannot make the driver queue without bound.
  void update_interest(Connection& c);
  void drop(int fd);

  Hardware hw_;
  std::vector<Listener> listeners_;
  std::map<int, std::unique_ptr<Connection>> conns_;
  std::map<int, std::uint32_t> interest_;
  UniqueFd epoll_;
  UniqueFd wake_rd_, wake_wr_;
  std::vector<std::uint8_t> rxbuf_;
};

}  // namespace kavd
