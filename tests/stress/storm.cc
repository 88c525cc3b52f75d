/*
 * Runs worker threads that each own their clients, generator and tally. A pass polls the sockets,
 * steps each client once and restarts the finished ones. Once stop sets the flag, each thread
 * abandons its clients and adds its tally to the shared total.
 */
#include "tests/stress/storm.h"

#include <memory>

namespace stress {

Storm::Storm(StormSetup setup, int clients, int threads, std::uint64_t seed) : setup_(std::move(setup)) {
  for (int i = 0; i < threads; ++i) {
    // With 10 clients on 4 threads, n is 3, 3, 2, 2.
    const int n = clients / threads + (i < clients % threads ? 1 : 0);
    threads_.emplace_back([this, n, s = seed + static_cast<std::uint64_t>(i)] { run(n, s); });
  }
}

Storm::~Storm() {
  if (!threads_.empty()) stop();
}

Tally Storm::stop() {
  stopping_ = true;
  for (auto& t : threads_) t.join();
  // An empty vector tells the destructor that the threads are already joined.
  threads_.clear();
  return total_;
}

void Storm::run(int clients, std::uint64_t seed) {
  Rng rng(seed);
  Tally tally;
  std::vector<std::unique_ptr<Client>> cs;
  for (int i = 0; i < clients; ++i) {
    cs.push_back(std::make_unique<Client>(setup_, tally, gauge_, rng));
    cs.back()->start(Clock::now());
  }
  std::vector<pollfd> pfds;
  std::vector<std::size_t> polled;  // index in cs of each pfds entry
  std::vector<bool> stepped;
  while (!stopping_) {
    pfds.clear();
    polled.clear();
    for (std::size_t i = 0; i < cs.size(); ++i) {
      if (cs[i]->fd() < 0) continue;
      pfds.push_back({cs[i]->fd(), cs[i]->events(), 0});
      polled.push_back(i);
    }
    // A short wait: paused clients and deadlines are looked at every pass.
    ::poll(pfds.data(), pfds.size(), 2);
    const Time now = Clock::now();
    // Marks the polled clients, so that the second loop does not step them again.
    stepped.assign(cs.size(), false);
    for (std::size_t k = 0; k < polled.size(); ++k) {
      cs[polled[k]]->step(pfds[k].revents, now);
      stepped[polled[k]] = true;
    }
    for (std::size_t i = 0; i < cs.size(); ++i) {
      // Clients without a descriptor (waiting to connect again) go on
      // time alone.
      if (!stepped[i]) cs[i]->step(0, now);
      if (cs[i]->done()) cs[i]->start(now);
    }
  }
  for (auto& c : cs) c->abandon();
  // The lock orders the threads among themselves; stop reads total_ only after the joins.
  std::lock_guard<std::mutex> lock(mu_);
  total_.add(tally);
}

}  // namespace stress
