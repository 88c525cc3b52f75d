/// The simulated driver's event loop: one epoll instance serving the node
/// listeners, every stream, the control socket and the one timer that
/// drives the ports' lines, with non-blocking sockets throughout.
#pragma once

#include <sys/types.h>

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
  /// Watches for input only while the output queue is short and the
  /// stream is not waiting for room in its port's transmit queue, so a
  /// peer that never reads cannot make the driver queue without bound.
  void update_interest(Connection& c);
  void drop(int fd);
  /// Moves the lines on, sends what they delivered, and sets the timer for
  /// their next event.
  void after_events();
  void accept_control();
  void serve_control(int fd);
  void watch(int fd, std::uint32_t events);

  Hardware hw_;
  std::unique_ptr<DeviceDir> devdir_;  ///< locked until the nodes are gone
  std::vector<Listener> listeners_;
  std::unique_ptr<DeviceNode> ctl_node_;
  struct CtlConn {
    UniqueFd fd;
    bool allowed;  ///< the peer may give commands
  };
  std::map<int, CtlConn> ctl_conns_;
  uid_t owner_ = 0;  ///< owner of the device directory
  std::map<int, std::unique_ptr<Connection>> conns_;
  std::map<int, std::uint32_t> interest_;
  UniqueFd epoll_;
  UniqueFd wake_rd_, wake_wr_;
  UniqueFd timer_;
  std::vector<std::uint8_t> rxbuf_;
};

}  // namespace kavd
