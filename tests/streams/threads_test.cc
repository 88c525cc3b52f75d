// Several threads in the layer at once. A thread that needs input while
// another receives on the stream waits for that one and is woken by what
// it files; a wait with a time limit ends for want of time only once the
// time is up; poll sees what another thread's receive filed. Streams used,
// opened and closed from many threads at once keep every frame, once and
// in each writer's order.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "streams/stream_table.h"
#include "tests/streams/raw_peer.h"
#include "tests/streams/thread_probe.h"
#include "tests/support/driver_fixture.h"

namespace streamtest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using streams::strbuf;
using streams::strioctl;

// What one getmsg of the data part gave: its text ("!" first for a
// high-priority message), or "error N".
std::string getmsg_text(int fd) {
  char cb[64], db[64];
  strbuf ctl{sizeof cb, 0, cb}, data{sizeof db, 0, db};
  int flags = 0;
  const int r = streams::getmsg(fd, &ctl, &data, &flags);
  if (r < 0) return error_text(errno);
  if (r != 0) return "more " + std::to_string(r);
  return (flags == RS_HIPRI ? "!" + text(ctl) : "") + text(data);
}

// How many failures the running test has had so far.
int failures() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

// Two threads block reading one stream: one receives on the socket, the
// other waits for it. Each frame the driver sends reaches exactly one of
// them; after the first, the other takes over the socket.
struct TwoReadersCase {
  const char* name;
  bool together;       // both frames sent at once, else the second after the first is read
  bool second_getmsg;  // the second thread calls getmsg, else read
};

constexpr TwoReadersCase kTwoReaders[] = {
    {"frames apart, two reads", false, false},
    {"frames apart, a read and a getmsg", false, true},
    {"frames together, two reads", true, false},
    {"frames together, a read and a getmsg", true, true},
};

TEST_F(StreamTest, TwoBlockedReadersTakeOneFrameEach) {
  for (const TwoReadersCase& c : kTwoReaders) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      open_stream(O_RDWR);
      const int f = fd;
      auto first = std::async(std::launch::async, [f] { return read_text(f); });
      auto second = std::async(std::launch::async, [f, &c] { return c.second_getmsg ? getmsg_text(f) : read_text(f); });
      EXPECT_TRUE(eventually([f] { return held_by(f, 2, true); })) << "the readers never both waited";
      peer->send_msg(0, std::nullopt, bytes("one"));
      if (!c.together) {
        EXPECT_TRUE(eventually([&] { return ready(first) || ready(second); })) << "nobody took the first frame";
        EXPECT_FALSE(ready(first) && ready(second)) << "a reader ended without a frame";
        // The one left waiting was told, and now receives itself.
        EXPECT_TRUE(eventually([f] { return held_by(f, 1, true); })) << "the waiting reader was never woken";
      }
      peer->send_msg(0, std::nullopt, bytes("two"));
      std::vector<std::string> got{outcome(first, fd), outcome(second, fd)};
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
    }
  }
}

// A request with a time limit on a stream where another thread blocks in a
// read: it waits for that thread's receive, is woken by what it files, and
// fails with ETIME only when its time is up, not when a frame (which the
// read takes) wakes it.
enum class Meanwhile { kNothing, kFrame, kAnswer };

struct TimedCase {
  const char* name;
  Meanwhile comes;
};

constexpr TimedCase kTimed[] = {
    {"nothing comes", Meanwhile::kNothing},
    {"a frame comes for the read", Meanwhile::kFrame},
    {"the answer comes", Meanwhile::kAnswer},
};

TEST_F(StreamTest, ATimedRequestWaitingOnAnotherThreadsReceiveEndsByItsAnswerOrItsTime) {
  for (const TimedCase& c : kTimed) {
    SCOPED_TRACE(c.name);
    open_stream(O_RDWR);
    const int f = fd;
    auto reader = std::async(std::launch::async, [f] { return read_text(f); });
    EXPECT_TRUE(eventually([f] { return held_by(f, 1, true); })) << "the read never received";
    const auto t0 = Clock::now();
    auto req = std::async(std::launch::async, [f] { return request_text(f, 1); });
    const auto sent = recv_record(*peer);
    EXPECT_TRUE(sent && sent->h.type == streams::wire::IOCTL) << "no request reached the driver";
    // The request now waits on the read's receive (the read holds the socket).
    EXPECT_TRUE(eventually([f] { return held_by(f, 2, true); }));
    std::this_thread::sleep_for(200ms);
    if (c.comes == Meanwhile::kFrame) peer->send_msg(0, std::nullopt, bytes("frame"));
    if (c.comes == Meanwhile::kAnswer && sent) peer->send_iocack(sent->h.w1, 7);
    const std::string answered = outcome(req, fd);
    const auto took = Clock::now() - t0;
    if (c.comes == Meanwhile::kAnswer) {
      EXPECT_EQ(answered, "7");
    } else {
      EXPECT_EQ(answered, error_text(ETIME));
      EXPECT_GE(took, 1s) << "the request gave up before its time";
    }
    if (c.comes != Meanwhile::kFrame) peer->send_msg(0, std::nullopt, bytes("frame"));
    EXPECT_EQ(outcome(reader, fd), "frame");
  }
}

// poll on a stream whose socket another thread is receiving on: a message
// that thread files and leaves waiting (a request files a frame for later;
// a read leaves a high-priority message for getmsg) is reported once filed.
// The receive takes the record off the socket before the system's poll
// looks again, so a poll that waited on the socket alone would sleep on
// (for ever, with no time limit).
enum class Receiver { kRequest, kRead };

struct FiledCase {
  const char* name;
  Receiver receiver;
  bool high;  // the message is high priority
  short asked;
  short reported;
};

constexpr FiledCase kFiled[] = {
    {"a request receives a frame, poll asks for input", Receiver::kRequest, false, POLLIN, POLLIN},
    {"a request receives a high-priority message", Receiver::kRequest, true, POLLIN | POLLPRI, POLLPRI},
    {"a read meets a high-priority message", Receiver::kRead, true, POLLPRI, POLLPRI},
};

TEST_F(StreamTest, PollReportsWhatAnotherThreadsReceiveFiled) {
  for (const FiledCase& c : kFiled) {
    // A round that fails costs the bound: the next rounds would only repeat it.
    const int failed_before = failures();
    for (int round = 0; round < 3 && failures() == failed_before; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      open_stream(O_RDWR);
      const int f = fd;
      auto receiver = std::async(std::launch::async, [f, &c] {
        return c.receiver == Receiver::kRequest ? request_text(f, -1) : read_text(f);
      });
      std::optional<Record> req;
      if (c.receiver == Receiver::kRequest) req = recv_record(*peer);
      EXPECT_TRUE(eventually([f] { return held_by(f, 1, true); })) << "the receiver never waited";
      auto polled = std::async(std::launch::async, [f, &c] {
        pollfd p{f, c.asked, 0};
        const int r = streams::poll(&p, 1, -1);
        return std::pair<int, short>(r, p.revents);
      });
      EXPECT_TRUE(eventually([f] { return held_by(f, 2, true); })) << "poll never began";
      std::this_thread::sleep_for(20ms);  // into its system poll; the answer is the same either way
      if (c.high)
        peer->send_msg(1, bytes("urgent"));
      else
        peer->send_msg(0, std::nullopt, bytes("frame"));
      const auto [r, revents] = outcome(polled, fd);
      EXPECT_EQ(r, 1);
      EXPECT_EQ(revents, c.reported);
      if (c.receiver == Receiver::kRequest) {
        if (req) peer->send_iocack(req->h.w1, 3);
        EXPECT_EQ(outcome(receiver, fd), "3");
      } else {
        EXPECT_EQ(outcome(receiver, fd), error_text(EBADMSG));
      }
      // The message is still there for whoever takes it.
      EXPECT_EQ(getmsg_text(f), c.high ? "!urgent" : "frame");
    }
  }
}

// A blocking write waiting for room on a full socket, while another thread
// blocks in a read: the driver's HANGUP, which the read receives, ends the
// write's wait too (ENXIO). A wait for room on the socket alone would go
// on for ever, as poll's above would.
TEST_F(StreamTest, AHangupAnotherThreadReceivesEndsAWriteWaitingForRoom) {
  const int f = fd;
  auto reader = std::async(std::launch::async, [f] { return read_text(f); });
  EXPECT_TRUE(eventually([f] { return held_by(f, 1, true); })) << "the read never received";
  const std::size_t filled = fill_socket(f);
  EXPECT_GT(filled, 0U);
  auto writer = std::async(std::launch::async, [f] {
    return streams::write(f, "late", 4) == 4 ? std::string("written") : error_text(errno);
  });
  EXPECT_TRUE(eventually([f] { return held_by(f, 2, true); })) << "the write never began";
  std::this_thread::sleep_for(20ms);  // into its wait for room; the answer is the same either way
  peer->send_hangup();
  EXPECT_EQ(outcome(reader, fd), "");  // a hang-up reads as 0 bytes
  EXPECT_EQ(outcome(writer, fd), error_text(ENXIO));
}

// Many threads on a few streams, and streams opened and closed meanwhile
// (the table growing while others look streams up). The driver sends every
// message back as it came and answers every request with its command.
void echo(FixtureConn& conn, const Record& r) {
  if (r.h.type == streams::wire::IOCTL) {
    conn.send_iocack(r.h.w1, r.h.w2);
    return;
  }
  if (r.h.type != streams::wire::MSG) return;
  std::optional<Bytes> ctl, data;
  const auto ctl_len = static_cast<std::size_t>(std::max(r.h.w2, 0));
  if (r.h.w2 >= 0) ctl = Bytes(r.payload.begin(), r.payload.begin() + static_cast<std::ptrdiff_t>(ctl_len));
  if (r.h.w3 >= 0) data = Bytes(r.payload.begin() + static_cast<std::ptrdiff_t>(ctl_len), r.payload.end());
  conn.send_msg(r.h.w1, ctl, data);
}

constexpr int kShared = 3;        // streams shared by many threads
constexpr int kWriters = 2;       // per shared stream: one writes, one uses putmsg
constexpr int kReaders = 2;       // per shared stream: one reads, one uses getmsg
constexpr int kFrames = 1000;     // per writer
constexpr int kRequests = 100;    // on the first shared stream, beside its readers
constexpr int kChurners = 2;      // threads opening and closing streams of their own
constexpr int kChurnStreams = 24; // streams each of them holds open at once
constexpr int kChurnRounds = 8;

// A frame's text: its stream, its writer and its place in that writer's run.
std::string frame_text(int stream, int writer, int seq) {
  return "s" + std::to_string(stream) + "w" + std::to_string(writer) + "#" + std::to_string(seq);
}

// The writer and place of a frame of this stream; false for any other text.
bool parse_frame(const std::string& t, int stream, int& writer, int& seq) {
  int s = -1;
  return std::sscanf(t.c_str(), "s%dw%d#%d", &s, &writer, &seq) == 3 && s == stream &&
         t == frame_text(stream, writer, seq);
}

// Writes every frame of one writer: with write, or with putmsg (data alone).
std::string write_frames(int fd, int stream, int writer) {
  for (int i = 0; i < kFrames; ++i) {
    const std::string t = frame_text(stream, writer, i);
    if (writer == 0) {
      if (streams::write(fd, t.data(), t.size()) != static_cast<ssize_t>(t.size()))
        return "write " + t + ": error " + std::to_string(errno);
    } else {
      strbuf data{0, static_cast<int>(t.size()), const_cast<char*>(t.data())};
      if (streams::putmsg(fd, nullptr, &data, 0) != 0) return "putmsg " + t + ": error " + std::to_string(errno);
    }
  }
  return "";
}

// Reads frames (with read, or with getmsg for reader 1) until "end".
std::vector<std::string> read_frames(int fd, int reader) {
  std::vector<std::string> got;
  for (;;) {
    std::string t = reader == 0 ? read_text(fd) : getmsg_text(fd);
    if (t == "end") return got;
    const bool failed = t.rfind("error", 0) == 0 || t.empty();
    got.push_back(std::move(t));
    if (failed) return got;  // a hang-up or an error: nothing more will come
  }
}

// The frame a churning thread sends on its i-th stream.
std::string churn_text(int who, int i) { return "c" + std::to_string(who) + "." + std::to_string(i); }

// Opens, echoes a frame through and closes kChurnStreams streams at a time;
// every descriptor it had goes into used.
std::string churn(const std::string& node, int who, std::vector<int>& used) {
  for (int round = 0; round < kChurnRounds; ++round) {
    std::vector<int> fds;
    for (int i = 0; i < kChurnStreams; ++i) {
      const int f = streams::open(node.c_str(), O_RDWR);
      if (f < 0) return "open: error " + std::to_string(errno);
      fds.push_back(f);
      used.push_back(f);
      const std::string t = churn_text(who, i);
      if (streams::write(f, t.data(), t.size()) != static_cast<ssize_t>(t.size())) return "churn write failed";
    }
    for (int i = 0; i < kChurnStreams; ++i) {
      const std::string want = churn_text(who, i);
      const std::string got = read_text(fds[static_cast<std::size_t>(i)]);
      if (got != want) return std::string("churned stream ").append(want).append(" gave ").append(got);
    }
    for (const int f : fds)
      if (streams::close(f) != 0) return "close: error " + std::to_string(errno);
  }
  return "";
}

// Polls the shared streams, together and one at a time, until told to stop;
// what it saw that a live stream never reports.
std::string poll_shared(const int (&fds)[kShared], const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd set[kShared];
    for (int i = 0; i < kShared; ++i) set[i] = {fds[i], POLLIN | POLLPRI | POLLOUT, 0};
    const int r = streams::poll(set, kShared, 5);
    if (r < 0) return "poll: error " + std::to_string(errno);
    for (const pollfd& p : set)
      if (p.revents & ~(POLLIN | POLLOUT)) return "poll reported " + std::to_string(p.revents);
    for (const int f : fds) {
      pollfd one{f, POLLIN, 0};
      if (streams::poll(&one, 1, 0) < 0 || (one.revents & ~POLLIN) != 0) return "one-stream poll failed";
    }
  }
  return "";
}

TEST(Contention, EveryFrameOnceAndInOrderWhileStreamsComeAndGo) {
  testsupport::TempDir dir;
  testsupport::DriverFixture driver(dir.path());
  driver.set_handler(echo);
  const std::string node = dir / "kav";
  int fds[kShared];
  for (int& f : fds) {
    f = streams::open(node.c_str(), O_RDWR);
    ASSERT_GE(f, 0) << std::strerror(errno);
  }

  std::vector<std::future<std::vector<std::string>>> readers;  // kReaders per stream, in stream order
  for (int s = 0; s < kShared; ++s)
    for (int r = 0; r < kReaders; ++r)
      readers.push_back(std::async(std::launch::async, [f = fds[s], r] { return read_frames(f, r); }));
  std::vector<std::future<std::string>> workers;
  for (int s = 0; s < kShared; ++s)
    for (int w = 0; w < kWriters; ++w)
      workers.push_back(std::async(std::launch::async, [f = fds[s], s, w] { return write_frames(f, s, w); }));
  std::vector<int> churned[kChurners];
  for (int c = 0; c < kChurners; ++c)
    workers.push_back(std::async(std::launch::async, [&node, c, &churned] { return churn(node, c, churned[c]); }));
  workers.push_back(std::async(std::launch::async, [f = fds[0]] {
    for (int i = 1; i <= kRequests; ++i) {
      strioctl io{i, -1, 0, nullptr};
      const int r = streams::ioctl(f, I_STR, &io);
      if (r != i) return "request " + std::to_string(i) + " gave " + std::to_string(r) + ", errno " + std::to_string(errno);
    }
    return std::string();
  }));
  std::atomic<bool> stop{false};
  auto poller = std::async(std::launch::async, [fds, &stop] { return poll_shared(fds, stop); });
  // A call still waiting past the bound is ended by closing the shared streams.
  const auto unstick = [&fds] {
    for (int& f : fds) {
      if (f >= 0) streams::close(f);
      f = -1;
    }
  };

  for (auto& w : workers) EXPECT_EQ(outcome(w, unstick), "");
  // Every stream the churners closed is gone from the table (the shared
  // ones, never closed, had lower numbers).
  for (const auto& used : churned)
    for (const int f : used) EXPECT_FALSE(streams::is_stream(f)) << "closed stream " << f << " is still in the table";
  // Every frame has gone out: one "end" per reader follows them back.
  for (const int f : fds)
    for (int r = 0; r < kReaders; ++r) EXPECT_EQ(streams::write(f, "end", 3), 3);
  std::vector<std::vector<std::string>> got;
  got.reserve(readers.size());
  for (auto& r : readers) got.push_back(outcome(r, unstick));
  stop = true;
  EXPECT_EQ(outcome(poller, unstick), "");

  for (int s = 0; s < kShared; ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    std::map<std::string, int> times;
    for (int r = 0; r < kReaders; ++r) {
      // Each reader meets each writer's frames in the order written.
      std::map<int, int> last;
      for (const std::string& t : got[static_cast<std::size_t>(s) * kReaders + static_cast<std::size_t>(r)]) {
        int writer = 0, seq = 0;
        EXPECT_TRUE(parse_frame(t, s, writer, seq)) << "reader " << r << " got '" << t << "'";
        if (last.contains(writer)) {
          EXPECT_GT(seq, last[writer]) << t << " after a later frame";
        }
        last[writer] = seq;
        ++times[t];
      }
    }
    int once = 0;
    for (int w = 0; w < kWriters; ++w)
      for (int i = 0; i < kFrames; ++i) once += times[frame_text(s, w, i)] == 1 ? 1 : 0;
    EXPECT_EQ(once, kWriters * kFrames) << "frames lost or delivered twice";
    EXPECT_EQ(times.size(), static_cast<std::size_t>(kWriters * kFrames)) << "frames nobody wrote";
  }
  // The driver got each writer's frames in order, each once.
  std::map<std::pair<int, int>, int> next;
  for (const auto& logged : driver.log()) {
    const std::string t = text(logged.rec.payload);
    for (int s = 0; s < kShared; ++s) {
      int writer = 0, seq = 0;
      if (!parse_frame(t, s, writer, seq)) continue;
      EXPECT_EQ(seq, (next[{s, writer}])) << t;
      next[{s, writer}] = seq + 1;
    }
  }
  for (int s = 0; s < kShared; ++s)
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ((next[{s, w}]), kFrames) << "stream " << s << " writer " << w;
  for (const int f : fds) {
    if (f >= 0) {
      EXPECT_EQ(streams::close(f), 0);
    }
  }
}

}  // namespace
}  // namespace streamtest
