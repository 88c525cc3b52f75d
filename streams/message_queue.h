/// The messages a stream holds after taking them off its socket: one
/// message with what is left of its two parts, and a first-in first-out queue
/// of them whose slots keep their storage, so a steady flow of frames costs
/// no allocation once the queue has seen its largest message. Where memory
/// runs short the calls say so by their result; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "streams/heap_array.h"

namespace streams {

/// One STREAMS message, or the rest of one that getmsg delivered in part.
/// The control bytes come first in `bytes`, then the data bytes; a part that
/// was never there, or was wholly delivered, is no longer present.
struct Message {
  bool hipri = false;
  bool has_ctl = false;
  bool has_data = false;
  std::uint32_t ctl_pos = 0;   ///< next control byte to deliver
  std::uint32_t ctl_end = 0;   ///< end of the control bytes
  std::uint32_t data_pos = 0;  ///< next data byte to deliver
  std::uint32_t data_end = 0;  ///< end of the data bytes
  HeapArray<std::uint8_t> bytes;

  /// Fills the message from a MSG record's fields and payload; ctl_len and
  /// data_len are -1 for an absent part. False when memory for the payload
  /// is short (the message is then empty and of no use).
  bool fill(bool high, std::int32_t ctl_len, std::int32_t data_len,
            std::span<const std::uint8_t> payload);
  /// Control bytes still to deliver.
  std::uint32_t ctl_left() const { return ctl_end - ctl_pos; }
  /// Data bytes still to deliver.
  std::uint32_t data_left() const { return data_end - data_pos; }
};

/// First-in first-out ring of messages whose slots are reused.
class MessageQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  /// The oldest message; only when not empty.
  Message& front() { return slots_[head_]; }
  /// A slot at the back for the caller to fill; its old bytes' storage is
  /// kept. Null, and the queue unchanged, when a full ring cannot grow.
  Message* push_back() {
    if (count_ == slots_.size()) return push_back_grown();
    // The slot after the last, wrapping without a division.
    std::size_t back = head_ + count_;
    if (back >= slots_.size()) back -= slots_.size();
    ++count_;
    return &slots_[back];
  }
  /// Takes back the slot push_back just gave (its storage is kept).
  void drop_back() { --count_; }
  /// Drops the oldest message (its slot keeps its storage for later use).
  void pop_front() {
    if (++head_ == slots_.size()) head_ = 0;
    --count_;
  }
  /// Bytes the waiting messages take: each one's bytes and bookkeeping.
  std::size_t held_bytes() const;

 private:
  // push_back on a full ring: it grows first.
  Message* push_back_grown();

  HeapArray<Message> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace streams
