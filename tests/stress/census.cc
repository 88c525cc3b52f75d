/*
 * Takes stock of this process's descriptors and of the streams on the card's ports. The first come
 * from /proc/self/fd, the second from sending "show" to the control socket and parsing the text
 * that comes back. A directory that cannot be opened gives an empty list, while a failure on the
 * socket gives nullopt, so an empty map means a good answer that named no port.
 */
#include "tests/stress/census.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kavd/ctl_command.h"
#include "kavd/unique_fd.h"

namespace stress {

std::vector<std::string> open_descriptors() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return out;
  const int own = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (std::atoi(e->d_name) == own) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink writes no terminator, so the string is built from n; a target longer than 255 bytes
    // is cut.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    out.push_back(std::string(e->d_name) + " -> " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
  }
  ::closedir(d);
  return out;
}

std::optional<std::map<int, int>> streams_per_port(const std::string& devdir) {
  const std::string path = devdir + "/" + kavd::CTL_NODE;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The terminating zero must fit as well, hence >= and the size() + 1 copied below.
  if (path.size() >= sizeof sa.sun_path) return std::nullopt;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  kavd::UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!s || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return std::nullopt;
  if (::send(s.get(), "show", 4, MSG_NOSIGNAL) != 4) return std::nullopt;
  pollfd p{s.get(), POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return std::nullopt;
  std::string answer(1 << 16, '\0');
  const ssize_t n = ::recv(s.get(), answer.data(), answer.size(), 0);
  // The first character is the status, and only '0' passes; the lines start after it, at index 1.
  if (n <= 0 || answer[0] != '0') return std::nullopt;
  answer.resize(static_cast<std::size_t>(n));
  // One line a port, "kavN line=... streams=S ...", among lines about the
  // card as a whole.
  std::map<int, int> counts;
  std::size_t at = 1;
  while (at < answer.size()) {
    const std::size_t end = answer.find('\n', at);
    const std::string line = answer.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int unit = -1;
    int streams = -1;
    const std::size_t k = line.find(" streams=");
    // "kav2 line=plug streams=3" gives counts[2] = 3. A port line without a readable count voids
    // the whole answer, so a caller does not get a partial map.
    if (std::sscanf(line.c_str(), "kav%d ", &unit) == 1) {
      if (k == std::string::npos || std::sscanf(line.c_str() + k, " streams=%d", &streams) != 1) return std::nullopt;
      counts[unit] = streams;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return counts;
}

}  // namespace stress
