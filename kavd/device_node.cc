#include "kavd/device_node.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kavd {

namespace {

/// Mode bits a node does not have: owner and group only, as a device node
/// of the card.
constexpr mode_t NODE_UMASK = 0117;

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

/// Binds s to sa with the node's mode from the start. Changing the mode
/// afterwards by name would act on whatever the name then stands for (a
/// link swapped in); the umask is the process's, so this runs while the
/// card starts, before its thread serves.
int bind_with_node_mode(int s, const sockaddr_un& sa) {
  const mode_t old = ::umask(NODE_UMASK);
  const int r = ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  const int e = errno;
  ::umask(old);
  errno = e;
  return r;
}

}  // namespace

DeviceDir::DeviceDir(std::string path, const std::string& first_node) : path_(std::move(path)) {
  const std::string what = "device directory " + path_;
  fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) throw sys_error(what);
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) throw sys_error(what);
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
    throw std::runtime_error(what + ": writable by others without the sticky bit");
  if (::access(path_.c_str(), W_OK | X_OK) != 0) throw sys_error(what);
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw std::runtime_error(path_ + "/" + first_node + " is served by a running kavd");
    throw sys_error(what);
  }
  owner_ = st.st_uid;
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
  if (bind_with_node_mode(fd_.get(), sa) != 0) {
    const std::string path = path_;
    path_.clear();  // not ours: nothing to remove
    throw sys_error(path);
  }
  // The file bind made, so that only it is ever removed.
  if (::lstat(path_.c_str(), &st) != 0 || ::listen(fd_.get(), SOMAXCONN) != 0) {
    const auto e = sys_error(path_);
    ::unlink(path_.c_str());
    path_.clear();
    throw std::runtime_error(e);
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

DeviceNode::~DeviceNode() {
  if (path_.empty() || !fd_) return;
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
    ::unlink(path_.c_str());
}

}  // namespace kavd
