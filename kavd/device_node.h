/// The device directory and its nodes: checking the directory and holding
/// it for one card, and the listening socket of each node.
#pragma once

#include <sys/types.h>

#include <string>

#include "kavd/unique_fd.h"

namespace kavd {

/// The device directory, checked and locked (flock) for the object's life,
/// so that no other card serves it meanwhile: two cards starting at once on
/// one directory cannot take each other's nodes for left-overs.
class DeviceDir {
 public:
  /// Throws std::runtime_error unless path is an existing directory this
  /// process may create files in, that others cannot write without the
  /// sticky bit (or they could swap its nodes), and that no other card
  /// holds; that refusal names first_node as served by a running kavd.
  DeviceDir(std::string path, const std::string& first_node);

  const std::string& path() const { return path_; }
  uid_t owner() const { return owner_; }

 private:
  std::string path_;
  UniqueFd fd_;  ///< holds the lock
  uid_t owner_ = 0;
};

/// A listening SOCK_SEQPACKET socket at dir/name, mode 0660 from its
/// creation on, non-blocking; the file is removed when the node is
/// destroyed, if it is still the one this node made.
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
  std::string path_;  ///< empty when there is no file of ours to remove
  UniqueFd fd_;
  dev_t dev_ = 0;  ///< the file bind made
  ino_t ino_ = 0;
};

/// True when a driver accepts connections on the socket file at path.
bool node_served(const std::string& path);

}  // namespace kavd
