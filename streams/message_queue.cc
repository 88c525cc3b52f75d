#include "streams/message_queue.h"

#include <utility>

namespace streams {

bool Message::fill(bool high, std::int32_t ctl_len, std::int32_t data_len,
                   std::span<const std::uint8_t> payload) {
  hipri = high;
  has_ctl = ctl_len >= 0;
  has_data = data_len >= 0;
  ctl_pos = 0;
  ctl_end = has_ctl ? static_cast<std::uint32_t>(ctl_len) : 0;
  data_pos = ctl_end;
  data_end = ctl_end + (has_data ? static_cast<std::uint32_t>(data_len) : 0);
  if (bytes.assign(payload)) return true;
  has_ctl = has_data = false;
  ctl_end = data_pos = data_end = 0;
  bytes.resize(0);
  return false;
}

Message* MessageQueue::push_back_grown() {
  // Lay the ring out again, oldest first, in a larger array.
  const std::size_t room = slots_.empty() ? 8 : 2 * slots_.size();
  HeapArray<Message> grown;
  // A doubling that wraps round is as much a want of memory as malloc's.
  if (room <= count_ || !grown.resize(room)) return nullptr;
  // Called when full, so count_ is the ring's size: oldest first from head_.
  for (std::size_t i = 0, from = head_; i < count_; ++i) {
    grown[i] = std::move(slots_[from]);
    if (++from == slots_.size()) from = 0;
  }
  slots_ = std::move(grown);
  head_ = 0;
  return push_back();
}

std::size_t MessageQueue::held_bytes() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count_; ++i) n += sizeof(Message) + slots_[(head_ + i) % slots_.size()].bytes.size();
  return n;
}

}  // namespace streams
