// kavd_chaos: the simulated card as a process under chaos. Clients on
// several threads do random things to ports kav1 to kav7 (see
// chaos_client.h) while a monitor asks kav0, which the chaos leaves alone,
// for its mode every 200 ms and wants each answer within a second. At the
// end kavd must stop on SIGTERM, and its standard error must hold no
// sanitizer report. Prints its figures; exit status 0 when all held.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/stress/chaos_client.h"
#include "tests/stress/chaos_monitor.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// parse accepts the numbers only when the first four are above zero; the seed may be any value.
constexpr const char* USAGE =
    "usage: kavd_chaos [--seconds N] [--clients N] [--threads N] [--streams N] [--seed N]\n"
    "                  [--no-echo] [--kavd PATH]\n"
    "  --seconds N   how long the chaos lasts (default 300)\n"
    "  --clients N   clients at once (default 48), spread over --threads N (default 6)\n"
    "  --streams N   streams each client holds at most (default 12)\n"
    "  --seed N      the clients' choices (default: random, printed)\n"
    "  --no-echo     never set CONN_ECHO (to tell an echo fault from others)\n"
    "  --kavd PATH   the kavd to drive (default: the one beside this program)\n";

/// One run's settings and state.
struct Run {
  int seconds = 300;
  int clients = 48;
  int threads = 6;
  int streams = 12;
  std::uint64_t seed = std::random_device{}();
  bool echo = true;
  std::string kavd;
  std::string top;     ///< private directory: dev/ and kavd's output
  // At -1 there is no child to wait for. That value must not reach kill, where it means every
  // process the caller may signal, so main calls stop_kavd only while alive is true.
  pid_t pid = -1;      ///< kavd
  double cpu_s = 0;    ///< kavd's processor time at the last sample
  long peak_kib = 0;   ///< its largest resident size seen
  std::vector<std::string> failures;
};

// An option that needs a value but stands last matches no branch and is refused. atoi turns text
// without a number into 0, which the final check refuses too.
bool parse(Run& run, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--no-echo") {
      run.echo = false;
    } else if (a == "--seconds" && has_value) {
      run.seconds = std::atoi(argv[++i]);
    } else if (a == "--clients" && has_value) {
      run.clients = std::atoi(argv[++i]);
    } else if (a == "--threads" && has_value) {
      run.threads = std::atoi(argv[++i]);
    } else if (a == "--streams" && has_value) {
      run.streams = std::atoi(argv[++i]);
    } else if (a == "--seed" && has_value) {
      // Base 0 also accepts 0x for hexadecimal, and a leading 0 means octal: 010 is 8.
      run.seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (a == "--kavd" && has_value) {
      run.kavd = argv[++i];
    } else {
      return false;
    }
  }
  return run.seconds > 0 && run.clients > 0 && run.threads > 0 && run.streams > 0;
}

// If the link cannot be read, exe is empty and the bare name is returned, which execl looks up in
// the working directory, not in PATH.
std::string beside_this_program(const std::string& name) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / name).string();
}

/// Starts kavd on top/dev with two cards (kav0 to kav7), its output in top.
bool start_kavd(Run& run) {
  const std::string dev = run.top + "/dev";
  if (::mkdir(dev.c_str(), 0700) != 0) return false;
  run.pid = ::fork();
  if (run.pid < 0) return false;
  if (run.pid == 0) {
    const int out = ::open((run.top + "/kavd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((run.top + "/kavd.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which must not run
    // or be written twice.
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(run.kavd.c_str(), run.kavd.c_str(), "--devdir", dev.c_str(), "--cards", "0,4",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The appearance of kavd.ctl counts as readiness; 3000 looks 10 ms apart allow it about 30
  // seconds.
  for (int i = 0; i < 3000; ++i) {
    struct stat st;
    if (::stat((dev + "/kavd.ctl").c_str(), &st) == 0) return true;
    // A child that has already ended, say with 127 because execl failed, cuts the wait short. It
    // is reaped here, so its pid must not be used again.
    if (::waitpid(run.pid, nullptr, WNOHANG) == run.pid) {
      run.pid = -1;
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

/// Samples kavd's processor time and resident size from /proc.
void sample_kavd(Run& run) {
  std::ifstream stat("/proc/" + std::to_string(run.pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The program name in parentheses may itself hold spaces or parentheses, so counting starts
  // after the last one.
  const auto close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // The text now begins with field 3 of the stat line, the state; fields 14 and 15 are user and
    // system time in clock ticks.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::strtoull(f.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(f.c_str(), nullptr, 10);
    }
    // With 100 ticks a second, 250 user and 50 system ticks make 3.0 s. The kernel's figures are
    // running totals, so each sample replaces the last; without a readable line the old value
    // stays.
    run.cpu_s = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(run.pid) + "/status");
  while (std::getline(status, line)) {
    // The figure follows the six characters of the label. Only samples are compared, so a rise
    // that comes and goes between two of them is missed.
    if (line.starts_with("VmRSS:")) run.peak_kib = std::max(run.peak_kib, std::atol(line.c_str() + 6));
  }
}

// WNOHANG makes this a look without waiting. If kavd has ended, the same call reaps it, so the
// failure is recorded once and pid is cleared; main then leaves its loop and does not ask again.
bool kavd_alive(Run& run) {
  int wstatus = 0;
  if (::waitpid(run.pid, &wstatus, WNOHANG) != run.pid) return true;
  run.failures.emplace_back("kavd ended during the chaos (" +
                         (WIFSIGNALED(wstatus) ? "signal " + std::to_string(WTERMSIG(wstatus))
                                               : "status " + std::to_string(WEXITSTATUS(wstatus))) +
                         ")");
  run.pid = -1;
  return false;
}

/// Asks kavd to stop; returns the seconds it took, negative when it did not.
double stop_kavd(Run& run) {
  const Clock::time_point t0 = Clock::now();
  ::kill(run.pid, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    int wstatus = 0;
    if (::waitpid(run.pid, &wstatus, WNOHANG) == run.pid) {
      // A bad ending is recorded, yet the time is still returned: a negative result is kept for a
      // kavd that had to be killed.
      if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        run.failures.emplace_back("kavd did not end with status 0 on SIGTERM");
      return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  run.failures.emplace_back("kavd ignored SIGTERM for ten seconds");
  ::kill(run.pid, SIGKILL);
  ::waitpid(run.pid, nullptr, 0);
  return -1;
}

/// Sanitizer reports in kavd's standard error.
int sanitizer_reports(const Run& run) {
  std::ifstream err(run.top + "/kavd.err");
  std::string line;
  int n = 0;
  while (std::getline(err, line)) {
    // Undefined-behaviour reports need not end the process, so its exit status alone would not
    // reveal them.
    if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
        line.find("ERROR: LeakSanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
      ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  if (!parse(run, argc, argv)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (run.kavd.empty()) run.kavd = beside_this_program("kavd");
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kavd_chaos.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and tmpl holds the
  // real path afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  run.top = tmpl;
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("chaos: %d s, %d clients on %d threads, %d streams each, seed %llu, echo %s, %s\n", run.seconds,
              run.clients, run.threads, run.streams, static_cast<unsigned long long>(run.seed),
              run.echo ? "on" : "left out", run.kavd.c_str());
  std::fflush(stdout);
  if (!start_kavd(run)) {
    std::fprintf(stderr, "kavd_chaos: kavd did not start (%s)\n", run.kavd.c_str());
    return 2;
  }

  stress::ChaosSetup setup;
  setup.devdir = run.top + "/dev";
  setup.units = {1, 2, 3, 4, 5, 6, 7};
  setup.streams = run.streams;
  setup.echo = run.echo;
  stress::ChaosCounts counts;
  stress::Monitor monitor(setup.devdir + "/kav0", milliseconds(200));
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(run.threads));
  for (int t = 0; t < run.threads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::unique_ptr<stress::ChaosClient>> mine;
      // Clients are dealt out in turn: with 48 on 6 threads, thread 1 takes 1, 7, 13 and so on up
      // to 43, eight in all. The seed follows the client's number, so it stays the same when the
      // thread count changes.
      for (int c = t; c < run.clients; c += run.threads)
        mine.push_back(std::make_unique<stress::ChaosClient>(setup, counts, run.seed + static_cast<std::uint64_t>(c)));
      // The flag is read between passes, so a pass under way is finished. The clients are
      // destroyed as the thread returns, hence before its join completes.
      while (!stopping) {
        for (auto& c : mine) c->step();
        std::this_thread::sleep_for(milliseconds(1));  // a busy machine is shared
      }
    });
  }

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(run.seconds);
  Clock::time_point next_line = start + seconds(10);
  bool alive = true;
  // The time is tested first, so alive keeps its last answer when the run is over. Once kavd has
  // ended the body is not entered and nothing is sampled with pid -1.
  while (Clock::now() < end && (alive = kavd_alive(run))) {
    std::this_thread::sleep_for(milliseconds(100));
    sample_kavd(run);
    if (Clock::now() >= next_line) {
      next_line += seconds(10);
      std::printf("chaos: %4.0f s: kavd %.1f s of processor, %ld KiB resident; monitor failures %llu\n",
                  std::chrono::duration<double>(Clock::now() - start).count(), run.cpu_s, run.peak_kib,
                  static_cast<unsigned long long>(monitor.failed()));
      std::fflush(stdout);
    }
  }
  // Taken before the joins and the shutdown, so that the processor share below covers the chaos
  // alone.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stopping = true;
  for (auto& t : threads) t.join();
  // The monitor ends while kavd still runs; in the other order its probes could go unanswered and
  // count as failures.
  const stress::MonitorFigures m = monitor.stop();
  const double stopped_in = alive ? stop_kavd(run) : -1;
  // Read after the stop, because leak reports are written as the process exits.
  const int reports = sanitizer_reports(run);
  if (reports > 0) run.failures.emplace_back(std::to_string(reports) + " sanitizer reports in " + run.top + "/kavd.err");
  // Zero probes are a failure too, or a monitor that never asked would pass.
  if (m.probes == 0 || m.late + m.unanswered > 0) run.failures.emplace_back("the monitor's port did not keep answering");

  auto n = [](const std::atomic<std::uint64_t>& a) { return static_cast<unsigned long long>(a.load()); };
  std::printf("chaos: %.0f s; streams opened %llu, closed abruptly %llu; modes set %llu, other requests %llu, "
              "malformed records %llu; frames written %llu; control commands %llu (hang-ups %llu)\n",
              elapsed, n(counts.opened), n(counts.closed), n(counts.modes), n(counts.requests), n(counts.malformed),
              n(counts.frames), n(counts.ctl), n(counts.hangups));
  std::printf("chaos: received IOCACK %llu, IOCNAK %llu, messages %llu, HANGUP %llu\n", n(counts.acks),
              n(counts.naks), n(counts.received), n(counts.hung_up));
  std::printf("chaos: monitor %llu probes: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms; "
              "late %llu, unanswered %llu\n",
              static_cast<unsigned long long>(m.probes), m.median_ms, m.p99_ms, m.slowest_ms,
              static_cast<unsigned long long>(m.late), static_cast<unsigned long long>(m.unanswered));
  for (const std::string& f : m.failures) std::printf("chaos: monitor %s\n", f.c_str());
  // 45 s of processor over 300 s of chaos shows as 15%.
  std::printf("chaos: kavd %.1f s of processor (%.0f%% of one processor), peak resident %ld KiB; ", run.cpu_s,
              100.0 * run.cpu_s / elapsed, run.peak_kib);
  if (stopped_in >= 0)
    std::printf("stopped on SIGTERM in %.2f s\n", stopped_in);
  else
    std::printf("did not stop on SIGTERM\n");
  for (const std::string& f : run.failures) std::printf("chaos: FAILED: %s\n", f.c_str());
  if (run.failures.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(run.top, ec);
    std::printf("chaos: clean\n");
    return 0;
  }
  std::printf("chaos: kavd's output kept in %s\n", run.top.c_str());
  return 1;
}
