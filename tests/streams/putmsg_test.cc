// putmsg: which record goes out for which parts, and what is refused.
#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/streams/raw_peer.h"

namespace streamtest {
namespace {

using streams::strbuf;

// How a test describes one part to putmsg.
enum class Desc { None, LenMinus1, Empty, Bytes };

// w1 is 1 for a high-priority message and 0 otherwise; w2 and w3 are the control and data lengths,
// -1 for an absent part and 0 for a present but empty one. Rows with sent false are not compared
// with the w fields or payload.
struct SendCase {
  const char* name;
  Desc ctl;
  Desc data;
  int flags;
  bool sent;
  std::int32_t w1, w2, w3;  // the MSG record expected
  const char* payload;
};

// A len of -1 counts as no part, just like a null descriptor, while 0 is a real empty part: both
// empty sends a record with lengths 0 and 0, both -1 sends none.
constexpr SendCase kSendCases[] = {
    {"control only", Desc::Bytes, Desc::None, 0, true, 0, 4, -1, "CTL!"},
    {"control, data len -1", Desc::Bytes, Desc::LenMinus1, 0, true, 0, 4, -1, "CTL!"},
    {"data only", Desc::None, Desc::Bytes, 0, true, 0, -1, 5, "data!"},
    {"control len -1, data", Desc::LenMinus1, Desc::Bytes, 0, true, 0, -1, 5, "data!"},
    {"both parts", Desc::Bytes, Desc::Bytes, 0, true, 0, 4, 5, "CTL!data!"},
    {"empty control", Desc::Empty, Desc::None, 0, true, 0, 0, -1, ""},
    {"empty data", Desc::None, Desc::Empty, 0, true, 0, -1, 0, ""},
    {"both empty", Desc::Empty, Desc::Empty, 0, true, 0, 0, 0, ""},
    {"high priority control", Desc::Bytes, Desc::None, RS_HIPRI, true, 1, 4, -1, "CTL!"},
    {"high priority empty control", Desc::Empty, Desc::Bytes, RS_HIPRI, true, 1, 0, 5, "data!"},
    {"nothing at all", Desc::None, Desc::None, 0, false, 0, 0, 0, ""},
    {"both len -1", Desc::LenMinus1, Desc::LenMinus1, 0, false, 0, 0, 0, ""},
};

// describe returns pointers into this object, so it has to outlive the putmsg call. The arrays
// have no terminating zero; the test passes their sizes, 4 and 5.
struct Parts {
  char ctl_bytes[4] = {'C', 'T', 'L', '!'};
  char data_bytes[5] = {'d', 'a', 't', 'a', '!'};
  strbuf ctl{}, data{};

  // LenMinus1 and Empty still point at real bytes, so len alone says that nothing is to be copied.
  // None leaves sb untouched.
  const strbuf* describe(Desc d, strbuf& sb, char* b, int n) {
    switch (d) {
      case Desc::None: return nullptr;
      case Desc::LenMinus1: sb = {0, -1, b}; break;
      case Desc::Empty: sb = {0, 0, b}; break;
      case Desc::Bytes: sb = {0, n, b}; break;
    }
    return &sb;
  }
};

class PutmsgSend : public StreamTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(PutmsgSend, SendsOneRecordOrNothing) {
  const SendCase& c = GetParam();
  Parts p;
  const strbuf* ctl = p.describe(c.ctl, p.ctl, p.ctl_bytes, 4);
  const strbuf* data = p.describe(c.data, p.data, p.data_bytes, 5);
  // Rows that send nothing must succeed too, so the return value cannot tell the two kinds apart.
  ASSERT_EQ(streams::putmsg(fd, ctl, data, c.flags), 0) << std::strerror(errno);
  // A marker behind it shows whether anything went before.
  char m = 'M';
  ASSERT_EQ(streams::write(fd, &m, 1), 1);
  auto rec = recv_record(*peer);
  ASSERT_TRUE(rec);
  // In a sending row the message comes first and the marker is fetched after it; otherwise rec
  // must already be the marker.
  if (c.sent) {
    EXPECT_EQ(rec->h.type, streams::wire::MSG);
    EXPECT_EQ(rec->h.w1, c.w1);
    EXPECT_EQ(rec->h.w2, c.w2);
    EXPECT_EQ(rec->h.w3, c.w3);
    EXPECT_EQ(rec->h.w4, 0);
    EXPECT_EQ(text(rec->payload), c.payload);
    rec = recv_record(*peer);
    ASSERT_TRUE(rec);
  }
  EXPECT_EQ(rec->h.w3, 1);
  EXPECT_EQ(text(rec->payload), "M");
}

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

// Names must stay unique after test_name, which turns "control, data len -1" into
// control__data_len__1.
INSTANTIATE_TEST_SUITE_P(Cases, PutmsgSend, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return test_name(info.param.name); });

struct RefuseCase {
  const char* name;
  int ctl_len;  // -2: no descriptor
  int data_len;
  int flags;
  int error;
};

// In the row with a valid 4-byte control part, the oversized data must stop the whole message, not
// let the control part go alone.
constexpr RefuseCase kRefuseCases[] = {
    {"high priority without control part", -2, 5, RS_HIPRI, EINVAL},
    {"high priority with control len -1", -1, 5, RS_HIPRI, EINVAL},
    {"unknown flags", 4, -2, 2, EINVAL},
    {"control above the limit", streams::MAX_PART + 1, -2, 0, ERANGE},
    {"data above the limit", -2, streams::MAX_PART + 1, 0, ERANGE},
    {"data above the limit with control", 4, streams::MAX_PART + 1, 0, ERANGE},
    {"control length below -1", -5, -2, 0, ERANGE},
};

TEST_F(StreamTest, PutmsgRefusesAndSendsNothing) {
  // One byte above the limit, so even the oversized lengths describe memory that exists.
  std::vector<char> big(streams::MAX_PART + 1, 'z');
  for (const RefuseCase& c : kRefuseCases) {
    strbuf ctl{0, c.ctl_len, big.data()};
    strbuf data{0, c.data_len, big.data()};
    // Cleared so that the error of the previous row cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(streams::putmsg(fd, c.ctl_len == -2 ? nullptr : &ctl,
                              c.data_len == -2 ? nullptr : &data, c.flags),
              -1)
        << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  // One marker serves all rows: records arrive in order, so anything a refused call had sent would
  // be received before it.
  char m = 'M';
  ASSERT_EQ(streams::write(fd, &m, 1), 1);
  auto rec = recv_record(*peer);
  ASSERT_TRUE(rec);
  EXPECT_EQ(text(rec->payload), "M") << "a refused putmsg sent something";
}

TEST_F(StreamTest, PutmsgCarriesFullSizeParts) {
  std::vector<char> c(streams::MAX_PART), d(streams::MAX_PART);
  // Different factors make swapped parts show: at i = 1 the bytes are 7 and 13. The payload must
  // hold all of control, then all of data.
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = static_cast<char>(i * 7);
    d[i] = static_cast<char>(i * 13);
  }
  strbuf ctl{0, streams::MAX_PART, c.data()};
  strbuf data{0, streams::MAX_PART, d.data()};
  ASSERT_EQ(streams::putmsg(fd, &ctl, &data, 0), 0) << std::strerror(errno);
  auto rec = recv_record(*peer);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->h.w2, streams::MAX_PART);
  EXPECT_EQ(rec->h.w3, streams::MAX_PART);
  ASSERT_EQ(rec->payload.size(), 2u * streams::MAX_PART);
  EXPECT_EQ(std::memcmp(rec->payload.data(), c.data(), c.size()), 0);
  EXPECT_EQ(std::memcmp(rec->payload.data() + c.size(), d.data(), d.size()), 0);
}

}  // namespace
}  // namespace streamtest
