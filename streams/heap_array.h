/// A growable array on malloc, for the layer's tables, queues and message
/// bytes. Unlike std::vector it reports a failed allocation by its result
/// instead of throwing, so the layer needs none of the C++ runtime's
/// exception machinery, which every program built with it would otherwise
/// link in and set up at start (docs/benchmarks.md, start to finish).
/// Storage is kept when the array shrinks, so a slot refilled again and
/// again allocates only when it meets a larger size than before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace streams {

template <typename T>
class HeapArray {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>);

 public:
  HeapArray() = default;
  ~HeapArray() { release(); }
  HeapArray(HeapArray&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  HeapArray& operator=(HeapArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  /// n elements: new ones value-initialised, the ones past n destroyed. Growing takes at least twice the room there
  /// was, so a growing array moves its elements seldom. False, and the array
  /// unchanged, when memory for n is not to be had.
  bool resize(std::size_t n) {
    if (n > cap_ && !reserve(n / 2 < cap_ ? 2 * cap_ : n)) return false;
    for (std::size_t i = size_; i < n; ++i) ::new (static_cast<void*>(data_ + i)) T();
    for (std::size_t i = n; i < size_; ++i) data_[i].~T();
    size_ = n;
    return true;
  }

  /// Becomes a copy of `from`; false, and unchanged, when memory is short.
  bool assign(std::span<const T> from)
    requires std::is_trivially_copyable_v<T>
  {
    if (from.size() > cap_) {
      // What was there is not kept, so it is not moved either.
      T* const fresh = allocate(from.size());
      if (fresh == nullptr) return false;
      release();
      data_ = fresh;
      cap_ = from.size();
    }
    if (!from.empty()) std::memcpy(data_, from.data(), from.size() * sizeof(T));
    size_ = from.size();
    return true;
  }

 private:
  static T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(std::malloc(n * sizeof(T)));
  }

  // Room for n elements (never fewer than there are), the present ones
  // moved along.
  bool reserve(std::size_t n) {
    T* const grown = allocate(n);
    if (grown == nullptr) return false;
    for (std::size_t i = 0; i < size_ && i < n; ++i) {
      ::new (static_cast<void*>(grown + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    std::free(data_);
    data_ = grown;
    cap_ = n;
    return true;
  }

  void release() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    std::free(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace streams
