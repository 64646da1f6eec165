// vqtl::CircularBufferPile: the element storage of ROZ sequences.
//
// A ring of 8-byte-or-smaller plain values whose length is a power of two,
// so that adding and removing at either end costs O(1) and an insertion or
// removal in the middle moves only the shorter side. The ring lives inside
// its owning object (four words, no destructor): every operation that may
// allocate is given a Context naming the owner and, while the owner still
// lives in a Pile, that pile.
//
// Layout and invariants:
//   head, tail  slot of the first element / slot after the last one
//   table       mask + 1 slots, or null when mask is 0
//   mask        0 (no storage) or 2^k - 1 with k >= 3
//   size()      (tail - head) & mask; element i is table[(head + i) & mask];
//               one slot always stays free, so at most mask elements fit.
// Storage grows 0, 8, 16, 32, ... slots. Outside a pile a removal that
// leaves the ring three-quarters empty shrinks it, and removing the last
// element releases the storage; ring storage taken from a pile is never
// freed nor shrunk (the pile goes away as a whole). A ring keeps one kind
// of storage for its life: pass the same pile (or none) to every operation;
// an owner that leaves its pile copies the elements into a new ring.
//
// Template parameters:
//   T       a trivially copyable element (the engine's value slot); it is
//           moved with memcpy.
//   Owner   the object holding the ring; it supplies
//             void changeSizeUsed(int64_t bytes)   accounting of storage
//                 allocated outside a pile (called with the change in bytes)
//             [[noreturn]] static void sizeLimitExceeded()   throws the
//                 owner's error when a ring beyond kMaxMask is requested.
//           and may supply
//             static bool tableFits(uint64_t bytes)   whether storage of
//                 that many bytes can be had at all; a larger ring is
//                 refused through sizeLimitExceeded() instead of ending
//                 the process in the allocator.
//   Callback (of insert and remove) keeps a persistent copy of the elements
//           up to date; it is told of each change before or after the
//           elements move, as its hooks say. DummyPersistentCallback does
//           nothing.
//
// Errors: only growth beyond kMaxMask (or beyond Owner::tableFits) fails,
// through Owner::sizeLimitExceeded(), before anything changes. Exhausted memory ends
// the process in the allocators. Indexes of operator[] are not checked;
// insert and remove ignore indexes out of range (their callers check them).
//
// Thread safety: none; the ring belongs to the thread that runs its owner.
#ifndef VQCLIENT_VQTL_CIRCULARBUFFERPILE_H
#define VQCLIENT_VQTL_CIRCULARBUFFERPILE_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/ObjectPool.h"
#include "platform/Pile.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace vqtl {

// The callback of rings without persistent copy: every hook does nothing.
// A persistent callback has the same hooks; index is the position of the
// change and size the number of elements before it:
//   insertedFirst(size)            after a new element went in front
//   insertedLast(size)             after a new element went to the end
//   insertingBackHalf(index, size) before the elements from index on move up
//   insertingFrontHalf(index, size) before the elements before index move down
//   removingFrontSide(index, size) before the elements up to index move up
//                                   (index 0: the first element goes)
//   removingBackSide(index, size)  before the elements after index move down
//                                   (index size - 1: the last element goes)
struct DummyPersistentCallback {
  void insertedFirst(uint64_t) {}
  void insertedLast(uint64_t) {}
  void insertingBackHalf(uint64_t, uint64_t) {}
  void insertingFrontHalf(uint64_t, uint64_t) {}
  void removingFrontSide(uint64_t, uint64_t) {}
  void removingBackSide(uint64_t, uint64_t) {}
};

template <typename T, typename Owner>
class CircularBufferPile {
  static_assert(std::is_trivially_copyable_v<T>, "ring elements are moved with memcpy");

 public:
  // Where an operation takes memory from: the owner's pile, or the object
  // pool when pile is null (owner is then told of the bytes it holds; a
  // null owner is told nothing).
  struct Context {
    Owner* owner;
    com::veloq::Pile* pile;
  };

  // The largest ring: 2^60 slots less the free one.
  static constexpr uint64_t kMaxMask = (uint64_t{1} << 60) - 1;
  // The smallest storage.
  static constexpr uint64_t kMinMask = 7;

  CircularBufferPile() = default;
  CircularBufferPile(const CircularBufferPile&) = delete;
  CircularBufferPile& operator=(const CircularBufferPile&) = delete;

  uint64_t size() const { return (tail_ - head_) & mask_; }
  bool empty() const { return head_ == tail_; }
  uint64_t mask() const { return mask_; }
  uint64_t head() const { return head_; }
  uint64_t tail() const { return tail_; }
  T* table() { return table_; }
  const T* table() const { return table_; }

  // Whether an element can be added without growing first.
  bool full() const { return mask_ == 0 || ((tail_ + 1) & mask_) == head_; }
  // Appends value; the ring must not be full().
  void pushBack(const T& value) {
    table_[tail_] = value;
    tail_ = (tail_ + 1) & mask_;
  }

  // Element number i (i < size()).
  T& operator[](uint64_t i) { return table_[(head_ + i) & mask_]; }
  const T& operator[](uint64_t i) const { return table_[(head_ + i) & mask_]; }

  // Makes value element number index (index <= size()); a larger index
  // changes nothing.
  template <typename Callback>
  void insert(const T& value, uint64_t index, Callback& callback, const Context& context) {
    uint64_t n = size();
    if (index > n) return;
    if (mask_ == 0 || ((tail_ + 1) & mask_) == head_) [[unlikely]] grow(mask_ + 1, context);
    if (index == 0) {
      head_ = (head_ - 1) & mask_;
      table_[head_] = value;
      callback.insertedFirst(n);
    } else if (index == n) {
      table_[tail_] = value;
      tail_ = (tail_ + 1) & mask_;
      callback.insertedLast(n);
    } else if (index > (n - 1) / 2) {
      uint64_t p = (head_ + index) & mask_;
      callback.insertingBackHalf(index, n);
      for (uint64_t i = tail_; i != p; i = (i - 1) & mask_) table_[i] = table_[(i - 1) & mask_];
      tail_ = (tail_ + 1) & mask_;
      table_[p] = value;
    } else {
      uint64_t p = (head_ + index) & mask_;
      callback.insertingFrontHalf(index, n);
      uint64_t front = (head_ - 1) & mask_;
      for (uint64_t i = front; i != ((p - 1) & mask_); i = (i + 1) & mask_) table_[i] = table_[(i + 1) & mask_];
      head_ = front;
      table_[(p - 1) & mask_] = value;
    }
  }

  // Removes element number index (index < size()); a larger index changes
  // nothing. The element is dropped, not destroyed.
  template <typename Callback>
  void remove(uint64_t index, Callback& callback, const Context& context) {
    uint64_t n = size();
    if (index >= n) return;
    if (index == 0) {
      callback.removingFrontSide(0, n);
      head_ = (head_ + 1) & mask_;
    } else if (index == n - 1) {
      callback.removingBackSide(index, n);
      tail_ = (tail_ - 1) & mask_;
    } else if (index > (n - 1) / 2) {
      uint64_t p = (head_ + index) & mask_;
      callback.removingBackSide(index, n);
      uint64_t last = (tail_ - 1) & mask_;
      for (uint64_t i = p; i != last; i = (i + 1) & mask_) table_[i] = table_[(i + 1) & mask_];
      tail_ = last;
    } else {
      uint64_t p = (head_ + index) & mask_;
      callback.removingFrontSide(index, n);
      for (uint64_t i = p; i != head_; i = (i - 1) & mask_) table_[i] = table_[(i - 1) & mask_];
      head_ = (head_ + 1) & mask_;
    }
    if (context.pile == nullptr && size() <= (mask_ + 1) / 4) [[unlikely]] shrink(context);
  }

  // Makes room for at least minimum elements: the mask becomes the first of
  // 7, 15, 31, ... (counting from the present mask) that is at least
  // minimum. Beyond kMaxMask, or storage the owner says cannot be had:
  // Owner::sizeLimitExceeded(), nothing changed.
  [[gnu::noinline]] void grow(uint64_t minimum, const Context& context) {
    uint64_t c = mask_ < kMinMask + 1 ? kMinMask : mask_;
    while (c < minimum) c = 2 * c + 1;
    if (c > kMaxMask) Owner::sizeLimitExceeded();
    if constexpr (requires { Owner::tableFits(uint64_t{0}); }) {
      if (!Owner::tableFits((c + 1) * sizeof(T))) Owner::sizeLimitExceeded();
    }
    resizeTable(c, context);
  }

  // Moves the elements, in order from slot 0, into storage of newMask + 1
  // slots (none for 0). newMask is 0 or 2^k - 1 and at least size(); the
  // callers guarantee it.
  void resizeTable(uint64_t newMask, const Context& context) {
    if (newMask == mask_) return;
    uint64_t n = size();
    T* fresh = nullptr;
    if (newMask != 0) {
      uint64_t bytes = (newMask + 1) * sizeof(T);
      fresh = static_cast<T*>(context.pile != nullptr ? context.pile->get(bytes)
                                                      : com::veloq::ObjectPool::allocVariableSize(bytes));
      if (n > 0) {
        uint64_t first = head_ + n <= mask_ + 1 ? n : mask_ + 1 - head_;
        std::memcpy(static_cast<void*>(fresh), table_ + head_, first * sizeof(T));
        std::memcpy(static_cast<void*>(fresh + first), table_, (n - first) * sizeof(T));
      }
    }
    if (context.pile == nullptr) {
      com::veloq::ObjectPool::freeVariableSize(table_);
      if (context.owner != nullptr) context.owner->changeSizeUsed(storageBytes(newMask) - storageBytes(mask_));
    }
    table_ = fresh;
    mask_ = newMask;
    head_ = 0;
    tail_ = n;
  }

  // Moves the elements into the smallest storage (mask at least 7) that
  // they fill at least half-way; an empty ring loses its storage. For rings
  // outside a pile (remove calls it once the ring is a quarter full).
  [[gnu::noinline]] void shrink(const Context& context) {
    uint64_t n = size();
    if (n == 0) {
      resizeTable(0, context);
      return;
    }
    uint64_t d = mask_;
    while (n < (d >> 1)) d >>= 1;
    resizeTable(d < 9 ? kMinMask : d, context);
  }

  // Makes the size n: a smaller n drops the elements from n on; a larger n
  // (at most mask()) adds slots at the end whose contents are whatever the
  // storage held, for the caller to fill.
  void setSizeUninitialised(uint64_t n) { tail_ = (head_ + n) & mask_; }

  // Gives the storage back (outside a pile) and leaves the ring empty; the
  // owner's clean-up calls it.
  void release(const Context& context) {
    head_ = tail_ = 0;
    resizeTable(0, context);
  }

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  static int64_t storageBytes(uint64_t mask) {
    return mask == 0 ? 0 : static_cast<int64_t>((mask + 1) * sizeof(T));
  }

  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  T* table_ = nullptr;
  uint64_t mask_ = 0;
};

}  // namespace vqtl

#endif
