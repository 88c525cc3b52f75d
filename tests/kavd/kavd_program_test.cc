// The kavd program run as a process: its command line, its refusals, its
// end on a signal, and the run subcommand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/raw_stream.h"
#include "tests/support/run_tool.h"

namespace kavdtest {
namespace {

namespace pa = portaccess;
namespace wire = streams::wire;
using testsupport::run_tool;
using testsupport::RunOptions;
using testsupport::ToolProcess;

// Each test starts kavd as a process of its own and judges it by its exit status, its output and
// the nodes it leaves on disk. run_tool waits for the end, while ToolProcess keeps kavd alive so
// that a test can attach through a RawStream, send a signal and then wait. Before touching a live
// kavd the tests poll for readiness: wait_for_node looks for a socket, and first_line picks up the
// private directory that a command under kavd run prints.
constexpr const char* usage =
    "usage: kavd [--devdir DIR] [--cards LIST] [--line kavN=ATTACHMENT]... [--unlimited]\n"
    "            [--threads N]\n"
    "       kavd run [--cards LIST] [--line kavN=ATTACHMENT]... [--unlimited] [--threads N]\n"
    "                -- COMMAND [ARGS...]\n"
    "       kavd ctl [--devdir DIR] COMMAND [ARGS...]\n"
    "       kavd --help\n"
    "  --devdir DIR   create the device nodes in DIR (default /dev)\n"
    "  --cards LIST   first unit number of each card, comma-separated (default 0)\n"
    "  --line kavN=ATTACHMENT\n"
    "                 what port kavN's connector has: none, plug, modem:RATE,\n"
    "                 modem-loop:RATE, cable:kavM, talker:MS or sdlc:ADDR (default none)\n"
    "  --unlimited    lines carry frames in no time\n"
    "  --threads N    serve the cards from N threads, each a group of cards (1 to 64;\n"
    "                 default one per processor, at most 8; never more than cards)\n"
    "  ctl commands:  line PORT ATTACHMENT | fault PORT NAME=RATE... [seed=N] | fault PORT off\n"
    "                 | hangup PORT [data] | show [PORT]\n";

/// Short enough that a kavd that wrongly starts serving fails the test soon.
RunOptions quick() {
  RunOptions o;
  o.timeout_ms = 10000;
  return o;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as a node left behind.
  return ::lstat(path.c_str(), &st) == 0;
}

/// Waits until a driver answers on path.
bool wait_for_node(const std::string& path) {
  // 500 tries 10 ms apart give up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

/// Waits for the first line the process writes.
std::string first_line(const ToolProcess& p) {
  for (int i = 0; i < 500; ++i) {
    const std::string out = p.out_so_far();
    // A line counts once its newline is there, so a half-written path is never returned. After
    // about five seconds the answer is empty.
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(KavdProgramTest, HelpPrintsTheUsage) {
  for (const char* arg : {"--help", "-h"}) {
    const auto r = run_tool("kavd", {arg}, quick());
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

struct UsageCase {
  std::vector<std::string> args;
  const char* err;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << a << ' ';
}

class KavdUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Refusals go to standard error and leave standard output empty, so a caller that pipes the output
// gets no stray text.
TEST_P(KavdUsageTest, OneLineAndStatus2) {
  const auto r = run_tool("kavd", GetParam().args, quick());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.status, 2);
}

// A macro, because adjacent string literals join at compile time and a constant could not be
// appended this way.
#define HINT " (kavd --help shows the usage)\n"
// Values are tried both as a separate word and after an equals sign. "2x" shows that the whole
// word must be a number, and run refuses --devdir because it makes a directory of its own.
INSTANTIATE_TEST_SUITE_P(
    Arguments, KavdUsageTest,
    ::testing::Values(
        UsageCase{{"--cards", "x"}, "kavd: bad card list 'x': give first unit numbers such as 0,8" HINT},
        UsageCase{{"--cards=0,,8"}, "kavd: bad card list '0,,8': give first unit numbers such as 0,8" HINT},
        UsageCase{{"--cards", "-4"}, "kavd: bad card list '-4': give first unit numbers such as 0,8" HINT},
        UsageCase{{"--cards"}, "kavd: option --cards needs a list" HINT},
        UsageCase{{"--threads"}, "kavd: option --threads needs a number of threads from 1 to 64" HINT},
        UsageCase{{"--threads", "0"}, "kavd: option --threads needs a number of threads from 1 to 64" HINT},
        UsageCase{{"--threads=65"}, "kavd: option --threads needs a number of threads from 1 to 64" HINT},
        UsageCase{{"--threads", "2x"}, "kavd: option --threads needs a number of threads from 1 to 64" HINT},
        UsageCase{{"--devdir"}, "kavd: option --devdir needs a directory" HINT},
        UsageCase{{"--devdir="}, "kavd: option --devdir needs a directory" HINT},
        UsageCase{{"--bogus"}, "kavd: unknown argument '--bogus'" HINT},
        UsageCase{{"serve"}, "kavd: unknown argument 'serve'" HINT},
        UsageCase{{"run"}, "kavd: run needs a command" HINT},
        UsageCase{{"run", "--cards", "4"}, "kavd: run needs a command" HINT},
        UsageCase{{"run", "--"}, "kavd: run needs a command" HINT},
        UsageCase{{"run", "--devdir", "/tmp", "--", "true"}, "kavd: unknown argument '--devdir'" HINT},
        UsageCase{{"run", "--cards", "y", "--", "true"},
                  "kavd: bad card list 'y': give first unit numbers such as 0,8" HINT}));
#undef HINT

// A card takes four units. Cards at 0 and 2 would share units 2 and 3, and a card at 147 would
// reach unit 150.
TEST(KavdProgramTest, RefusesCardsThatDoNotFit) {
  testsupport::TempDir dir;
  const auto overlap = run_tool("kavd", {"--devdir", dir.path(), "--cards", "0,2"}, quick());
  EXPECT_EQ(overlap.err, "kavd: cards at units 0 and 2 overlap\n");
  EXPECT_EQ(overlap.status, 2);
  const auto high = run_tool("kavd", {"run", "--cards", "147", "--", "true"}, quick());
  EXPECT_EQ(high.err, "kavd: card at unit 147 does not fit: units lie in 0 to 149\n");
  EXPECT_EQ(high.status, 2);
  EXPECT_FALSE(exists(dir / "kav"));
}

TEST(KavdProgramTest, RefusesUnusableDirectories) {
  testsupport::TempDir dir;
  // A plain file used as a parent directory gives the second case its different system error.
  std::ofstream(dir / "file") << "x";
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir / "file/sub", "Not a directory"},
  };
  for (const auto& [path, why] : cases) {
    const auto r = run_tool("kavd", {"--devdir", path}, quick());
    EXPECT_EQ(r.out, "");
    // The message as it reads; a few temporaries in a test do not matter.
    EXPECT_EQ(r.err, "kavd: device directory " + path + ": " + why + "\n");  // NOLINT(performance-inefficient-string-concatenation)
    EXPECT_EQ(r.status, 2);
  }
}

TEST(KavdProgramTest, RefusesADirectoryARunningKavdServes) {
  testsupport::TempDir dir;
  ToolProcess first(testsupport::tool_path("kavd"), {"--devdir", dir.path()}, quick());
  ASSERT_TRUE(wait_for_node(dir / "kav3"));
  const auto second = run_tool("kavd", {"--devdir", dir.path()}, quick());
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "kavd: " + (dir / "kav") + " is served by a running kavd\n");
  EXPECT_EQ(second.status, 2);
  // The first still serves.
  RawStream s(dir / "kav");
  // Attaching through the first kavd shows that the refused one did not take over or remove its
  // nodes.
  expect_pcproto(s.attach(3), ok_ack(DL_ATTACH_REQ));
  first.kill(SIGTERM);
  EXPECT_EQ(first.wait(10000).status, 0);
}

/// A signal, and the threads the card serves from (every one must stop).
struct SignalCase {
  int sig;
  // Kept as text because it goes straight onto the command line.
  const char* threads;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal " << c.sig << ", threads " << c.threads; }

class KavdSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(KavdSignalTest, EndsWithStatus0AndRemovesItsNodes) {
  testsupport::TempDir dir;
  ToolProcess kavd(testsupport::tool_path("kavd"),
                   {"--devdir", dir.path(), "--cards", "0,8", "--threads", GetParam().threads}, quick());
  ASSERT_TRUE(wait_for_node(dir / "kav11"));
  const char* nodes[] = {"kav", "kav0", "kav1", "kav2", "kav3", "kav8", "kav9", "kav10", "kav11"};
  for (const char* n : nodes) EXPECT_TRUE(exists(dir / n)) << n;
  // Cards at 0 and 8 cover units 0 to 3 and 8 to 11, so unit 4 has no node, and attaching to it
  // below is refused.
  EXPECT_FALSE(exists(dir / "kav4"));
  RawStream s(dir / "kav");
  expect_pcproto(s.attach(9), ok_ack(DL_ATTACH_REQ));
  expect_pcproto(s.attach(4), error_ack(DL_ATTACH_REQ, DL_OUTSTATE));

  kavd.kill(GetParam().sig);
  const auto r = kavd.wait(10000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const char* n : nodes) EXPECT_FALSE(exists(dir / n)) << n;
  // The stream was left open across the signal on purpose: the driver has to close it when it
  // ends.
  EXPECT_TRUE(s.closed_by_driver());
}

// The last case asks for four threads with two cards, more than there are groups to serve.
INSTANTIATE_TEST_SUITE_P(Signals, KavdSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "1"}, SignalCase{SIGINT, "1"}, SignalCase{SIGTERM, "2"},
                                           SignalCase{SIGINT, "4"}));

class KavdRunStatusTest : public ::testing::TestWithParam<int> {};

TEST_P(KavdRunStatusTest, PassesTheCommandsExitStatusOn) {
  const std::string n = std::to_string(GetParam());
  const auto r = run_tool("kavd", {"run", "--", "sh", "-c", "echo out; echo err >&2; exit " + n}, quick());
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.status, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Statuses, KavdRunStatusTest, ::testing::Values(0, 1, 3, 7, 255));

// The script prints the directory, the first PATH entry (%%:* cuts from the first colon on), the
// directory's contents and the modes of two nodes. LC_ALL=C fixes the sort order, which puts kav10
// before kav8.
TEST(KavdProgramTest, RunGivesTheCommandItsDeviceDirectoryAndPath) {
  const std::string script =
      "printf '%s\\n' \"$KAV_DEVDIR\" \"${PATH%%:*}\"; LC_ALL=C ls -A \"$KAV_DEVDIR\"; "
      "stat -c %a \"$KAV_DEVDIR/kav\" \"$KAV_DEVDIR/kavd.ctl\"";
  const auto r = run_tool("kavd", {"run", "--cards", "8", "--", "sh", "-c", script}, quick());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string devdir, bindir;
  std::getline(lines, devdir);
  std::getline(lines, bindir);
  const std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::filesystem::path(devdir).filename().string().substr(0, 5), "kavd.");
  // Both sides are made canonical so that links in either path do not matter.
  EXPECT_EQ(std::filesystem::canonical(bindir),
            std::filesystem::canonical(std::filesystem::path(testsupport::tool_path("kavd")).parent_path()));
  EXPECT_EQ(rest, "kav\nkav10\nkav11\nkav8\nkav9\nkavd.ctl\n660\n660\n");
  EXPECT_FALSE(exists(devdir)) << "the private directory outlived the run";
}

TEST(KavdProgramTest, RunFindsTheProjectsProgramsFirst) {
  const auto r = run_tool("kavd", {"run", "--", "kavd", "--help"}, quick());
  EXPECT_EQ(r.out, usage);
  EXPECT_EQ(r.status, 0);
}

TEST(KavdProgramTest, RunServesTheCardWhileTheCommandRuns) {
  // The command holds the card up until the file "go" appears, which gives the test time to
  // attach. Exit status 5 then proves that the loop ended by itself.
  ToolProcess p(testsupport::tool_path("kavd"),
                {"run", "--", "sh", "-c",
                 "echo \"$KAV_DEVDIR\"; while [ ! -e \"$KAV_DEVDIR/go\" ]; do sleep 0.02; done; exit 5"},
                quick());
  const std::string devdir = first_line(p);
  ASSERT_FALSE(devdir.empty());
  {
    // The inner block closes this stream before the command is released.
    RawStream s(devdir + "/kav");
    expect_pcproto(s.attach(2), ok_ack(DL_ATTACH_REQ));
    expect_answer(s.ioctl(pa::S_IOCGETMTU, Bytes(4)), wire::IOCACK, 0, int32_bytes(1600));
  }
  std::ofstream(devdir + "/go") << "";
  const auto r = p.wait(10000);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(devdir));
}

TEST(KavdProgramTest, RunPassesATerminationOnToTheCommand) {
  // exec puts sleep in the shell's place, so no shell stands between the signal and the command.
  ToolProcess p(testsupport::tool_path("kavd"), {"run", "--", "sh", "-c", "echo \"$KAV_DEVDIR\"; exec sleep 30"},
                quick());
  const std::string devdir = first_line(p);
  ASSERT_FALSE(devdir.empty());
  p.kill(SIGTERM);
  const auto r = p.wait(10000);
  // A command ended by a signal is reported the shell's way: 128 + 15 = 143 for SIGTERM.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_FALSE(exists(devdir));
}

/// True once the process is gone (or only a zombie waiting to be reaped).
bool process_gone(pid_t pid) {
  // Signal 0 sends nothing and just asks whether the process exists. An error other than ESRCH
  // means it is still there.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter follows the name in parentheses, and the name may itself hold a parenthesis,
  // hence the search from the end. In "123 (sleep) Z" close is 10 and the state is at 12. If the
  // process vanishes before the read, the line is empty and the next poll finds it gone.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

/// Waits up to ten seconds for what(); true when it came.
template <typename What>
bool within_ten_seconds(What what) {
  for (int i = 0; i < 1000; ++i) {
    // Asked before the first sleep, so a condition already met costs no wait.
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Killed outright, the card still takes its command and its directory with it.
TEST(KavdProgramTest, RunKilledEndsTheCommandAndRemovesTheDirectory) {
  // $$ is the shell's process id; exec keeps it, so it names the sleep that follows.
  ToolProcess p(testsupport::tool_path("kavd"),
                {"run", "--", "sh", "-c", "echo \"$KAV_DEVDIR\" $$; exec sleep 30"}, quick());
  std::istringstream line(first_line(p));
  std::string devdir;
  pid_t command = -1;
  line >> devdir >> command;
  // Also guards the kill at the end: an id of -1 there would signal every process the test may
  // reach.
  ASSERT_GT(command, 0);
  ASSERT_TRUE(exists(devdir + "/kav"));
  // SIGKILL cannot be caught, so kavd gets no chance to clean up in a handler. The cleanup may
  // finish after wait returns, which is why both checks below poll.
  p.kill(SIGKILL);
  EXPECT_EQ(p.wait(10000).signal, SIGKILL);
  EXPECT_TRUE(within_ten_seconds([command] { return process_gone(command); }))
      << "the command outlived its card";
  EXPECT_TRUE(within_ten_seconds([&devdir] { return !exists(devdir); }))
      << "the private directory outlived the card";
  // Keeps a failed run from leaving its sleep behind.
  if (!process_gone(command)) ::kill(command, SIGKILL);
}

// 127 is the status shells give for a command not found. No shell is involved here, so the message
// comes from kavd itself.
TEST(KavdProgramTest, RunOfAMissingCommandIs127) {
  const auto r = run_tool("kavd", {"run", "--", "no-such-command-kavd-test"}, quick());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kavd: cannot run no-such-command-kavd-test: No such file or directory\n");
  EXPECT_EQ(r.status, 127);
}

}  // namespace
}  // namespace kavdtest
