// The control socket: its commands and answers, who may use it, and the
// kavd ctl program in front of it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "portaccess/control.h"
#include "portaccess/dlpi.h"
#include "tests/kavd/line_harness.h"
#include "tests/support/run_tool.h"
#include "tests/support/line_settings.h"

namespace kavdtest {
namespace {

namespace wire = streams::wire;
using testsupport::run_tool;

// The end of a port's line in the answer to show, for a port with no faults set. The seed is 1
// until a command gives another.
constexpr const char* idle_faults = "faults: crc=0 abort=0 overrun=0 underrun=0 corrupt=0 truncate=0 seed=1\n";

TEST(CtlTest, ShowGivesEveryPortsState) {
  kavd::Options o;
  o.lines = testsupport::line_settings({"kav1=plug", "kav2=modem:56000"});
  SimInDir sim(o);
  // This stream is open before the command is sent, which is why kav1 alone reports streams=1.
  RawStream d(sim.node("kav1"));
  const auto a = ctl(sim.dir(), "show");
  // A plug returns the port's own transmit clock, so kav1 receives at 9600. The modem brings its
  // own rate, so kav2 transmits at 9600 but receives at 56000. Ports with nothing attached show no
  // receive clock and both signals down.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, std::string("kav0 line=none txclock=9600 rxclock=0 txq=0 streams=0 cts=0 dcd=0 ") + idle_faults +
                        "kav1 line=plug txclock=9600 rxclock=9600 txq=0 streams=1 cts=1 dcd=1 " + idle_faults +
                        "kav2 line=modem:56000 txclock=9600 rxclock=56000 txq=0 streams=0 cts=1 dcd=1 " +
                        idle_faults + "kav3 line=none txclock=9600 rxclock=0 txq=0 streams=0 cts=0 dcd=0 " +
                        idle_faults + "trace off verbose=0 waiting=0 lost=0\n");
  // What is plugged in at start changes no signal.
  EXPECT_EQ(stats(d).cts, 0);
}

TEST(CtlTest, LineChangesWhileRunningAndCountsSignals) {
  SimInDir sim;
  RawStream d(sim.node("kav0"));
  // Transmission is clocked by the port itself at 64000 while reception waits for a clock from the
  // line, so frames can leave but none can come in yet.
  set_mode(d, line_mode(2, 0, 0, 64000));
  ASSERT_TRUE(send_frame(d, Bytes{1}));
  // The frame went out on an open line and is lost. It is not kept for later either: the next
  // frame read, after the plug is in, is the second one.
  EXPECT_FALSE(recv_frame(d, 300).has_value());
  const auto a = ctl(sim.dir(), "line kav0 plug");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, std::string("kav0 line=plug txclock=64000 rxclock=64000 txq=0 streams=1 cts=1 dcd=1 ") +
                        idle_faults);
  ASSERT_TRUE(send_frame(d, Bytes{2}));
  EXPECT_EQ(recv_frame(d), Bytes{2});
  // Both signals rose once when the plug went in, and the counters count changes, not the level.
  const auto s = stats(d);
  EXPECT_EQ(s.cts, 1);
  EXPECT_EQ(s.dcd, 1);
}

// A command that the card must refuse, with the exact reason it gives.
struct Refusal {
  const char* command;
  const char* text;
};

// The quotes make the command that is a single space visible in the test output.
void PrintTo(const Refusal& r, std::ostream* os) { *os << '"' << r.command << '"'; }

class CtlRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(CtlRefusalTest, AnswersWithAReasonAndChangesNothing) {
  SimInDir sim;
  // The state of all ports and the trace is compared as text before and after, so a command
  // carried out in part would show.
  const auto before = ctl(sim.dir(), "show");
  const auto a = ctl(sim.dir(), GetParam().command);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, GetParam().text);
  EXPECT_EQ(ctl(sim.dir(), "show").text, before.text);
}

// The fault command with abort=7 is the one to watch: its crc=0.5 is valid and comes first, yet it
// must not take effect when the later rate is refused.
INSTANTIATE_TEST_SUITE_P(
    Commands, CtlRefusalTest,
    ::testing::Values(Refusal{" ", "no command given"}, Refusal{"jump kav0", "unknown command 'jump'"},
                      Refusal{"line kav0", "usage: line PORT ATTACHMENT"},
                      Refusal{"line kav9 plug", "no port 'kav9'"},
                      Refusal{"line kav0 plugs", "bad line attachment 'plugs'"},
                      Refusal{"line kav0 modem:0", "bad line attachment 'modem:0': a modem's rate lies from 1 to "
                                                   "10000000 bit/s, such as modem:64000"},
                      Refusal{"line kav0 cable:kav0", "a cable needs two ports"},
                      Refusal{"line kav0 cable:kav7", "no port kav7 for the cable"},
                      Refusal{"fault kav0", "usage: fault PORT NAME=RATE... [seed=N] | off"},
                      Refusal{"fault kav0 crc=0.5 abort=7", "bad rate '7' for abort: give 0 to 1"},
                      Refusal{"hangup", "usage: hangup PORT [data]"},
                      Refusal{"hangup kav0 all", "usage: hangup PORT [data]"}, Refusal{"show kav0 kav1", "usage: show [PORT]"}));

// A command longer than the card takes is refused whole, never cut down and
// carried out: here the cut would leave "seed=1" of "seed=123456".
TEST(CtlTest, CommandTooLongIsRefusedNotCut) {
  SimInDir sim;
  const auto before = ctl(sim.dir(), "show");
  std::string command = "fault kav0 crc=0.5";
  // Blanks pad the command to 4091 bytes. The 11 bytes of the seed setting then make 4102, six
  // more than the card takes.
  command.resize(4091, ' ');
  command += "seed=123456";
  const auto a = ctl(sim.dir(), command);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "command too long: the card takes at most 4096 bytes");
  EXPECT_EQ(ctl(sim.dir(), "show").text, before.text);
  // One of the longest taken is carried out.
  command.resize(4096 - 11, ' ');
  command += "seed=123456";
  const auto b = ctl(sim.dir(), command);
  EXPECT_TRUE(b.ok) << b.text;
  EXPECT_NE(b.text.find("crc=0.5 "), std::string::npos) << b.text;
  // The line feed is part of the match, so a seed that had lost its last digits would not pass.
  EXPECT_NE(b.text.find("seed=123456\n"), std::string::npos) << b.text;
}

TEST(CtlTest, HangupReachesEveryStreamOfThePortOnly) {
  SimInDir sim;
  // Two streams end up on port 0, one from its node and one attached through the clone node. The
  // third, on port 1, must notice nothing.
  RawStream data(sim.node("kav0")), other(sim.node("kav1"));
  RawStream control(sim.node("kav"));
  expect_pcproto(control.attach(0), ok_ack(DL_ATTACH_REQ));
  const auto a = ctl(sim.dir(), "hangup kav0");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "kav0: 2 streams hung up\n");
  for (RawStream* s : {&data, &control}) {
    const auto r = s->recv();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->h.type, wire::HANGUP);
    EXPECT_TRUE(r->payload.empty());
    // Nothing more is served on it.
    s->send_ioctl(1, pa::S_IOCGETMTU, Bytes(4));
    // The driver has to stay silent here, not even refusing the request.
    EXPECT_FALSE(s->recv(200).has_value());
  }
  EXPECT_EQ(record_from<std::int32_t>(other.ioctl(pa::S_IOCGETMTU, Bytes(4))->payload), 1600);
  // The hung-up streams leave the port's count at once, although the test still holds both of them
  // open.
  EXPECT_NE(ctl(sim.dir(), "show kav0").text.find(" streams=0 "), std::string::npos);
}

TEST(CtlTest, HangupOfTheDataStreamsLeavesTheControlStreamServed) {
  SimInDir sim;
  RawStream data(sim.node("kav0"));
  RawStream control(sim.node("kav"));
  expect_pcproto(control.attach(0), ok_ack(DL_ATTACH_REQ));
  // With the word data, only streams opened on the port's own node are hung up. The clone stream
  // attached to the same port goes on being served.
  const auto a = ctl(sim.dir(), "hangup kav0 data");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "kav0: 1 streams hung up\n");
  const auto r = data.recv();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->h.type, wire::HANGUP);
  EXPECT_EQ(record_from<std::int32_t>(control.ioctl(pa::S_IOCGETMTU, Bytes(4))->payload), 1600);
}

TEST(CtlTest, SocketIsAsRestrictedAsTheNodes) {
  SimInDir sim;
  struct stat st;
  ASSERT_EQ(::stat(sim.node("kavd.ctl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // The permission check above holds for any user. What follows needs root, because the child
  // process has to change its identity.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Opened to everyone, the socket still refuses a user who neither owns
  // the directory nor is root.
  ASSERT_EQ(::chmod(sim.node("kavd.ctl").c_str(), 0666), 0);
  // The other user must be able to pass through the directory. Otherwise connecting would fail
  // there, before the driver had a chance to refuse.
  ASSERT_EQ(::chmod(sim.dir().c_str(), 0755), 0);
  int pfd[2];
  ASSERT_EQ(::pipe(pfd), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pfd[0]);
    // The group has to go first, since a process that has given up root may no longer change it.
    // The child leaves with _exit, so that no destructors or exit handlers of the test program run
    // twice.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The structure was zeroed and at most one byte less than its size is copied, so the path
    // stays terminated.
    std::strncpy(sa.sun_path, sim.node("kavd.ctl").c_str(), sizeof sa.sun_path - 1);
    // A SOCK_SEQPACKET socket keeps message boundaries, so one send is one command and one recv is
    // one whole answer.
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ::_exit(4);
    ::send(s, "line kav0 plug", 14, MSG_NOSIGNAL);
    char buf[256];
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    // The child cannot report to GoogleTest itself, so it passes the raw answer through the pipe
    // for the parent to check.
    if (n > 0) [[maybe_unused]] ssize_t w = ::write(pfd[1], buf, static_cast<std::size_t>(n));
    ::_exit(0);
  }
  ::close(pfd[1]);
  char buf[256];
  // This waits until the child writes or exits. The parent has closed its own writing end, so a
  // child that wrote nothing gives end of file and not a hang.
  const ssize_t n = ::read(pfd[0], buf, sizeof buf);
  ::close(pfd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit status 3 means that the child could not change its identity, and 4 that it could not
  // connect.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // This is the answer as it comes from the socket, with the 1 that marks a refusal in front of
  // the reason.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
            "1permission denied: the control socket serves the device directory's owner and root\n");
  EXPECT_NE(ctl(sim.dir(), "show kav0").text.find("line=none"), std::string::npos);
}

TEST(KavdCtlProgramTest, ShowsAnswersRefusalsAndAMissingCard) {
  SimInDir sim;
  // The exit status tells the outcomes apart: 0 for a command carried out, 1 for one refused, and
  // 2 when no card can be reached or the program is called wrongly.
  auto r = run_tool("kavd", {"ctl", "--devdir", sim.dir(), "line", "kav3", "modem-loop:64000"});
  EXPECT_EQ(r.out, std::string("kav3 line=modem-loop:64000 txclock=9600 rxclock=64000 txq=0 streams=0 cts=1 dcd=1 ") +
                       idle_faults);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  testsupport::RunOptions env;
  // The directory reaches the program through its environment this time, in place of the --devdir
  // option.
  env.devdir = sim.dir();
  r = run_tool("kavd", {"ctl", "line", "kav3", "cord"}, env);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kavd: bad line attachment 'cord'\n");
  EXPECT_EQ(r.status, 1);
  testsupport::TempDir empty;
  r = run_tool("kavd", {"ctl", "--devdir", empty.path(), "show"});
  EXPECT_EQ(r.err, "kavd: cannot reach the card at " + empty.path() + "/kavd.ctl: No such file or directory\n");
  EXPECT_EQ(r.status, 2);
  r = run_tool("kavd", {"ctl"});
  EXPECT_EQ(r.err, "kavd: ctl needs a command (kavd --help shows the usage)\n");
  EXPECT_EQ(r.status, 2);
  // A command past the card's limit is refused before it is sent.
  r = run_tool("kavd", {"ctl", "--devdir", sim.dir(), "fault", "kav0", "crc=0.5" + std::string(4090, ' '), "seed=7"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kavd: command too long: the card takes at most 4096 bytes\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(ctl(sim.dir(), "show kav0").text.find("crc=0 "), std::string::npos);
}

TEST(KavdCtlProgramTest, RunTakesLinesAndUnlimited) {
  // The command after the double dash runs while the card is up and finds it without --devdir.
  // Both spellings of --line are used. A cable is named at one end only, yet kav3 reports it too,
  // with kav2 as its far end.
  const auto r = run_tool("kavd", {"run", "--line", "kav1=plug", "--line=kav2=cable:kav3", "--unlimited", "--",
                                   "kavd", "ctl", "show", "kav3"});
  EXPECT_EQ(r.out, std::string("kav3 line=cable:kav2 txclock=9600 rxclock=9600 txq=0 streams=0 cts=1 dcd=1 ") +
                       idle_faults);
  EXPECT_EQ(r.status, 0) << r.err;
  // The setting is well formed but names a port that the card does not have, so the message leaves
  // out the hint at --help that unreadable settings get.
  const auto bad = run_tool("kavd", {"run", "--line", "kav9=plug", "--", "true"});
  EXPECT_EQ(bad.err, "kavd: line setting 'kav9=plug': no port kav9\n");
  EXPECT_EQ(bad.status, 2);
  const auto unread = run_tool("kavd", {"--line", "kav1=wire"});
  EXPECT_EQ(unread.err, "kavd: bad line setting 'kav1=wire': give such as kav1=plug (kavd --help shows the usage)\n");
  EXPECT_EQ(unread.status, 2);
  const auto rate = run_tool("kavd", {"--line", "kav0=modem:0"});
  EXPECT_EQ(rate.err,
            "kavd: bad line setting 'kav0=modem:0': a modem's rate lies from 1 to 10000000 bit/s, such as "
            "modem:64000 (kavd --help shows the usage)\n");
  EXPECT_EQ(rate.status, 2);
}

}  // namespace
}  // namespace kavdtest
