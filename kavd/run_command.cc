#include "kavd/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "kavd/private_dir.h"
#include "kavd/unique_fd.h"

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

/// A process that removes the private directory once kavd is gone, however
/// it ends (SIGKILL included): it waits for the end of a pipe only kavd
/// holds. Started before any other thread, so the child may use the
/// library freely.
class DirectoryCleaner {
 public:
  explicit DirectoryCleaner(const std::string& dir) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;  // then the directory goes only with a clean end
    UniqueFd rd(p[0]);
    wr_ = UniqueFd(p[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      wr_ = UniqueFd();
      // The terminal's signals are for kavd and its command; this one waits
      // for kavd's end (the signals kavd waits for are blocked already).
      sigset_t more;
      sigemptyset(&more);
      sigaddset(&more, SIGHUP);
      sigaddset(&more, SIGQUIT);
      pthread_sigmask(SIG_BLOCK, &more, nullptr);
      // Nothing to say, and no reader of kavd's output kept waiting.
      const int null = ::open("/dev/null", O_RDWR);
      for (int std_fd = 0; std_fd <= 2 && null >= 0; ++std_fd) ::dup2(null, std_fd);
      char b;
      while (::read(rd.get(), &b, 1) < 0 && errno == EINTR) {
      }
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      ::_exit(0);
    }
    if (pid_ < 0) wr_ = UniqueFd();
  }
  /// Lets the cleaner go (the caller removes the directory itself) and reaps it.
  ~DirectoryCleaner() {
    wr_ = UniqueFd();
    if (pid_ > 0)
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  DirectoryCleaner(const DirectoryCleaner&) = delete;
  DirectoryCleaner& operator=(const DirectoryCleaner&) = delete;

 private:
  UniqueFd wr_;
  pid_t pid_ = -1;
};

/// Where execvp would look for name: name itself when it holds a slash,
/// else each directory of PATH in turn (an empty entry is the current one).
std::vector<std::string> exec_candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* env = std::getenv("PATH");
  const std::string_view path = env != nullptr ? env : "/usr/local/bin:/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t colon = path.find(':', from);
    const std::string_view dir = path.substr(from, colon == std::string_view::npos ? colon : colon - from);
    out.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + name);
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  return out;
}

/// Starts the command as kavd's child, which ends with kavd (a parent-death
/// signal, checked after it is set, in case kavd went first). Returns its
/// pid, or -1 with the error number in err when it could not be started.
pid_t start_command(const std::vector<std::string>& command, const sigset_t& mask, int& err) {
  const std::vector<std::string> paths = exec_candidates(command[0]);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child reports a failed exec through this pipe; a successful one
  // closes it.
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    err = errno;
    return -1;
  }
  UniqueFd rd(p[0]), wr(p[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    err = errno;
    return -1;
  }
  if (pid == 0) {
    // Between fork and exec in a process with threads: system calls only.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // As execvp: a file not found goes on to the next place, one that may
    // not be run is the error if nothing else runs, any other error ends it.
    int e = ENOENT;
    for (const std::string& path : paths) {
      ::execve(path.c_str(), argv.data(), environ);
      if (errno == EACCES) {
        e = EACCES;
      } else if (errno != ENOENT && errno != ENOTDIR) {
        e = errno;
        break;
      }
    }
    [[maybe_unused]] ssize_t w = ::write(wr.get(), &e, sizeof e);
    ::_exit(127);
  }
  wr = UniqueFd();
  int e = 0;
  ssize_t n;
  while ((n = ::read(rd.get(), &e, sizeof e)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof e)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    err = e;
    return -1;
  }
  return pid;
}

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
  PrivateDir dir("kavd", "a device directory");
  const DirectoryCleaner cleaner(dir.path());
  opts.devdir = dir.path();
  BackgroundSimulator sim(opts);

  // The command finds the card, and the project's programs, through these.
  const char* path = std::getenv("PATH");
  std::string new_path = bindir;
  if (path != nullptr && *path != '\0') new_path.append(":").append(path);
  ::setenv("PATH", new_path.c_str(), 1);
  ::setenv("KAV_DEVDIR", dir.path().c_str(), 1);

  int err = 0;
  const pid_t pid = start_command(command, blocked.old(), err);
  if (pid < 0) {
    std::fprintf(stderr, "kavd: cannot run %s: %s\n", command[0].c_str(), std::strerror(err));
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
