// getmsg: priority order, parts absent and empty, and partial delivery.
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;

// What one getmsg returned, as text for exact comparison.
struct Got {
  // Holds -1 on failure, otherwise 0 or the MORECTL and MOREDATA bits for the parts that have
  // something left.
  int result;
  int flags;
  int ctl_len;
  int data_len;
  std::string ctl;
  std::string data;
  // Compares all six members, so a single EXPECT_EQ checks the result, the flags, both lengths and
  // both texts.
  bool operator==(const Got&) const = default;
};

// GoogleTest prints a mismatch through this operator; without it a failure would show the object's
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{result " << g.result << ", flags " << g.flags << ", ctl " << g.ctl_len << " '"
            << g.ctl << "', data " << g.data_len << " '" << g.data << "'}";
}

// One getmsg; a maxlen of -2 passes no descriptor for that part.
Got get(int fd, int ctl_max = 64, int data_max = 64) {
  // Both limits must stay at 64 or below, the size of these buffers.
  char cb[64] = {}, db[64] = {};
  // 99 is larger than either buffer, so a len that getmsg did not touch cannot be mistaken for a
  // real length.
  strbuf ctl{ctl_max, 99, cb}, data{data_max, 99, db};
  int flags = 0;
  Got g{};
  // Flags of 0 ask for whatever message is next; on return they tell whether it was a
  // high-priority one.
  g.result = streams::getmsg(fd, ctl_max == -2 ? nullptr : &ctl, data_max == -2 ? nullptr : &data, &flags);
  g.flags = flags;
  // A part without a descriptor reports 99 as well, so in the tables it looks the same as a part
  // whose len was left alone.
  g.ctl_len = ctl_max == -2 ? 99 : ctl.len;
  g.data_len = data_max == -2 ? 99 : data.len;
  // A part left alone keeps the len it had (99): nothing to look at then.
  if (ctl_max != -2 && ctl.len <= 64) g.ctl = text(ctl);
  if (data_max != -2 && data.len <= 64) g.data = text(data);
  return g;
}

// The two high-priority messages pass all the ordinary ones but keep their own order, h1 before
// h2; the ordinary ones then follow as they arrived.
TEST_F(StreamTest, HighPriorityFirstThenArrivalOrder) {
  peer->send_msg(0, bytes("o1"));
  peer->send_msg(1, bytes("h1"));
  peer->send_msg(0, std::nullopt, bytes("o2"));
  peer->send_msg(1, bytes("h2"), bytes("hd"));
  peer->send_msg(0, bytes("o3"), bytes("od"));
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 2, -1, "h1", ""}));
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 2, 2, "h2", "hd"}));
  EXPECT_EQ(get(fd), (Got{0, 0, 2, -1, "o1", ""}));
  EXPECT_EQ(get(fd), (Got{0, 0, -1, 2, "", "o2"}));
  EXPECT_EQ(get(fd), (Got{0, 0, 2, 2, "o3", "od"}));
}

TEST_F(StreamTest, HighPriorityArrivingLaterOvertakes) {
  peer->send_msg(0, bytes("o1"));
  peer->send_msg(0, bytes("o2"));
  EXPECT_EQ(get(fd), (Got{0, 0, 2, -1, "o1", ""}));
  peer->send_msg(1, bytes("h1"));
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 2, -1, "h1", ""}));
  EXPECT_EQ(get(fd), (Got{0, 0, 2, -1, "o2", ""}));
}

// A message as the driver sends it; nullptr leaves a part out.
struct AbsentCase {
  const char* ctl;
  const char* data;
  int ctl_len, data_len;
};

constexpr AbsentCase kAbsentCases[] = {
    {nullptr, nullptr, -1, -1}, {"", nullptr, 0, -1}, {nullptr, "", -1, 0},
    {"", "", 0, 0},             {"ab", nullptr, 2, -1}, {nullptr, "ab", -1, 2},
    {"", "ab", 0, 2},           {"ab", "", 2, 0},
};

TEST_F(StreamTest, AbsentPartsAreMinusOneEmptyPartsZero) {
  for (const AbsentCase& c : kAbsentCases) {
    // The pointer is tested, not the text: "" becomes a part that is present with no bytes, while
    // nullptr becomes no part at all.
    peer->send_msg(0, c.ctl ? std::optional(bytes(c.ctl)) : std::nullopt,
                   c.data ? std::optional(bytes(c.data)) : std::nullopt);
    // An absent and an empty part both read as "", so the lengths alone tell them apart: -1
    // against 0.
    EXPECT_EQ(get(fd), (Got{0, 0, c.ctl_len, c.data_len, c.ctl ? c.ctl : "", c.data ? c.data : ""}))
        << "ctl " << (c.ctl ? c.ctl : "absent") << ", data " << (c.data ? c.data : "absent");
  }
}

// A message, the first getmsg's limits, and what the first and the next
// getmsg (with room for everything) return.
struct PartialCase {
  const char* name;
  int priority;
  const char* ctl;
  const char* data;
  int ctl_max, data_max;  // -2: no descriptor
  Got first;
  Got rest;
};

// In "both too long", limits of 2 and 5 yield "ab" and "01234" with both MORE bits, and the next
// call yields "cdef" and "56789", still marked RS_HIPRI. A maxlen of 0 sets len to 0, while -1
// leaves it at 99. An empty data part that finds no descriptor still counts as left over and
// arrives next with length 0; an absent one leaves nothing.
const PartialCase kPartialCases[] = {
    {"control too long", 0, "abcdef", nullptr, 4, 64,
     {MORECTL, 0, 4, -1, "abcd", ""}, {0, 0, 2, -1, "ef", ""}},
    {"data too long", 0, "ab", "0123456789", 64, 3,
     {MOREDATA, 0, 2, 3, "ab", "012"}, {0, 0, -1, 7, "", "3456789"}},
    {"both too long", 1, "abcdef", "0123456789", 2, 5,
     {MORECTL | MOREDATA, RS_HIPRI, 2, 5, "ab", "01234"}, {0, RS_HIPRI, 4, 5, "cdef", "56789"}},
    {"no data descriptor", 0, "ab", "xyz", 64, -2,
     {MOREDATA, 0, 2, 99, "ab", ""}, {0, 0, -1, 3, "", "xyz"}},
    {"no control descriptor", 0, "ab", "xyz", -2, 64,
     {MORECTL, 0, 99, 3, "", "xyz"}, {0, 0, 2, -1, "ab", ""}},
    {"data maxlen -1", 0, "ab", "xyz", 64, -1,
     {MOREDATA, 0, 2, 99, "ab", ""}, {0, 0, -1, 3, "", "xyz"}},
    {"control maxlen 0", 1, "ab", nullptr, 0, 64,
     {MORECTL, RS_HIPRI, 0, -1, "", ""}, {0, RS_HIPRI, 2, -1, "ab", ""}},
    {"empty data, no data descriptor", 0, "ab", "", 64, -2,
     {MOREDATA, 0, 2, 99, "ab", ""}, {0, 0, -1, 0, "", ""}},
    {"empty data fits maxlen 0", 0, "ab", "", 64, 0,
     {0, 0, 2, 0, "ab", ""}, {-1, 0, 0, 0, "", ""}},
    {"absent data needs no descriptor", 0, "ab", nullptr, 64, -2,
     {0, 0, 2, 99, "ab", ""}, {-1, 0, 0, 0, "", ""}},
};

TEST_F(StreamTest, PartialDeliveryLeavesTheRestForTheNextGetmsg) {
  open_stream(O_RDWR | O_NONBLOCK);  // so "nothing left" shows as EAGAIN
  for (const PartialCase& c : kPartialCases) {
    peer->send_msg(c.priority, c.ctl ? std::optional(bytes(c.ctl)) : std::nullopt,
                   c.data ? std::optional(bytes(c.data)) : std::nullopt);
    // The stream does not block, so a getmsg issued before the message arrived would fail; poll
    // waits for it, with POLLPRI covering the high-priority cases.
    pollfd p{fd, POLLIN | POLLPRI, 0};
    ASSERT_EQ(streams::poll(&p, 1, 5000), 1);
    EXPECT_EQ(get(fd, c.ctl_max, c.data_max), c.first) << c.name;
    Got rest = get(fd);
    // A failed call leaves other values in the lengths, so they are reduced to the one form the
    // table uses for "nothing left".
    if (rest.result < 0) rest = {-1, 0, 0, 0, "", ""};  // nothing was left
    // This second call also empties the stream, which the next case relies on.
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

// A message once begun is finished before any other when flags are 0: "abc", then "de" and "f"
// come out although "hi" is already waiting before "de" is read.
TEST_F(StreamTest, RestComesBeforeALaterHighPriorityMessage) {
  peer->send_msg(0, bytes("abcdef"));
  EXPECT_EQ(get(fd, 3), (Got{MORECTL, 0, 3, -1, "abc", ""}));
  peer->send_msg(1, bytes("hi"));
  EXPECT_EQ(get(fd, 2), (Got{MORECTL, 0, 2, -1, "de", ""}));
  EXPECT_EQ(get(fd), (Got{0, 0, 1, -1, "f", ""}));
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 2, -1, "hi", ""}));
}

TEST_F(StreamTest, GetmsgWaitsForAMessage) {
  // The delay gives getmsg time to start waiting on an empty stream. The thread has to be joined
  // before it goes out of scope, or its destructor ends the program.
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer->send_msg(1, bytes("late"));
  });
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 4, -1, "late", ""}));
  later.join();
}

TEST_F(StreamTest, GetmsgRefusesUnknownFlags) {
  char b[8];
  strbuf ctl{8, 0, b};
  // Neither 0 nor RS_HIPRI, the two values the other tests pass in.
  int flags = 5;
  errno = 0;
  EXPECT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(streams::getmsg(fd, &ctl, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(StreamTest, GetmsgWithHighPriorityFlagTakesOnlyHighPriority) {
  peer->send_msg(0, bytes("o1"));
  peer->send_msg(1, bytes("h1"));
  char b[8];
  strbuf ctl{8, 0, b};
  int flags = RS_HIPRI;
  // The ordinary message came first but is passed over and stays queued. A null data descriptor
  // still gives 0 here because "h1" has no data part to leave behind.
  EXPECT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), 0);
  EXPECT_EQ(flags, RS_HIPRI);
  EXPECT_EQ(text(ctl), "h1");
  EXPECT_EQ(get(fd), (Got{0, 0, 2, -1, "o1", ""}));
}

TEST_F(StreamTest, HighPriorityAskedPastTheRestOfAnOrdinaryMessage) {
  peer->send_msg(0, bytes("abcdef"));
  EXPECT_EQ(get(fd, 2), (Got{MORECTL, 0, 2, -1, "ab", ""}));
  peer->send_msg(1, bytes("urgent"));
  char b[3];
  strbuf ctl{3, 0, b};
  int flags = RS_HIPRI;
  // With flags of 0 this call would have returned the rest "cdef"; RS_HIPRI reaches past it. Three
  // bytes of room take "urg" from "urgent", so MORECTL is set and a second rest exists beside the
  // first.
  ASSERT_EQ(streams::getmsg(fd, &ctl, nullptr, &flags), MORECTL);
  EXPECT_EQ(text(ctl), "urg");
  EXPECT_EQ(flags, RS_HIPRI);
  // Both rests are kept: the ordinary one is still next, then the other.
  EXPECT_EQ(get(fd), (Got{0, 0, 4, -1, "cdef", ""}));
  // The rest keeps the priority of its message, so RS_HIPRI is reported again with the last three
  // bytes.
  EXPECT_EQ(get(fd), (Got{0, RS_HIPRI, 3, -1, "ent", ""}));
}

}  // namespace
}  // namespace streamtest
