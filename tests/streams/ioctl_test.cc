// ioctl(I_STR): the request record, copying answers back, refusals,
// time limits, and messages that arrive while a request waits.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "streams/stream_table.h"
#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using namespace std::chrono_literals;
using streams::strbuf;
using streams::strioctl;
using Clock = std::chrono::steady_clock;

// Answers the next request on peer, after an optional pause, from a thread.
class Answerer {
 public:
  Answerer(FixtureConn& peer, const std::function<void(FixtureConn&, const Record&)>& answer,
           std::chrono::milliseconds pause = 0ms)
      : thread_([&peer, answer, pause] {
          auto rec = recv_record(peer);
          if (!rec) return;
          std::this_thread::sleep_for(pause);
          answer(peer, *rec);
        }) {}
  ~Answerer() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST_F(StreamTest, RequestRecordCarriesTheDescriptor) {
  std::vector<Record> seen;
  char data[5] = {'a', 'b', 'c', 'd', 'e'};
  for (int i = 0; i < 3; ++i) {
    Answerer a(*peer, [&seen](FixtureConn& c, const Record& r) {
      seen.push_back(r);
      c.send_iocack(r.h.w1, 0);
    });
    strioctl io{0x7a01 + i, 7 - i, 5 - i, data};
    EXPECT_EQ(streams::ioctl(fd, I_STR, &io), 0) << std::strerror(errno);
  }
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].h.type, streams::wire::IOCTL);
    EXPECT_EQ(seen[i].h.w2, 0x7a01 + i);
    EXPECT_EQ(seen[i].h.w3, 7 - i);
    EXPECT_EQ(seen[i].h.w4, 5 - i);
    EXPECT_EQ(text(seen[i].payload), std::string("abcde", 5 - i));
  }
  // A new id for every request.
  EXPECT_NE(seen[0].h.w1, seen[1].h.w1);
  EXPECT_NE(seen[1].h.w1, seen[2].h.w1);
  EXPECT_NE(seen[0].h.w1, seen[2].h.w1);
}

// ic_len on entry, what the driver answers, and what the caller sees.
struct AckCase {
  const char* name;
  bool ack;
  int len_in;
  int returned;  // bytes in the answer
  int w2;        // return value, or error number
  int result;
  int err;
  int len_out;
};

constexpr AckCase kAckCases[] = {
    {"answer fills the buffer", true, 12, 12, 0, 0, 0, 12},
    {"shorter answer", true, 12, 4, 0, 0, 0, 4},
    {"longer answer is cut to the buffer", true, 4, 12, 0, 0, 0, 12},
    {"nothing sent, nothing copied", true, 0, 8, 0, 0, 0, 8},
    {"answer without data", true, 12, 0, 0, 0, 0, 0},
    {"driver's return value", true, 4, 4, 42, 42, 0, 4},
    {"refusal", false, 12, 0, 61, -1, 61, 12},
    {"refusal with data", false, 12, 12, 22, -1, 22, 12},
    {"refusal with longer data", false, 4, 12, 22, -1, 22, 12},
    {"refusal without an error number", false, 4, 0, 0, -1, EPROTO, 4},
    // A success cannot return what reads as a failure without an error number.
    {"acknowledged with -1", true, 4, 4, -1, -1, EPROTO, 4},
    {"acknowledged with another negative value", true, 4, 0, -7, -1, EPROTO, 0},
};

TEST_F(StreamTest, AnswersAreCopiedBackWithinTheCallersLength) {
  for (const AckCase& c : kAckCases) {
    Bytes answer(static_cast<std::size_t>(c.returned));
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>('A' + i);
    Answerer a(*peer, [&c, &answer](FixtureConn& conn, const Record& r) {
      if (c.ack)
        conn.send_iocack(r.h.w1, c.w2, answer);
      else
        conn.send_iocnak(r.h.w1, c.w2, answer);
    });
    std::string buf(16, '.');
    strioctl io{0x7a01, -1, c.len_in, buf.data()};
    errno = 0;
    EXPECT_EQ(streams::ioctl(fd, I_STR, &io), c.result) << c.name;
    if (c.result < 0) {
      EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_EQ(io.ic_len, c.len_out) << c.name;
    // The answer's bytes up to the entry length; the rest of the buffer untouched.
    std::string expected(16, '.');
    for (int i = 0; i < std::min(c.len_in, c.returned); ++i) expected[static_cast<std::size_t>(i)] = static_cast<char>('A' + i);
    EXPECT_EQ(buf, expected) << c.name;
  }
}

TEST_F(StreamTest, AnswersForOtherRequestsAreDropped) {
  Answerer a(*peer, [](FixtureConn& c, const Record& r) {
    c.send_iocack(r.h.w1 + 1000, 5, bytes("wrong"));
    c.send_iocnak(r.h.w1 - 1, EINVAL);
    c.send_iocack(r.h.w1, 0, bytes("right"));
  });
  char buf[5];
  strioctl io{0x7a01, -1, 5, buf};
  ASSERT_EQ(streams::ioctl(fd, I_STR, &io), 0) << std::strerror(errno);
  EXPECT_EQ(std::string(buf, 5), "right");
}

TEST_F(StreamTest, MessagesArrivingMeanwhileAreKeptInOrder) {
  Answerer a(*peer, [](FixtureConn& c, const Record& r) {
    c.send_msg(0, std::nullopt, bytes("frame1"));
    c.send_msg(1, bytes("urgent"));
    c.send_msg(0, std::nullopt, bytes("frame2"));
    c.send_msg(0, bytes("proto"));
    c.send_iocack(r.h.w1, 0);
  });
  strioctl io{0x7a01, -1, 0, nullptr};
  ASSERT_EQ(streams::ioctl(fd, I_STR, &io), 0) << std::strerror(errno);
  // Nothing is left on the socket: what poll sees was kept by the layer.
  pollfd p{fd, POLLIN | POLLPRI, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_EQ(p.revents, POLLIN | POLLPRI);
  char b[16];
  strbuf ctl{16, 0, b};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(flags, RS_HIPRI);
  EXPECT_EQ(text(ctl), "urgent");
  char d[16];
  ASSERT_EQ(streams::read(fd, d, sizeof d), 6);
  EXPECT_EQ(std::string(d, 6), "frame1");
  ASSERT_EQ(streams::read(fd, d, sizeof d), 6);
  EXPECT_EQ(std::string(d, 6), "frame2");
  flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(text(ctl), "proto");
}

// The answer behind more frames than the layer takes in one receive, with a
// high-priority message among them: all are kept, each queue in order.
TEST_F(StreamTest, AnswerBehindManyFramesFindsThemAllKept) {
  constexpr int kFrames = 40;
  Answerer a(*peer, [](FixtureConn& c, const Record& r) {
    for (int i = 0; i < kFrames; ++i) {
      c.send_msg(0, std::nullopt, bytes("f" + std::to_string(i)));
      if (i == kFrames / 2) c.send_msg(1, bytes("urgent"));
    }
    c.send_iocack(r.h.w1, 7, bytes("answer"));
  });
  char ans[16];
  strioctl io{0x7a01, -1, sizeof ans, ans};
  ASSERT_EQ(streams::ioctl(fd, I_STR, &io), 7) << std::strerror(errno);
  EXPECT_EQ(std::string(ans, static_cast<std::size_t>(io.ic_len)), "answer");
  char b[16];
  errno = 0;
  EXPECT_EQ(streams::read(fd, b, sizeof b), -1);
  EXPECT_EQ(errno, EBADMSG);
  strbuf ctl{16, 0, b};
  int flags = 0;
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(text(ctl), "urgent");
  for (int i = 0; i < kFrames; ++i) {
    const ssize_t n = streams::read(fd, b, sizeof b);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(b, static_cast<std::size_t>(n)), "f" + std::to_string(i));
  }
}

// ic_timout, when the driver answers (never: -1 ms), and the outcome.
struct WaitCase {
  const char* name;
  int timout;
  int answer_after_ms;
  bool answered;
  int min_ms, max_ms;  // how long the call took
};

const WaitCase kWaitCases[] = {
    {"no limit waits", -1, 2500, true, 2400, 10000},
    {"default waits past a few seconds", 0, 2500, true, 2400, 10000},
    {"one second limit", 1, -1, false, 950, 4000},
    {"two second limit, answer in time", 2, 1000, true, 900, 4000},
    {"default limit is fifteen seconds", 0, -1, false, 14950, 19000},
};

class IoctlWait : public StreamTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(IoctlWait, WaitsAsLongAsTheLimitSays) {
  const WaitCase& c = GetParam();
  Answerer a(*peer, [&c](FixtureConn& conn, const Record& r) {
    if (c.answer_after_ms < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.answer_after_ms));
    conn.send_iocack(r.h.w1, 0, bytes("ok"));
  });
  char buf[2];
  strioctl io{0x7a01, c.timout, 2, buf};
  const auto t0 = Clock::now();
  errno = 0;
  const int r = streams::ioctl(fd, I_STR, &io);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  if (c.answered) {
    EXPECT_EQ(r, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(buf, 2), "ok");
  } else {
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, ETIME);
  }
  EXPECT_GE(ms, c.min_ms);
  EXPECT_LE(ms, c.max_ms);
}

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, IoctlWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return test_name(info.param.name); });

TEST_F(StreamTest, LateAnswerToATimedOutRequestIsDropped) {
  char buf[4];
  strioctl io{0x7a01, 1, 4, buf};
  ASSERT_EQ(streams::ioctl(fd, I_STR, &io), -1);
  ASSERT_EQ(errno, ETIME);
  auto first = recv_record(*peer);
  ASSERT_TRUE(first);
  Answerer a(*peer, [&first](FixtureConn& c, const Record& r) {
    c.send_iocack(first->h.w1, 0, bytes("old!"));
    c.send_iocack(r.h.w1, 0, bytes("new!"));
  });
  io = {0x7a01, -1, 4, buf};
  ASSERT_EQ(streams::ioctl(fd, I_STR, &io), 0) << std::strerror(errno);
  EXPECT_EQ(std::string(buf, 4), "new!");
}

TEST_F(StreamTest, IoctlOtherThanIStrIsRefused) {
  strioctl io{0x7a01, -1, 0, nullptr};
  errno = 0;
  EXPECT_EQ(streams::ioctl(fd, 0x5301, &io), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(streams::ioctl(fd, I_STR, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  io.ic_len = streams::MAX_PART + 1;
  std::vector<char> big(static_cast<std::size_t>(io.ic_len));
  io.ic_dp = big.data();
  EXPECT_EQ(streams::ioctl(fd, I_STR, &io), -1);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_FALSE(recv_record(*peer, 100)) << "a refused request went out";
}

TEST_F(StreamTest, IoctlWaitsEvenOnANonBlockingStream) {
  open_stream(O_RDWR | O_NONBLOCK);
  Answerer a(*peer, [](FixtureConn& c, const Record& r) { c.send_iocack(r.h.w1, 3); }, 300ms);
  strioctl io{0x7a01, -1, 0, nullptr};
  EXPECT_EQ(streams::ioctl(fd, I_STR, &io), 3) << std::strerror(errno);
}

// The request id runs through every value of its 32 bits: past the largest
// it goes on from the smallest, and each answer still finds its request.
TEST_F(StreamTest, RequestIdWrapsAndStillMatchesItsAnswer) {
  const auto s = streams::table_find(fd);
  ASSERT_TRUE(s);
  s->next_id = std::numeric_limits<std::int32_t>::max() - 1;
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 4; ++i) {
    Answerer a(*peer, [&ids](FixtureConn& c, const Record& r) {
      ids.push_back(r.h.w1);
      // The answer of the request after this one, in the counter's own
      // arithmetic: dropped.
      c.send_iocack(static_cast<std::int32_t>(static_cast<std::uint32_t>(r.h.w1) + 1), 9);
      c.send_iocack(r.h.w1, 5);
    });
    strioctl io{0x7a01, 10, 0, nullptr};
    errno = 0;
    EXPECT_EQ(streams::ioctl(fd, I_STR, &io), 5) << std::strerror(errno);
  }
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(ids, (std::vector<std::int32_t>{top - 1, top, bottom, bottom + 1}));
}

// A driver that sends message after message and never answers: the stream
// holds a bounded amount, then is hung up as broken, with a line that says so.
TEST_F(StreamTest, FloodWithoutAnAnswerHangsTheStreamUp) {
  constexpr std::size_t kPart = 65536;
  constexpr std::size_t kMessages = 1024;  // 64 MiB in all, far past the bound
  std::atomic<bool> done{false};
  std::atomic<std::size_t> sent{0};
  std::thread flood([this, &done, &sent] {
    if (!recv_record(*peer)) return;
    const Bytes pkt = streams::wire::encode(
        {streams::wire::MSG, 0, -1, static_cast<std::int32_t>(kPart), 0}, Bytes(kPart, 'f'));
    while (!done && sent < kMessages) {
      if (::send(peer->fd(), pkt.data(), pkt.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
        ++sent;
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      pollfd p{peer->fd(), POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  });
  ::testing::internal::CaptureStderr();
  strioctl io{0x7a01, 30, 0, nullptr};
  errno = 0;
  const int r = streams::ioctl(fd, I_STR, &io);
  const int e = errno;
  const std::string said = ::testing::internal::GetCapturedStderr();
  done = true;
  flood.join();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(e, ENXIO) << std::strerror(e);
  EXPECT_LT(sent.load(), kMessages) << "the layer kept reading a driver that never answered";
  EXPECT_NE(said.find("without answering a control request"), std::string::npos) << said;
  EXPECT_NE(said.find("hung up"), std::string::npos) << said;
  // What it held is still there to read; after it, the hang-up.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(streams::poll(&p, 1, 0), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
}

}  // namespace
}  // namespace streamtest
