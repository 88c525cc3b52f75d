#include "kavd/device_node.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavd {

namespace {

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) throw std::runtime_error(path + ": path too long for a socket");
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  return sa;
}

}  // namespace

void check_devdir(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) throw sys_error("device directory " + dir);
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("device directory " + dir + ": Not a directory");
  if (::access(dir.c_str(), W_OK | X_OK) != 0) throw sys_error("device directory " + dir);
}

bool node_served(const std::string& path) {
  const sockaddr_un sa = address_of(path);
  UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!s) return false;
  return ::connect(s.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

DeviceNode::DeviceNode(const std::string& dir, const std::string& name) : path_(dir + "/" + name) {
  const sockaddr_un sa = address_of(path_);
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) throw std::runtime_error(path_ + " exists and is not a device node");
    if (node_served(path_)) throw std::runtime_error(path_ + " is served by a running kavd");
    ::unlink(path_.c_str());  // left over by a simulator that is gone
  }
  fd_ = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) throw sys_error("socket");
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const std::string path = path_;
    path_.clear();  // not ours: nothing to remove
    throw sys_error(path);
  }
  // Owner and group only, as a device node of the card; set before anyone
  // can connect.
  if (::chmod(path_.c_str(), 0660) != 0 || ::listen(fd_.get(), SOMAXCONN) != 0) {
    const auto e = sys_error(path_);
    ::unlink(path_.c_str());
    path_.clear();
    throw std::runtime_error(e);
  }
}

DeviceNode::~DeviceNode() {
  if (!path_.empty() && fd_) ::unlink(path_.c_str());
}

}  // namespace kavd
