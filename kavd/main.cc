// kavd: the simulated serial card. Serves the device nodes in the
// foreground, or around one command with "kavd run"; "kavd ctl" talks to a
// running card.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavd/cli.h"
#include "kavd/ctl_client.h"
#include "kavd/run_command.h"

namespace {

/// The directory this program was started from, where every program of the
/// project is built.
std::string own_directory(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

/// What "kavd run" puts first on PATH: kavd's own directory and, where
/// kavd is installed in a bin directory, the sbin beside it, which holds the
/// tools.
std::string programs_path(const std::string& dir) {
  const std::filesystem::path own(dir);
  if (own.filename() != "bin") return dir;
  const auto sbin = own.parent_path() / "sbin";
  std::error_code ec;
  return std::filesystem::is_directory(sbin, ec) ? dir + ":" + sbin.string() : dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const auto cl = kavd::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), why);
  if (!cl) {
    std::fprintf(stderr, "kavd: %s (kavd --help shows the usage)\n", why.c_str());
    return 2;
  }
  try {
    switch (cl->action) {
      case kavd::Action::help:
        kavd::print_usage(stdout);
        return 0;
      case kavd::Action::serve:
        return kavd::serve_until_signal(cl->opts);
      case kavd::Action::run:
        return kavd::run_with_card(cl->opts, cl->command, programs_path(own_directory(argv[0])));
      case kavd::Action::ctl: {
        const char* env = std::getenv("KAV_DEVDIR");
        const std::string devdir = cl->devdir_given ? cl->opts.devdir
                                   : env != nullptr && *env != '\0' ? std::string(env)
                                                                     : std::string("/dev");
        return kavd::run_ctl(devdir, cl->command);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavd: %s\n", e.what());
    return 2;
  }
  return 2;
}
