/*
 * Runs a child whose standard streams are files in a fresh temporary directory. The constructor
 * writes the input file, builds the environment and arguments and spawns the child; wait() polls
 * until the child is reaped and then reads both output files. The destructor kills a child not yet
 * reaped and removes the directory. reaped_ guards every use of pid_ after that, because the
 * system may give a reaped number to another process.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; glibc's <unistd.h> has it
// only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace testsupport {

std::string tool_path(const std::string& name) { return std::string(ZEB_BIN_DIR) + "/" + name; }

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& opts) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/zebrun.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  out_path_ = dir_ + "/out";
  err_path_ = dir_ + "/err";
  in_path_ = dir_ + "/in";
  std::ofstream(in_path_, std::ios::binary) << opts.stdin_text;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path_.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Dropped even when opts.devdir is empty, so a value in the test's own environment does not
    // reach the child.
    if (std::string_view(*e).starts_with("KAV_DEVDIR=")) continue;
    env.emplace_back(*e);
  }
  if (!opts.devdir.empty()) env.push_back("KAV_DEVDIR=" + opts.devdir);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  // The pointers refer into env's strings, so env must not change between here and the spawn.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argv_s.size() + 1);
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);

  const int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("posix_spawn " + program + " failed");
}

ToolProcess::~ToolProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // rmdir removes only an empty directory, so the files go first.
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
  unlink(in_path_.c_str());
  rmdir(dir_.c_str());
}

std::string ToolProcess::out_so_far() const { return slurp(out_path_); }

void ToolProcess::kill(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

ToolResult ToolProcess::wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reaped_) {
    // The status is kept in a member, so a second wait() skips the loop and reports the same
    // ending.
    const pid_t r = waitpid(pid_, &wstatus_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      // This wait may block: SIGKILL cannot be caught, so the child ends and the result normally
      // shows signal 9 with status -1.
      waitpid(pid_, &wstatus_, 0);
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ToolResult res;
  // Read only after the child has ended, when its output is complete.
  res.out = slurp(out_path_);
  res.err = slurp(err_path_);
  if (WIFEXITED(wstatus_)) {
    res.status = WEXITSTATUS(wstatus_);
  } else if (WIFSIGNALED(wstatus_)) {
    res.signal = WTERMSIG(wstatus_);
  }
  return res;
}

ToolResult run_tool(const std::string& name, const std::vector<std::string>& args,
                    const RunOptions& opts) {
  ToolProcess p(tool_path(name), args, opts);
  return p.wait(opts.timeout_ms);
}

}  // namespace testsupport
