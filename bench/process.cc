/*
 * Starts programs, waits for them and measures what they cost. An ordinary run goes through start,
 * which spawns the child, and reap, which collects its status, time and context switches. Peak
 * memory and the count of system calls each take a separate, traced run, while figures of live
 * processes are parsed from the text that read_file gets out of /proc. A pid is good only until
 * its child is reaped, as the system may then give it to another process.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/placement.h"

extern char** environ;

namespace bench {

namespace {

/// A program's argument and environment vectors, ready for exec.
struct Prepared {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;

  explicit Prepared(const Spawn& s) : args(s.argv) {
    // The runner's own KAV_DEVDIR is dropped, so the child sees the one from s.devdir or none; 11
    // is the length of the name with its equals sign.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "KAV_DEVDIR=", 11) != 0) env.emplace_back(*e);
    if (!s.devdir.empty()) env.push_back("KAV_DEVDIR=" + s.devdir);
    // Pointers are taken only once args and env are complete, since a later push_back could move
    // the strings and leave them dangling. For the same reason a Prepared must not be copied: the
    // copy would point into the first one's strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

/// posix_spawn with the child's standard streams and environment set up,
/// on the processors it asks for: the runner takes them for the moment of
/// the spawn, which the child inherits, and then goes back to its own.
pid_t start(const Spawn& s) {
  const PinSelf pin(s.cpus);
  Prepared p(s);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so rc goes to strerror. It does
  // not search PATH, so argv[0] has to be a path.
  const int rc = posix_spawn(&pid, p.argv[0], &fa, nullptr, p.argv.data(), p.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + s.argv[0] + ": " + std::strerror(rc));
  return pid;
}

/// VmHWM of a live process, in KiB; 0 when it cannot be read.
long vmhwm_kib(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  // The number starts after the 6 characters of the label; strtol skips the blanks and stops at
  // the unit, so "VmHWM:   1234 kB" gives 1234.
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Whether a server listens on the socket at node, found by connecting once and closing again, so
// the server sees a client that sends nothing. A missing socket file gives false.
bool accepts(const std::string& node) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (fd < 0 || node.size() >= sizeof sa.sun_path) return false;
  std::memcpy(sa.sun_path, node.c_str(), node.size() + 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

RunResult run(const Spawn& s) { return run_all({s}).front(); }

namespace {

using Clock = std::chrono::steady_clock;

/// Waits for the child and takes its result, the time being now.
RunResult reap(pid_t pid, Clock::time_point t0) {
  int wstatus = 0;
  rusage usage{};
  // wait4 also fills in the resource usage of this one child, which waitpid would not. A wait
  // interrupted by a signal is taken up again.
  while (::wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
  }
  RunResult r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.involuntary = usage.ru_nivcsw;
  return r;
}

/// The index of a child that has ended, among those not yet reaped, found by
/// polling their pidfds; without pidfds, the first not yet reaped.
std::size_t next_ended(const std::vector<int>& pidfds, const std::vector<bool>& reaped) {
  // At least one child must be left to reap, or index would be empty when front() is called.
  std::vector<pollfd> fds;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < pidfds.size(); ++i) {
    if (reaped[i]) continue;
    if (pidfds[i] < 0) return i;
    fds.push_back({pidfds[i], POLLIN, 0});
    // Maps a poll slot back to its child: with children 0 and 2 left, slot 1 stands for child 2.
    index.push_back(i);
  }
  while (::poll(fds.data(), fds.size(), -1) < 0) {
    if (errno != EINTR) return index.front();
  }
  for (std::size_t k = 0; k < fds.size(); ++k)
    if (fds[k].revents != 0) return index[k];
  return index.front();
}

}  // namespace

std::vector<RunResult> run_all(const std::vector<Spawn>& spawns) {
  const Clock::time_point t0 = Clock::now();
  std::vector<pid_t> pids;
  pids.reserve(spawns.size());
  for (const Spawn& s : spawns) pids.push_back(start(s));
  // Each program's time is taken when it ends, whichever ends first.
  std::vector<int> pidfds;
  pidfds.reserve(pids.size());
  // A child that has already ended still has its pid, as it is not yet reaped, and its pidfd polls
  // readable at once. Where the call fails the entry is -1, which next_ended takes as its cue to
  // fall back.
  for (const pid_t pid : pids) pidfds.push_back(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::vector<RunResult> results(spawns.size());
  std::vector<bool> reaped(spawns.size(), false);
  // Each pass reaps exactly one child, so next_ended is called only while one is left.
  for (std::size_t left = pids.size(); left > 0; --left) {
    const std::size_t i = next_ended(pidfds, reaped);
    results[i] = reap(pids[i], t0);
    reaped[i] = true;
    if (pidfds[i] >= 0) ::close(pidfds[i]);
  }
  return results;
}

double cpu_seconds(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command, which is in parentheses and may hold blanks:
  // utime and stime are the 12th and 13th of them.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips the parenthesis and the blank after it, so the first field read is the process state.
  // The search for the parenthesis runs from the end because the command itself may contain one.
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && in >> field; ++i)
    if (i >= 12) ticks += std::strtod(field.c_str(), nullptr);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long system_calls(const Spawn& s) {
  std::string strace;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/strace").c_str(), X_OK) == 0) {
      strace = d + "/strace";
      break;
    }
  if (strace.empty()) return -1;
  std::string name = (std::filesystem::temp_directory_path() / "zeb_bench_strace_XXXXXX").string();
  // mkstemp creates the file, which reserves the name; strace then opens it by that name.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return -1;
  ::close(fd);
  const std::string summary = name;
  Spawn traced = s;
  // The "--" keeps strace from taking the program's own options as its own. Output files, device
  // directory and processors stay those of s.
  traced.argv = {strace, "-f", "-c", "-o", summary, "--"};
  traced.argv.insert(traced.argv.end(), s.argv.begin(), s.argv.end());
  run(traced);
  // The last line: "100.00  seconds  usecs/call  calls  [errors]  total".
  std::istringstream lines(read_file(summary));
  ::unlink(summary.c_str());
  long calls = -1;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The errors column may be blank, so the line has five or six words, with calls fourth in
    // both: "100.00 0.012 3 420 7 total" gives 420.
    if (w.size() >= 5 && w.back() == "total") calls = std::strtol(w[3].c_str(), nullptr, 10);
  }
  return calls;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Background::Background(const Spawn& s, const std::string& node) : pid_(start(s)) {
  // Up to 1000 tries, 10 ms apart. A constructor that throws gets no destructor call, so both
  // failing paths reap the child here themselves.
  for (int i = 0; i < 1000; ++i) {
    if (accepts(node)) return;
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error(s.argv[0] + " ended before serving " + node);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  throw std::runtime_error(s.argv[0] + " did not serve " + node);
}

Background::~Background() {
  // The wait below has no time limit, so the program must end on SIGTERM.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

long Background::peak_kib() const { return vmhwm_kib(pid_); }

long peak_rss_kib(const Spawn& s) {
  // Built before the fork, so that the child has nothing to allocate and makes only system calls
  // until its exec.
  Prepared p(s);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the outputs of " + s.argv[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(p.argv[0], p.argv.data(), p.envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  // The child stops at its exec, where the exit stop is requested, and again just before it ends,
  // where the peak is read. If the exec fails neither stop comes, the child exits with 127 and the
  // result stays 0.
  long peak = 0;
  bool exec_seen = false;
  while (true) {
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    }
    if (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)) break;
    if (!WIFSTOPPED(wstatus)) continue;
    int deliver = 0;
    if (!exec_seen && WSTOPSIG(wstatus) == SIGTRAP) {
      // Stopped at the exec: from here on the stop at exit is wanted.
      exec_seen = true;
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    } else if ((wstatus >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = vmhwm_kib(pid);  // the memory is still there at this stop
    } else {
      // Any other stop is for a signal meant for the program; it is handed on by PTRACE_CONT, or
      // the program would never get it. The two tracing stops pass on 0, meaning no signal.
      deliver = WSTOPSIG(wstatus);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  return peak;
}

}  // namespace bench
