// esq::details::SlotRing<T>: a double-ended queue of trivially copyable
// slots in one ring buffer, for the window storage (WindowStorage.h).
//
//   SlotRing<ZavuvivivuValue> r;
//   r.push_back(v);  r[0];  r.front();  r.pop_front();
//
// Appends at the back and drops at the front in constant (amortised) time;
// indexing from the front is direct. Making an empty ring and moving one
// allocate nothing and never throw, so an object can take over a ring built
// beforehand without a failure after it has been made. A copy copies the
// slots from the front (allocation failure: std::bad_alloc).
//
// Thread safety: none.
#ifndef VQENGINE_AGGREGATES_SLOTRING_H
#define VQENGINE_AGGREGATES_SLOTRING_H

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace com::veloq::zavuvivivu::esq::details {

template <class T>
class SlotRing {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SlotRing() noexcept = default;
  SlotRing(const SlotRing& other) : slots_(capacityFor(other.size_)), size_(other.size_) {
    for (std::size_t i = 0; i < size_; ++i) slots_[i] = other[i];
  }
  SlotRing(SlotRing&& other) noexcept
      : slots_(std::move(other.slots_)), head_(std::exchange(other.head_, 0)), size_(std::exchange(other.size_, 0)) {}
  SlotRing& operator=(SlotRing other) noexcept {
    swap(other);
    return *this;
  }

  void swap(SlotRing& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return slots_[(head_ + i) & (slots_.size() - 1)]; }
  const T& operator[](std::size_t i) const { return slots_[(head_ + i) & (slots_.size() - 1)]; }
  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }

  void push_back(T value) {
    if (size_ == slots_.size()) grow();
    (*this)[size_++] = value;
  }
  void pop_front() {
    head_ = (head_ + 1) & (slots_.size() - 1);
    --size_;
  }
  // n slots, each value.
  void assign(std::size_t n, T value) {
    SlotRing made;
    made.slots_.resize(capacityFor(n));
    made.size_ = n;
    for (std::size_t i = 0; i < n; ++i) made.slots_[i] = value;
    swap(made);
  }

 private:
  // A power of two (at least 8) that holds n slots.
  static std::size_t capacityFor(std::size_t n) {
    std::size_t c = 8;
    while (c < n) c *= 2;
    return c;
  }
  void grow() {
    std::vector<T> bigger(capacityFor(slots_.size() + 1));
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = (*this)[i];
    slots_.swap(bigger);
    head_ = 0;
  }

  std::vector<T> slots_;  // empty, or a power of two long
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
