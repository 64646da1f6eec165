// vqtl::Vector: the growable array of the libraries.
//
// Capacity moves between powers of two: growth starts at 32 and doubles;
// removals shrink the storage only once at most a quarter of it is used, so
// adds and removals near a boundary do not reallocate every time.
//
// Storage has two forms, chosen by the owner at construction:
//  - pooled: a block from ObjectPool::allocVariableSize whose elements are
//    never constructed or destroyed. It suits plain values (integers,
//    pointers, small records without destructors) and is taken only for
//    trivially copyable element types; for any other type the flag is
//    ignored and the array form is used, since assigning into unconstructed
//    objects would corrupt them.
//  - array: made with array new (elements default-constructed) and released
//    with array delete (elements destroyed).
// Elements move to new storage in order (copied when their move may throw,
// so that a throwing copy leaves the vector as it was). A vector never
// deletes what pointer elements point to. Exhausted memory, or a capacity
// whose size in bytes cannot be represented, ends the process through
// vq_outOfMemory().
//
// Util (by default vqtl::TypeUtil<T>) supplies less(a, b), the order that
// sort() uses; it is needed only by sort().
//
// Indexes are not checked: an index must be below count().
//
// Thread safety: none; the owner locks around a vector shared between
// threads.
#ifndef VQCLIENT_VQTL_VECTOR_H
#define VQCLIENT_VQTL_VECTOR_H

#include <cstdint>
#include <cstring>
#include <string>
#include <new>
#include <type_traits>
#include <utility>

#include "vqcommon/vq_memory.h"
#include "vqtl/HashTypeUtil.h"
#include "vqtl/MoveIfNoexcept.h"
#include "vqtl/Sort.h"

namespace com::veloq {
class EngineLayout;
}  // namespace com::veloq

namespace vqtl {

namespace impl {

// Pooled vector storage: a block of at least bytes bytes; never null.
void* vectorPoolAllocate(unsigned long bytes);
// Frees a block of vectorPoolAllocate; null is ignored.
void vectorPoolRelease(void* block);

}  // namespace impl

template <typename T, typename Util = TypeUtil<T>>
class Vector {
 public:
  // The capacity of the first storage.
  static constexpr unsigned long kInitialCapacity = 32;

  // An empty vector without storage.
  explicit Vector(bool pooled = false) : pooled_(pooled && std::is_trivially_copyable_v<T>) {}

  // A vector of n elements for the owner to fill in (pooled elements are
  // uninitialised, array elements default-constructed). n == 0 gives an
  // empty vector with storage for 32.
  Vector(unsigned long n, bool pooled) : Vector(pooled) {
    if (n > 0) {
      grow(n);
      count_ = n;
    } else {
      shrink();
    }
  }

  ~Vector() { release(items_); }

  Vector(const Vector&) = delete;
  Vector& operator=(const Vector&) = delete;
  // --- moving (results returned by value) ---
  // Takes other's elements and storage; other is left empty, without
  // storage.
  Vector(Vector&& other) noexcept
      : count_(other.count_), items_(other.items_), capacity_(other.capacity_), pooled_(other.pooled_) {
    other.count_ = 0;
    other.items_ = nullptr;
    other.capacity_ = 0;
  }

  unsigned long count() const { return count_; }
  unsigned long capacity() const { return capacity_; }
  // Whether the storage is pooled (see above).
  bool pooled() const { return pooled_; }
  // The storage; null before the first allocation.
  T* items() { return items_; }
  const T* items() const { return items_; }

  T& operator[](unsigned long i) { return items_[i]; }
  const T& operator[](unsigned long i) const { return items_[i]; }

  // Appends a copy of item; returns its index (count() - 1). item may be an
  // element of this vector.
  unsigned long add(const T& item) {
    if (count_ == capacity_) {
      // Growth releases the storage item may live in.
      T copy = item;
      grow(count_ + 1);
      items_[count_] = std::move(copy);
    } else {
      items_[count_] = item;
    }
    return count_++;
  }

  // Makes room for at least n elements: a capacity of 0 becomes 32, then the
  // capacity doubles until it holds n. Nothing when it already does.
  void grow(unsigned long n) {
    if (n <= capacity_) return;
    if (n > kMaxElements) vq_outOfMemory();
    unsigned long c = capacity_ == 0 ? kInitialCapacity : capacity_;
    while (c < n) c *= 2;
    if (c > kMaxElements) vq_outOfMemory();
    reallocate(c);
  }

  // Reduces the capacity after removals. A capacity of exactly 32 stays. An
  // empty vector gets capacity 32. A vector using less than half its
  // capacity gets the capacity c, halved from the present one, with
  // c / 2 <= count() < c (which may be below 32).
  void shrink() {
    if (capacity_ == kInitialCapacity) return;
    unsigned long c;
    if (count_ == 0) {
      c = kInitialCapacity;
    } else if (count_ < capacity_ / 2) {
      c = capacity_ / 2;
      while (count_ < c / 2) c /= 2;
    } else {
      return;
    }
    reallocate(c);
  }

  // Removes and returns the last element. count() must not be 0.
  T pop() {
    T item = std::move(items_[--count_]);
    shrinkIfSparse();
    return item;
  }

  // Removes the element at i; the later elements move down one place.
  void removeAt(unsigned long i) {
    for (unsigned long j = i + 1; j < count_; ++j) items_[j - 1] = std::move(items_[j]);
    --count_;
    shrinkIfSparse();
  }

  // Removes the element at i; the last element moves into its place.
  void removeAtUnordered(unsigned long i) {
    if (i != count_ - 1) items_[i] = std::move(items_[count_ - 1]);
    --count_;
    shrinkIfSparse();
  }

  // Makes count() n. Growing exposes elements the owner fills in; shrinking
  // releases storage once at most half of it is used. A vector without
  // storage stays without it: emptying it again allocates nothing.
  void setCount(unsigned long n) {
    if (capacity_ < n) {
      grow(n);
      count_ = n;
      return;
    }
    count_ = n;
    if (capacity_ != 0 && (capacity_ >> 1) >= n) shrink();
  }

  // Equal counts and every pair of elements equal; texts (std::string)
  // compare as zero-terminated strings.
  bool equals(const Vector& other) const {
    if (count_ != other.count_) return false;
    for (unsigned long i = 0; i < count_; ++i) {
      if (!sameElement(items_[i], other.items_[i])) return false;
    }
    return true;
  }

  // Whether some element equals key (texts as zero-terminated strings).
  bool contains(const T& key) const {
    for (unsigned long i = 0; i < count_; ++i) {
      if (sameElement(items_[i], key)) return true;
    }
    return false;
  }

  // Sorts the elements into ascending order of Util (not stable).
  void sort() { sortImpl<T>(items_, count_, Util{}); }

  // Native code reads these fields in place (native/EngineLayout.cpp).
  friend class com::veloq::EngineLayout;

 private:
  // The most elements whose bytes a signed size can still count.
  static constexpr unsigned long kMaxElements = static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(T);

  static bool sameElement(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::strcmp(a.c_str(), b.c_str()) == 0;
    } else {
      return a == b;
    }
  }

  void shrinkIfSparse() {
    if ((capacity_ >> 2) >= count_) shrink();
  }

  T* allocate(unsigned long n) {
    if (pooled_) return static_cast<T*>(impl::vectorPoolAllocate(n * sizeof(T)));
    T* block = new (std::nothrow) T[n];
    if (block == nullptr) vq_outOfMemory();
    return block;
  }

  void release(T* block) {
    if (pooled_) {
      impl::vectorPoolRelease(block);
    } else {
      delete[] block;
    }
  }

  // Moves the elements to new storage of capacity c (c >= count_). When an
  // element's assignment throws, the new storage is released and the vector
  // is left as it was: elements whose move may throw are copied instead.
  void reallocate(unsigned long c) {
    T* fresh = allocate(c);
    if (pooled_) {
      if (count_ > 0) memcpy(static_cast<void*>(fresh), items_, count_ * sizeof(T));
    } else {
      try {
        for (unsigned long i = 0; i < count_; ++i) fresh[i] = moveAssignIfNoexcept(items_[i]);
      } catch (...) {
        delete[] fresh;
        throw;
      }
    }
    release(items_);
    items_ = fresh;
    capacity_ = c;
  }

  unsigned long count_ = 0;
  T* items_ = nullptr;
  unsigned long capacity_ = 0;
  bool pooled_;
};

}  // namespace vqtl

#endif
