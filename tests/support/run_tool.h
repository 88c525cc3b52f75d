/// Runs a built program as a separate process, as a user would, and collects
/// its standard output, standard error and exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

/// Full path of a program built by this project (zeb_init, kavd, ...).
std::string tool_path(const std::string& name);

struct ToolResult {
  std::string out;
  std::string err;
  int status = -1;  ///< exit status, or -1 when ended by a signal
  int signal = 0;   ///< the signal that ended it, else 0
};

struct RunOptions {
  std::string devdir;      ///< KAV_DEVDIR for the child; empty: left unset
  std::string stdin_text;  ///< what the child reads on standard input
  int timeout_ms = 60000;  ///< then the child is killed with SIGKILL
};

/// A running child whose output goes to files, so it can never block on a
/// full pipe while the test does something else.
class ToolProcess {
 public:
  ToolProcess(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& opts);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  /// Standard output written so far.
  std::string out_so_far() const;
  /// Sends a signal.
  void kill(int sig);
  /// Waits for the end (killing it past timeout_ms) and collects everything.
  ToolResult wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  std::string out_path_, err_path_, in_path_;
  std::string dir_;
  bool reaped_ = false;
  int wstatus_ = 0;
};

/// Runs a project program (by name) to its end.
ToolResult run_tool(const std::string& name, const std::vector<std::string>& args,
                    const RunOptions& opts = {});

}  // namespace testsupport
