/*
 * Carries one command to the control socket in devdir and prints the one answer that comes back.
 * The steps run strictly in order: connect, join the words, send, wait, receive. Failures to reach
 * the card return 2 through unreachable, while a refusal, local or from the card, returns 1.
 */
#include "kavd/ctl_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kavd/ctl_socket.h"
#include "kavd/unique_fd.h"

namespace kavd {

namespace {

// The card answers at once; this only guards against a wedged one.
constexpr int ANSWER_WAIT_MS = 10000;
constexpr std::size_t MAX_ANSWER = 1 << 20;

int unreachable(const std::string& path, const char* what) {
  std::fprintf(stderr, "kavd: cannot reach the card at %s: %s\n", path.c_str(), what);
  return 2;
}

}  // namespace

int run_ctl(const std::string& devdir, const std::vector<std::string>& words) {
  const std::string path = devdir + "/" + CTL_NODE;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // An equal length is refused as well, since the copy below includes the terminating NUL.
  if (path.size() >= sizeof sa.sun_path) return unreachable(path, "path too long for a socket");
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  // SOCK_SEQPACKET keeps record boundaries, so one send carries the whole command and one recv
  // takes the whole answer, without a loop.
  UniqueFd s(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!s || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    return unreachable(path, std::strerror(errno));
  std::string command;
  for (const std::string& w : words) command += (command.empty() ? "" : " ") + w;
  // Checked after connecting, so an unreachable card gives status 2 even for an overlong command.
  if (command.size() > MAX_CTL_COMMAND) {
    std::fprintf(stderr, "kavd: %s\n", too_long_refusal().c_str());
    return 1;
  }
  if (::send(s.get(), command.data(), command.size(), MSG_NOSIGNAL) < 0) return unreachable(path, std::strerror(errno));
  pollfd p{s.get(), POLLIN, 0};
  if (::poll(&p, 1, ANSWER_WAIT_MS) <= 0) return unreachable(path, "no answer");
  std::string answer(MAX_ANSWER, '\0');
  const ssize_t n = ::recv(s.get(), answer.data(), answer.size(), 0);
  if (n <= 0) return unreachable(path, n == 0 ? "connection closed" : std::strerror(errno));
  answer.resize(static_cast<std::size_t>(n));
  // n is above 0 here, so the first character exists. It is the status, "0" for success, and is
  // cut off before printing.
  const bool ok = answer[0] == '0';
  const std::string text = answer.substr(1);
  if (ok) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::fprintf(stderr, "kavd: %s%s", text.c_str(), text.ends_with("\n") ? "" : "\n");
  return 1;
}

}  // namespace kavd
