#include "kavd/run_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kavd {

namespace {

/// Blocks the signals kavd waits for, on this thread and on every thread
/// started after it, and restores the previous mask when it goes.
class BlockedSignals {
 public:
  explicit BlockedSignals(std::initializer_list<int> sigs) {
    sigemptyset(&set_);
    for (int s : sigs) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  const sigset_t& set() const { return set_; }
  const sigset_t& old() const { return old_; }

 private:
  sigset_t set_, old_;
};

/// A private directory made with mkdtemp, removed with its contents.
class PrivateDir {
 public:
  PrivateDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavd.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("cannot make a device directory " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
  }
  ~PrivateDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int exit_status_of(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return 1;
}

}  // namespace

int serve_until_signal(const Options& opts) {
  BlockedSignals blocked({SIGINT, SIGTERM});
  BackgroundSimulator sim(opts);
  int sig = 0;
  while (sigwait(&blocked.set(), &sig) != 0) {
  }
  return 0;
}

int run_with_card(Options opts, const std::vector<std::string>& command, const std::string& bindir) {
  BlockedSignals blocked({SIGINT, SIGTERM, SIGCHLD});
  PrivateDir dir;
  opts.devdir = dir.path();
  BackgroundSimulator sim(opts);

  // The command finds the card, and the project's programs, through these.
  const char* path = std::getenv("PATH");
  const std::string new_path = bindir + (path != nullptr && *path != '\0' ? ":" + std::string(path) : "");
  ::setenv("PATH", new_path.c_str(), 1);
  ::setenv("KAV_DEVDIR", dir.path().c_str(), 1);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &blocked.old());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "kavd: cannot run %s: %s\n", argv[0], std::strerror(rc));
    return 127;
  }

  while (true) {
    int sig = 0;
    if (sigwait(&blocked.set(), &sig) != 0) continue;
    if (sig == SIGINT || sig == SIGTERM) {
      ::kill(pid, sig);
      continue;
    }
    int wstatus = 0;
    const pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    if (r == pid) return exit_status_of(wstatus);
    if (r < 0 && errno != EINTR) return 1;
  }
}

}  // namespace kavd
