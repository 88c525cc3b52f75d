/// Time limits of the layer's waits, kept on the monotonic clock so that a
/// wait interrupted and resumed still ends when it should.
#pragma once

#include <chrono>
#include <optional>

namespace streams {

using Clock = std::chrono::steady_clock;
/// When a wait gives up; no value means it never does.
using Deadline = std::optional<Clock::time_point>;

/// The deadline that lies ms milliseconds from now; ms below 0 means none.
Deadline deadline_after_ms(long long ms);
/// Milliseconds left, rounded up, as poll(2) takes them: -1 without a
/// deadline, 0 once it has passed.
int remaining_ms(const Deadline& d);
/// True once the deadline has passed (never without one).
bool expired(const Deadline& d);

}  // namespace streams
