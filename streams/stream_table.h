/// The state of every stream this layer opened, and the table that finds it
/// by descriptor. A stream's descriptor is its socket's, so the table is
/// indexed by descriptor number.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "streams/heap_array.h"
#include "streams/message_queue.h"
#include "streams/sync.h"
#include "streams/wire.h"

namespace streams {

class StreamRef;

/// One open stream: the socket to its driver and what the layer has taken
/// off it. Guarded by `mu`; a thread blocking on the socket lets go of it.
/// Shared by the table and every call under way on it (StreamRef).
struct Stream {
  /// A new stream on socket, held by the reference returned; null when
  /// memory for it is short (the socket is then left to the caller).
  static StreamRef create(int socket, bool non_blocking);

  Stream(int socket, bool non_blocking) : sock(socket), nonblock(non_blocking) {}
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int sock;       ///< the connected socket; closed when the last user lets go
  bool nonblock;  ///< opened with O_NONBLOCK
  std::atomic<long> users{0};  ///< the StreamRefs that hold it
  ShortMutex mu;  ///< held briefly, never across a wait

  MessageQueue hipri;     ///< high-priority messages, in arrival order
  MessageQueue ordinary;  ///< ordinary messages, in arrival order
  Message partial;        ///< the rest of a message getmsg delivered in part
  bool has_partial = false;
  bool hung = false;  ///< hung up: HANGUP record, driver gone, or malformed record
  /// A thread is in a blocking receive on the socket, with `mu` released;
  /// no other thread receives meanwhile, so records keep their order.
  bool receiving = false;
  CondVar arrived;  ///< the receiving thread has filed what came

  Mutex ioctl_mu;               ///< one I_STR request at a time per stream
  /// Id of the next IOCTL record, counted unsigned so that it wraps; the
  /// record carries its bits as the signed word of the wire.
  std::uint32_t next_id = 1;
  bool awaiting = false;        ///< an I_STR request waits for answer_id
  /// While it waits: bytes of the messages the stream held when the wait
  /// began and has taken since, each counted with its bookkeeping; reading
  /// stops past MAX_HELD_WHILE_AWAITING.
  std::size_t held_while_awaiting = 0;
  std::int32_t answer_id = 0;
  bool answered = false;        ///< its IOCACK or IOCNAK has come
  wire::Header answer{};        ///< that record's header
  HeapArray<std::uint8_t> answer_data;
};

/// A counted hold on a stream, as std::shared_ptr would be, without the C++
/// runtime's parts that one brings along; the last to let go destroys it.
class StreamRef {
 public:
  StreamRef() = default;
  /// Takes over a hold already counted on s (Stream::create's first).
  explicit StreamRef(Stream* s) : s_(s) {}
  ~StreamRef() { reset(); }
  StreamRef(const StreamRef& o) : s_(o.s_) {
    if (s_ != nullptr) count_add(s_->users, 1);
  }
  StreamRef(StreamRef&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  StreamRef& operator=(StreamRef o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }

  Stream* get() const { return s_; }
  Stream* operator->() const { return s_; }
  Stream& operator*() const { return *s_; }
  explicit operator bool() const { return s_ != nullptr; }
  bool operator==(std::nullptr_t) const { return s_ == nullptr; }
  /// How many references hold the stream (0 for an empty one).
  long use_count() const { return s_ == nullptr ? 0 : s_->users.load(std::memory_order_acquire); }
  /// Lets go of the stream; destroys it when this was the last hold.
  void reset() {
    Stream* const s = std::exchange(s_, nullptr);
    if (s != nullptr && count_add(s->users, -1) == 0) destroy(s);
  }

 private:
  static void destroy(Stream* s);

  Stream* s_ = nullptr;
};

/// Most a stream holds while an I_STR request waits for its answer (a wait
/// that may have no limit): past it the driver is taken for broken.
inline constexpr std::size_t MAX_HELD_WHILE_AWAITING = std::size_t{4} << 20;

/// True when an I_STR request waits and the stream holds more than it may
/// meanwhile.
inline bool flooded_while_awaiting(const Stream& s) {
  return s.awaiting && s.held_while_awaiting > MAX_HELD_WHILE_AWAITING;
}

/// True when an ordinary message (or the rest of one) waits.
inline bool ordinary_waiting(const Stream& s) {
  return (s.has_partial && !s.partial.hipri) || !s.ordinary.empty();
}
/// True when a high-priority message (or the rest of one) waits.
inline bool hipri_waiting(const Stream& s) {
  return (s.has_partial && s.partial.hipri) || !s.hipri.empty();
}
/// The message a read or getmsg meets first: the rest of a partly delivered
/// one, else the oldest high-priority one, else the oldest ordinary one;
/// null when none waits.
inline Message* first_in_line(Stream& s) {
  if (s.has_partial) return &s.partial;
  if (!s.hipri.empty()) return &s.hipri.front();
  if (!s.ordinary.empty()) return &s.ordinary.front();
  return nullptr;
}
/// Drops the message first_in_line returned.
inline void drop_first(Stream& s) {
  if (s.has_partial)
    s.has_partial = false;
  else if (!s.hipri.empty())
    s.hipri.pop_front();
  else if (!s.ordinary.empty())
    s.ordinary.pop_front();
}

/// Every stream the layer has open, by descriptor number: a stream's
/// descriptor is its socket's. Constant-initialised and never destroyed, so
/// no start-up code makes it and none at exit takes it apart: a tool may
/// exit from a signal handler while a call of this layer is under way on
/// another frame of the same thread.
class StreamTable {
 public:
  constexpr StreamTable() = default;
  StreamTable(const StreamTable&) = delete;
  StreamTable& operator=(const StreamTable&) = delete;

  /// The stream registered under fd, or null when fd is no stream of ours.
  /// Every call of the layer looks its stream up here, so this stays inline.
  StreamRef find(int fd) {
    if (fd < 0) return {};
    const BasicLock<ShortMutex> hold(mu_);
    if (static_cast<std::size_t>(fd) >= size_) return {};
    return slots_[fd];
  }
  /// Registers a stream under its socket descriptor, replacing any stale
  /// entry; false for a null reference or when the table cannot grow to
  /// that descriptor (memory short).
  bool add(StreamRef s);
  /// Takes the stream registered under fd out of the table (null when none).
  StreamRef remove(int fd);

 private:
  // Room for descriptors below n, at least twice what there was.
  bool grow(std::size_t n);

  // Held for no longer than an index and a count (a program's opens and
  // closes, which may grow the table, are rare; nothing is closed under it).
  ShortMutex mu_;
  StreamRef* slots_ = nullptr;  ///< size_ of them, empty where no stream is
  std::size_t size_ = 0;
};

/// The process's streams.
extern constinit StreamTable g_streams;

inline bool table_add(StreamRef s) { return g_streams.add(std::move(s)); }
inline StreamRef table_find(int fd) { return g_streams.find(fd); }
inline StreamRef table_remove(int fd) { return g_streams.remove(fd); }
/// The system has handed out fd anew, so whatever the table still holds for
/// it was closed behind the layer's back: forget it without closing fd.
void table_forget(int fd);

}  // namespace streams
