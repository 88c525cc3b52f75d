/// The device directory and its nodes: checking the directory, refusing one
/// that a running simulator serves, and the listening socket of each node.
#pragma once

#include <string>

#include "kavd/unique_fd.h"

namespace kavd {

/// Throws std::runtime_error unless dir is an existing directory this
/// process may create files in.
void check_devdir(const std::string& dir);

/// A listening SOCK_SEQPACKET socket at dir/name, mode 0660, non-blocking;
/// the file is removed when the node is destroyed.
class DeviceNode {
 public:
  /// Creates the node. A left-over socket file that nobody serves is
  /// replaced; throws std::runtime_error when a running driver answers on
  /// it, when the name is taken by something that is not a socket, or when
  /// the socket cannot be made.
  DeviceNode(const std::string& dir, const std::string& name);
  ~DeviceNode();
  DeviceNode(DeviceNode&&) noexcept = default;
  DeviceNode& operator=(DeviceNode&&) noexcept = default;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  UniqueFd fd_;
};

/// True when a driver accepts connections on the socket file at path.
bool node_served(const std::string& path);

}  // namespace kavd
