// zeb_trace end to end: the built tool as a process against a scripted
// driver that logs every request and answers S_IOCGETTRACE from a script.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "portaccess/control.h"
#include "portaccess/scc_mode.h"
#include "portaccess/trace_rec.h"
#include "streams/wire.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/zeb_trace/trace_cases.h"
#include "tests/zeb_trace/tshark.h"

namespace {

using namespace portaccess;
using testsupport::Bytes;
using testsupport::bytes_of;
using testsupport::FixtureConn;
using testsupport::IoctlAnswer;
using testsupport::ToolResult;
using zeb_trace_test::event_rec;
using Clock = std::chrono::steady_clock;
namespace wire = streams::wire;

IoctlAnswer answer_with(Bytes data) {
  IoctlAnswer a;
  a.data = std::move(data);
  return a;
}
IoctlAnswer record_answer(const trace_rec& r) { return answer_with(bytes_of(r)); }
IoctlAnswer failure(int error) {
  IoctlAnswer a;
  a.ok = false;
  a.error = error;
  return a;
}

/// Run options for a tool reaching the driver in devdir.
testsupport::RunOptions in_dir(const std::string& devdir) {
  testsupport::RunOptions o;
  o.devdir = devdir;
  o.timeout_ms = 30000;
  return o;
}

std::string syserr_line(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error) + "\n";
}

/// Answers to S_IOCGETTRACE in order, then EIO for ever; remembers when
/// each request came.
class TraceScript {
 public:
  void set(std::vector<IoctlAnswer> answers) {
    std::lock_guard<std::mutex> g(mu_);
    answers_ = std::move(answers);
    next_ = 0;
  }
  void answer(FixtureConn& c, const wire::Record& r) {
    IoctlAnswer a = failure(EIO);
    {
      std::lock_guard<std::mutex> g(mu_);
      times_.push_back(Clock::now());
      if (next_ < answers_.size()) a = answers_[next_++];
    }
    if (a.ok)
      c.send_iocack(r.h.w1, a.ret, a.data);
    else
      c.send_iocnak(r.h.w1, a.error, a.data);
  }
  std::vector<Clock::time_point> times() const {
    std::lock_guard<std::mutex> g(mu_);
    return times_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<IoctlAnswer> answers_;
  std::size_t next_ = 0;
  std::vector<Clock::time_point> times_;
};

class ZebTrace : public ::testing::Test {
 protected:
  ZebTrace() {
    port_.ioctl[S_IOCGETMODE] = answer_with(bytes_of(scc_mode{}));
    port_.ioctl[S_IOCSETTRACE] = IoctlAnswer{};
    port_.ioctl[S_IOCCLRTRACE] = IoctlAnswer{};
    auto scripted = port_.handler();
    fixture_.set_handler([this, scripted](FixtureConn& c, const wire::Record& r) {
      if (r.h.type == wire::IOCTL && r.h.w2 == S_IOCGETTRACE)
        script_.answer(c, r);
      else
        scripted(c, r);
    });
  }

  ToolResult run(const std::vector<std::string>& args) {
    return testsupport::run_tool("zeb_trace", args, in_dir(dir_.path()));
  }

  /// The commands of the control requests received, in order.
  std::vector<int> commands() const {
    std::vector<int> cmds;
    for (const auto& l : fixture_.log())
      if (l.rec.h.type == wire::IOCTL) cmds.push_back(l.rec.h.w2);
    return cmds;
  }
  /// The payload of the first request with this command.
  Bytes payload_of(int cmd) const {
    for (const auto& l : fixture_.log())
      if (l.rec.h.type == wire::IOCTL && l.rec.h.w2 == cmd) return l.rec.payload;
    ADD_FAILURE() << "no request " << std::hex << cmd;
    return {};
  }

  testsupport::TempDir dir_;
  testsupport::ScriptedPort port_;
  TraceScript script_;
  testsupport::DriverFixture fixture_{dir_.path()};
};

const trace_rec general_rec = event_rec(17, 2, 0x10, 0, 1234);
const std::string general_line = "      1234  Data=11 2 10 0 ==> \t\tEvent=11 Data=2 10 0\n";

struct OptionCase {
  std::vector<std::string> args;
  std::string option_lines;
  bool clear;
  std::int32_t verbose;
};

// The whole start-up as the driver sees it, for each command line: the
// attach of the trace PPA first, then the requests in order with their data.
TEST_F(ZebTrace, CommandLinesAndTheRequestsTheySend) {
  const std::vector<OptionCase> cases = {
      {{}, "", false, 0},
      {{"-c"}, "zeb_trace: option = c\n", true, 0},
      {{"-v"}, "zeb_trace: option = v\n", false, 1},
      {{"-c", "-v"}, "zeb_trace: option = c\nzeb_trace: option = v\n", true, 1},
      // Only the second character of an option counts.
      {{"-cv"}, "zeb_trace: option = c\n", true, 0},
      {{"-vc"}, "zeb_trace: option = v\n", false, 1},
      {{"-x"}, "zeb_trace: option = x\n", false, 0},
      {{"-"}, "zeb_trace: option = \n", false, 0},
      {{"--v"}, "zeb_trace: option = -\n", false, 0},
      {{"-s"}, "zeb_trace: option = s\n", false, 0},
      // No port is taken: names are passed over, options around them count.
      {{"kav0"}, "", false, 0},
      {{"kav0", "-v", "kav3", "c"}, "zeb_trace: option = v\n", false, 1},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::size_t logged_before = fixture_.log().size();
    script_.set({record_answer(general_rec)});
    const ToolResult res = run(c.args);
    EXPECT_EQ(res.out, c.option_lines + "Starting tracing...\n" + general_line);
    EXPECT_EQ(res.err, syserr_line("S_IOCGETTRACE", EIO));
    EXPECT_EQ(res.status, 0);

    const auto log = fixture_.log();
    ASSERT_GT(log.size(), logged_before);
    const wire::Record& attach = log[logged_before].rec;
    EXPECT_EQ(log[logged_before].node, "kav");
    EXPECT_EQ(attach.h.type, wire::MSG);
    EXPECT_EQ(attach.h.w1, 0);
    EXPECT_EQ(attach.payload, testsupport::words({0x0b, 0xfffffffe}));

    std::vector<int> want = {S_IOCGETMODE, S_IOCSETTRACE};
    if (c.clear) want.push_back(S_IOCCLRTRACE);
    want.insert(want.end(), {S_IOCGETTRACE, S_IOCGETTRACE});
    std::vector<int> got;
    std::vector<Bytes> payloads;
    for (std::size_t i = logged_before; i < log.size(); ++i) {
      if (log[i].rec.h.type != wire::IOCTL) continue;
      got.push_back(log[i].rec.h.w2);
      payloads.push_back(log[i].rec.payload);
      EXPECT_EQ(log[i].rec.h.w3, -1) << "every request waits without limit";
    }
    ASSERT_EQ(got, want);
    EXPECT_EQ(payloads[0].size(), sizeof(scc_mode));
    EXPECT_EQ(payloads[1], bytes_of(c.verbose));
    if (c.clear) {
      EXPECT_EQ(payloads[2], Bytes(80, 0));
    }
    EXPECT_EQ(payloads.back().size(), sizeof(trace_rec));
  }
}

struct HelpCase {
  std::vector<std::string> args;
  std::string option_lines;
};

TEST_F(ZebTrace, HelpPrintsUsageAndEndsBeforeOpening) {
  const std::vector<HelpCase> cases = {
      {{"-h"}, "zeb_trace: option = h\n"},
      {{"-c", "-h"}, "zeb_trace: option = c\nzeb_trace: option = h\n"},
      // Arguments after -h are not looked at.
      {{"-h", "-c", "-v"}, "zeb_trace: option = h\n"},
      {{"kav0", "-hv"}, "zeb_trace: option = h\n"},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolResult res = run(c.args);
    EXPECT_EQ(res.out, c.option_lines);
    EXPECT_EQ(res.err, "Usage: zeb_trace -c device\n       zeb_trace device\n");
    EXPECT_EQ(res.status, 1);
  }
  EXPECT_EQ(fixture_.accepted(), 0);
}

struct FailCase {
  std::vector<std::string> args;
  int failing;
  int error;
  std::string err;
  std::vector<int> sent;
};

// Each preparing request that the driver refuses ends the tool with its
// lines and status 1, and nothing is sent after it.
TEST_F(ZebTrace, RefusedPreparingRequests) {
  const std::vector<FailCase> cases = {
      {{}, S_IOCGETMODE, EINVAL, syserr_line("S_IOCGETMODE", EINVAL), {S_IOCGETMODE}},
      {{"-c"}, S_IOCGETMODE, ENXIO, syserr_line("S_IOCGETMODE", ENXIO), {S_IOCGETMODE}},
      {{"-v"},
       S_IOCSETTRACE,
       EPERM,
       syserr_line("S_IOCSETTRACE", EPERM),
       {S_IOCGETMODE, S_IOCSETTRACE}},
      {{"-c"},
       S_IOCCLRTRACE,
       EINVAL,
       syserr_line("S_IOCCLRTRACE", EINVAL) + "zeb_trace: can't clear trace for \n",
       {S_IOCGETMODE, S_IOCSETTRACE, S_IOCCLRTRACE}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " failing " + std::to_string(c.failing));
    const auto saved = port_.ioctl;
    port_.ioctl[c.failing] = failure(c.error);
    const std::size_t before = commands().size();
    const ToolResult res = run(c.args);
    port_.ioctl = saved;

    std::string options;
    for (const auto& a : c.args) options += "zeb_trace: option = " + a.substr(1, 1) + "\n";
    EXPECT_EQ(res.out, options);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.status, 1);
    const auto cmds = commands();
    EXPECT_EQ(std::vector<int>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end()),
              c.sent);
  }
}

// A refused clear is only possible with -c: without it the request is never
// sent, so its refusal does not matter.
TEST_F(ZebTrace, NoClearWithoutTheOption) {
  port_.ioctl[S_IOCCLRTRACE] = failure(EINVAL);
  script_.set({record_answer(general_rec)});
  const ToolResult res = run({"-v"});
  EXPECT_EQ(res.out, "zeb_trace: option = v\nStarting tracing...\n" + general_line);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(commands(),
            (std::vector<int>{S_IOCGETMODE, S_IOCSETTRACE, S_IOCGETTRACE, S_IOCGETTRACE}));
}

TEST_F(ZebTrace, RefusedAttachEndsBeforeAnyRequest) {
  port_.attach = [](FixtureConn& c, const wire::Record&) {
    c.send_msg(1, testsupport::words({0x05, 0x0b, 0x08, 0}));  // DL_ERROR_ACK, DL_BADPPA
  };
  const ToolResult res = run({"-c"});
  EXPECT_EQ(res.err, "expected DL_OK_ACK got DL_ERROR_ACK\n");
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out.rfind("zeb_trace: option = c\n", 0), 0u) << res.out;
  EXPECT_EQ(res.out.find("Starting tracing"), std::string::npos) << res.out;
  EXPECT_TRUE(commands().empty());
}

// Records of every kind in the order the driver hands them out, each on its
// line, until a failed read ends the tool with status 0.
TEST_F(ZebTrace, PrintsRecordsUntilAReadFails) {
  // The child inherits TZ: frame times in UTC.
  const char* tz = std::getenv("TZ");
  const std::string saved_tz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  trace_rec frame = zeb_trace_test::frame_rec(TR_RXFRAME, 45296, 0x2a, 12, 12, 0xff130000, 0);
  trace_rec corrupted = event_rec(0, 1, 2, 3, 4);
  // A short answer: the record is taken whole, the missing words as zero.
  Bytes short_answer = bytes_of(event_rec(60, 9, 0xffffffff, 0xffffffff, 99));
  short_answer.resize(12);
  script_.set({record_answer(general_rec), record_answer(frame), record_answer(corrupted),
               answer_with(short_answer), record_answer(event_rec(300, 65535, 1, 2, -1)),
               failure(EBADF)});
  const ToolResult res = run({});
  if (tz)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  EXPECT_EQ(res.out,
            "Starting tracing...\n" + general_line +
                "12:34:56 0000002a kavc len=0012  R: ff130000 00000000 fm: UI P/F=1\n"
                "zeb_trace: Corrupted trace record?\n"
                "        99  Data=3c 9 0 0 ==> \t\tTx Watch Timer Expired: unit=9\n"
                "        -1  Data=12c ffff 1 2 ==> \t\tUnknown trace event=12c Data=ffff 1 2\n");
  EXPECT_EQ(res.err, syserr_line("S_IOCGETTRACE", EBADF));
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(script_.times().size(), 6u);
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// ENODATA means no record is waiting: the tool pauses 2 seconds and reads
// again, printing nothing for the empty read.
TEST_F(ZebTrace, EmptyTracePausesTwoSeconds) {
  script_.set({failure(ENODATA), record_answer(general_rec)});
  const ToolResult res = run({});
  EXPECT_EQ(res.out, "Starting tracing...\n" + general_line);
  EXPECT_EQ(res.err, syserr_line("S_IOCGETTRACE", EIO));
  EXPECT_EQ(res.status, 0);
  const auto t = script_.times();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_GE(seconds_between(t[0], t[1]), 1.9);
  EXPECT_LT(seconds_between(t[1], t[2]), 1.0) << "a read that found a record is not followed by a pause";
}

struct PauseCase {
  std::vector<std::string> args;
  std::string option_lines;
  bool pauses;  // one second after every read
};

TEST_F(ZebTrace, PauseAfterEveryRead) {
  const std::vector<PauseCase> cases = {
      {{"-s1"}, "zeb_trace: option = s\n", true},
      {{"-s1x"}, "zeb_trace: option = s\n", true},
      {{"-s0"}, "zeb_trace: option = s\n", false},
      {{"-s"}, "zeb_trace: option = s\n", false},
      {{"-sx1"}, "zeb_trace: option = s\n", false},
      // The number must stand in the same argument.
      {{"-s", "1"}, "zeb_trace: option = s\n", false},
      // A negative pause is no pause.
      {{"-s-1"}, "zeb_trace: option = s\n", false},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    script_.set({record_answer(general_rec), record_answer(general_rec)});
    const auto first = script_.times().size();
    const ToolResult res = run(c.args);
    EXPECT_EQ(res.out, c.option_lines + "Starting tracing...\n" + general_line +  // NOLINT(performance-inefficient-string-concatenation)
                           general_line);
    EXPECT_EQ(res.status, 0);
    const auto t = script_.times();
    ASSERT_EQ(t.size(), first + 3);
    for (std::size_t i = first + 1; i < t.size(); ++i) {
      if (c.pauses)
        EXPECT_GE(seconds_between(t[i - 1], t[i]), 0.95);
      else
        EXPECT_LT(seconds_between(t[i - 1], t[i]), 0.9);
    }
  }
}

// With -s<n> the pause follows an empty read too, on top of its 2 seconds.
TEST_F(ZebTrace, PauseFollowsAnEmptyRead) {
  script_.set({failure(ENODATA)});
  const ToolResult res = run({"-s1"});
  EXPECT_EQ(res.out, "zeb_trace: option = s\nStarting tracing...\n");
  EXPECT_EQ(res.err, syserr_line("S_IOCGETTRACE", EIO));
  EXPECT_EQ(res.status, 0);
  const auto t = script_.times();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_GE(seconds_between(t[0], t[1]), 2.9);
}

TEST(ZebTraceNoDriver, OpenFailure) {
  testsupport::TempDir dir;
  // Nothing at all in the device directory.
  ToolResult res =
      testsupport::run_tool("zeb_trace", {"-v", "kav0"}, in_dir(dir.path()));
  EXPECT_EQ(res.out, "zeb_trace: option = v\n");
  EXPECT_EQ(res.err, syserr_line("zeb_trace: /dev/", ENOENT));
  EXPECT_EQ(res.status, 1);

  // A node left behind by a driver that is gone.
  const std::string node = dir / "kav";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, node.c_str(), node.size() + 1);
  const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  // A failed socket() shows as a failed bind.
  const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(s);
  ASSERT_EQ(bound, 0);
  res = testsupport::run_tool("zeb_trace", {}, in_dir(dir.path()));
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, syserr_line("zeb_trace: /dev/", ENXIO));
  EXPECT_EQ(res.status, 1);
}

// ---- -w FILE: the frame records as a capture file ----

using zeb_trace_test::frame_rec;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The block types of a capture file, each block checked whole: its length
/// a multiple of four, repeated at its end, and no bytes after the last.
std::vector<std::uint32_t> block_types(const std::string& bytes) {
  std::vector<std::uint32_t> types;
  std::size_t at = 0;
  while (at + 12 <= bytes.size()) {
    std::uint32_t type = 0;
    std::uint32_t len = 0;
    std::uint32_t trailer = 0;
    std::memcpy(&type, bytes.data() + at, 4);
    std::memcpy(&len, bytes.data() + at + 4, 4);
    if (len % 4 != 0 || len < 12 || at + len > bytes.size()) break;
    std::memcpy(&trailer, bytes.data() + at + len - 4, 4);
    if (trailer != len) break;
    types.push_back(type);
    at += len;
  }
  EXPECT_EQ(at, bytes.size()) << "the file ends inside a block";
  return types;
}

constexpr std::uint32_t SHB = 0x0A0D0D0A;
constexpr std::uint32_t IDB = 1;
constexpr std::uint32_t EPB = 6;

const std::vector<std::string> capture_fields = {
    "frame.interface_name", "frame.packet_flags_direction", "frame.len", "frame.cap_len",
    "frame.time_epoch", "sdlc.address"};

// Events are printed, frames printed and captured: the output is that of
// the same trace without -w, and the file holds one interface per port in
// the order the ports came, and each frame with its direction, its lengths
// and the time its record gives.
TEST_F(ZebTrace, CaptureHoldsEveryFrameWithPortDirectionLengthAndTime) {
  const auto second = static_cast<std::int32_t>(std::time(nullptr));
  const std::vector<IoctlAnswer> trace = {
      record_answer(general_rec),
      record_answer(frame_rec(TR_TXFRAME, second, 1000, 3, 2, 0xc1930000, 0)),
      record_answer(frame_rec(TR_RXFRAME, second, 251000, 3, 12, 0xc1130102, 0x03040506)),
      record_answer(event_rec(60, 9, 0, 0, 300000)),
      record_answer(frame_rec(TR_TXFRAME, second, 400000, 5, 9, 0xc2106865, 0x6c6c6f21)),
  };
  script_.set(trace);
  const ToolResult plain = run({});
  const std::string file = dir_ / "trace.pcapng";
  script_.set(trace);
  const ToolResult captured = run({"-w", file});
  EXPECT_EQ(captured.out, "zeb_trace: option = w\n" + plain.out);
  EXPECT_EQ(captured.err, syserr_line("S_IOCGETTRACE", EIO));
  EXPECT_EQ(captured.status, 0);
  EXPECT_EQ(block_types(file_text(file)), (std::vector<std::uint32_t>{SHB, IDB, EPB, EPB, IDB, EPB}));

  SKIP_WITHOUT_TSHARK(tshark);
  const std::string s = std::to_string(second);
  const std::vector<std::vector<std::string>> want = {
      // The first frame opens its second; the stamp spaces the others.
      {"kav3", "0x00000002", "2", "2", s + ".000000000", "0xc1"},
      {"kav3", "0x00000001", "12", "8", s + ".250000000", "0xc1"},
      {"kav5", "0x00000002", "9", "8", s + ".399000000", "0xc2"},
  };
  EXPECT_EQ(zeb_trace_test::tshark_fields(tshark, file, capture_fields), want);
}

}  // namespace

namespace {

struct CaptureOptionCase {
  std::vector<std::string> args;  ///< "FILE" stands for the capture's path
  std::string option_lines;
};

// -w takes the next argument (or the rest of its own) as the file, which
// is then not looked at as an option; the other options act as before.
TEST_F(ZebTrace, CaptureOptionForms) {
  const std::vector<CaptureOptionCase> cases = {
      {{"-w", "FILE"}, "zeb_trace: option = w\n"},
      {{"-wFILE"}, "zeb_trace: option = w\n"},
      {{"-c", "-w", "FILE", "kav0", "-v"},
       "zeb_trace: option = c\nzeb_trace: option = w\nzeb_trace: option = v\n"},
  };
  int n = 0;
  for (const CaptureOptionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string file = dir_ / ("form" + std::to_string(++n) + ".pcapng");
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      const std::size_t at = a.find("FILE");
      args.push_back(at == std::string::npos ? a : a.substr(0, at) + file);
    }
    script_.set({record_answer(frame_rec(TR_TXFRAME, 0, 0, 1, 2, 0xc1930000, 0))});
    const ToolResult res = run(args);
    EXPECT_EQ(res.out.rfind(c.option_lines + "Starting tracing...\n", 0), 0u) << res.out;
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(block_types(file_text(file)), (std::vector<std::uint32_t>{SHB, IDB, EPB}));
  }
}

// A capture that cannot be made ends the tool before it reaches the driver,
// so neither the trace nor a clear of it is touched.
TEST_F(ZebTrace, UncreatableCaptureEndsBeforeTheDriverIsReached) {
  const std::string file = dir_ / "no-such-folder/trace.pcapng";
  ToolResult res = run({"-c", "-w", file});
  EXPECT_EQ(res.out, "zeb_trace: option = c\nzeb_trace: option = w\n");
  EXPECT_EQ(res.err, "zeb_trace: can't create capture file " + file + ": " +
                         std::strerror(ENOENT) + "\n");
  EXPECT_EQ(res.status, 1);

  // Created, but not even the section header can be written.
  if (::access("/dev/full", W_OK) == 0) {
    res = run({"-w", "/dev/full"});
    EXPECT_EQ(res.out, "zeb_trace: option = w\n");
    EXPECT_EQ(res.err, std::string("zeb_trace: can't create capture file /dev/full: ") +
                           std::strerror(ENOSPC) + "\n");
    EXPECT_EQ(res.status, 1);
  }

  res = run({"-v", "-w"});
  EXPECT_EQ(res.out, "zeb_trace: option = v\nzeb_trace: option = w\n");
  EXPECT_EQ(res.err, "zeb_trace: -w needs the name of a capture file\n");
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(fixture_.accepted(), 0);
}

// The file is a whole capture after every record: read while the tool
// waits on an empty trace, and again after an interrupt ended it.
TEST_F(ZebTrace, CaptureIsWholeWhileTracingAndAfterAnInterrupt) {
  std::vector<IoctlAnswer> trace = {
      record_answer(frame_rec(TR_RXFRAME, 0, 0, 2, 2, 0xc1110000, 0))};
  trace.insert(trace.end(), 40, failure(ENODATA));  // minutes of an empty trace
  script_.set(trace);
  const std::string file = dir_ / "live.pcapng";
  testsupport::ToolProcess tool(testsupport::tool_path("zeb_trace"), {"-w", file},
                                in_dir(dir_.path()));
  const auto bound = Clock::now() + std::chrono::seconds(30);
  // The section header alone is 48 bytes; the frame's blocks come in one write.
  while (file_text(file).size() <= 48 && Clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(block_types(file_text(file)), (std::vector<std::uint32_t>{SHB, IDB, EPB}));
  const std::string tshark = zeb_trace_test::tshark_path();
  if (!tshark.empty()) {
    EXPECT_EQ(zeb_trace_test::tshark_fields(tshark, file, {"frame.interface_name"}).size(), 1u);
  }

  tool.kill(SIGINT);
  const ToolResult res = tool.wait(10000);
  EXPECT_EQ(res.signal, SIGINT);
  EXPECT_EQ(block_types(file_text(file)), (std::vector<std::uint32_t>{SHB, IDB, EPB}));
  SKIP_WITHOUT_TSHARK(tshark_after);
  EXPECT_EQ(zeb_trace_test::tshark_fields(tshark_after, file, {"frame.interface_name"}),
            (std::vector<std::vector<std::string>>{{"kav2"}}));
}

}  // namespace
