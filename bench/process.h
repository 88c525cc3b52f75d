/// Whole-process measurement for the benchmark runner: start a program as a
/// user would (fork and exec, standard input from /dev/null, its output to a
/// file), wait for it, and take its wall-clock time and exit status, or,
/// in a separate traced run, its peak resident size; programs that serve in the background for a measurement.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kavd/private_dir.h"

namespace bench {

/// One program to start.
struct Spawn {
  std::vector<std::string> argv;     ///< argv[0] is the program's path
  std::string devdir = "";           ///< KAV_DEVDIR for it; empty leaves it unset
  std::string out = "/dev/null";     ///< where its standard output goes
  std::string err = "/dev/null";     ///< where its standard error goes
  /// Processors it may run on (see placement.h); empty: the runner's.
  std::vector<int> cpus = {};
};

/// What one finished run cost.
struct RunResult {
  double seconds = 0;    ///< wall clock from before the fork to after the wait
  int status = -1;       ///< exit status; -1 when a signal ended it
  long involuntary = 0;  ///< times it was preempted (involuntary context switches)
};

/// Starts the program and waits for it. Throws std::runtime_error when it
/// cannot be started.
RunResult run(const Spawn& s);

/// Starts every program at once, then waits for them all, each timed from
/// before the first start to its own end; results in the same order.
std::vector<RunResult> run_all(const std::vector<Spawn>& spawns);

/// CPU seconds (user and system) a live process has used so far; 0 when
/// they cannot be read.
double cpu_seconds(pid_t pid);

/// Runs the program once more, traced, and returns its peak resident size
/// (VmHWM read at its exit) in KiB, 0 when it could not be read. A child's
/// rusage cannot serve: ru_maxrss carries the size of
/// the process it was forked from over its exec.
long peak_rss_kib(const Spawn& s);

/// Runs the program once more under strace -c (following its children)
/// and returns the system calls it made in all; -1 when strace is not
/// installed or its summary cannot be read. The count, unlike the time, is
/// the same on a busy machine.
long system_calls(const Spawn& s);

/// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

/// A program serving for as long as the object lives: started at
/// construction, which returns once the device node `node` accepts a
/// connection (throws after 10 s); sent SIGTERM and waited for at the end.
class Background {
 public:
  Background(const Spawn& s, const std::string& node);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  /// Peak resident size so far (VmHWM), in KiB; 0 when it cannot be read.
  long peak_kib() const;

 private:
  pid_t pid_ = -1;
};

/// A private directory for device nodes and outputs, removed with its
/// contents at the end.
class ScratchDir : public kavd::PrivateDir {
 public:
  ScratchDir() : PrivateDir("zebbench") {}
};

}  // namespace bench
