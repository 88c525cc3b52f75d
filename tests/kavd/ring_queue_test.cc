// The queue frames pass through: first in, first out across wrap-around
// and growth, indexing from the front, and the buffer kept once grown.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "kavd/ring_queue.h"

namespace kavdtest {
namespace {

TEST(RingQueue, KeepsOrderAcrossWrapAndGrowthAgainstADeque) {
  kavd::RingQueue<std::vector<int>> ring;
  std::deque<std::vector<int>> model;
  std::mt19937 gen(64);
  int next = 0;
  for (int step = 0; step < 20000; ++step) {
    // Pushes outweigh pops early (growth while wrapped), then the other way.
    const bool push = model.empty() || gen() % 100 < (step < 10000 ? 60u : 40u);
    if (push) {
      ring.push_back({next, next + 1});
      model.push_back({next, next + 1});
      ++next;
    } else {
      ASSERT_EQ(ring.front(), model.front()) << "step " << step;
      ring.pop_front();
      model.pop_front();
    }
    ASSERT_EQ(ring.size(), model.size());
    if (!model.empty()) {
      ASSERT_EQ(ring[model.size() - 1], model.back()) << "step " << step;
    }
  }
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(ring[i], model[i]);
  ring.clear();
  EXPECT_TRUE(ring.empty());
  ring.emplace_back(3, 7);
  EXPECT_EQ(ring.front(), std::vector<int>(3, 7));
}

}  // namespace
}  // namespace kavdtest
