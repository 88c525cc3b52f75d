/*
 * Checks queue order against a std::deque given the same pushes and pops, and the part layout fill
 * gives a single message. push_back hands out a slot that is then filled in place, and the first
 * payload byte is the tag compared on the way out.
 */
#include "streams/message_queue.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using streams::Message;
using streams::MessageQueue;

std::uint8_t tag(const Message& m) { return m.bytes[0]; }

TEST(MessageQueue, KeepsOrderThroughWrapAndGrowth) {
  MessageQueue q;
  std::deque<std::uint8_t> model;
  std::uint8_t next = 0;
  // Pushes and pops in uneven steps so the ring wraps and grows.
  constexpr int kSteps[][2] = {{3, 1}, {6, 2}, {1, 4}, {20, 5}, {9, 25}, {40, 10}, {0, 32}};
  // Sizes after each step are 2, 6, 3, 18, 2, 32 and 0; pushes and pops both total 79, so no tag
  // repeats.
  for (const auto& [pushes, pops] : kSteps) {
    for (int i = 0; i < pushes; ++i, ++next) {
      const std::uint8_t payload[3] = {next, 1, 2};
      Message* const m = q.push_back();
      ASSERT_NE(m, nullptr);
      ASSERT_TRUE(m->fill(false, 1, 2, payload));
      model.push_back(next);
    }
    for (int i = 0; i < pops; ++i) {
      ASSERT_FALSE(q.empty());
      EXPECT_EQ(tag(q.front()), model.front());
      q.pop_front();
      model.pop_front();
    }
    ASSERT_EQ(q.size(), model.size());
  }
  EXPECT_TRUE(q.empty());
}

struct FillCase {
  std::int32_t ctl_len, data_len;
  bool has_ctl, has_data;
  std::uint32_t ctl_end, data_pos, data_end;
};

// Length -1 means an absent part, 0 a present but empty one; with 3 and -1 the data range is empty
// at 3.
constexpr FillCase kFillCases[] = {
    {-1, -1, false, false, 0, 0, 0}, {3, -1, true, false, 3, 3, 3}, {-1, 4, false, true, 0, 0, 4},
    {3, 4, true, true, 3, 3, 7},     {0, 0, true, true, 0, 0, 0},
};

TEST(MessageQueue, FillLaysOutBothParts) {
  const std::uint8_t payload[7] = {1, 2, 3, 4, 5, 6, 7};
  for (const FillCase& c : kFillCases) {
    Message m;
    // An absent part must add nothing: -1 and 4 give 4 bytes, not 3.
    const std::size_t n = (c.ctl_len > 0 ? c.ctl_len : 0) + (c.data_len > 0 ? c.data_len : 0);
    ASSERT_TRUE(m.fill(true, c.ctl_len, c.data_len, std::span(payload, n)));
    EXPECT_TRUE(m.hipri);
    EXPECT_EQ(m.has_ctl, c.has_ctl);
    EXPECT_EQ(m.has_data, c.has_data);
    EXPECT_EQ(m.ctl_pos, 0u);
    EXPECT_EQ(m.ctl_end, c.ctl_end);
    EXPECT_EQ(m.data_pos, c.data_pos);
    EXPECT_EQ(m.data_end, c.data_end);
    EXPECT_EQ(m.bytes.size(), n);
  }
}

}  // namespace
