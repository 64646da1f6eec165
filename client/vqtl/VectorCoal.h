// vqtl::VectorCoal: a growable array whose first 16 elements live inside
// the object, for short-lived lists that are usually small (the copies made
// during one graph copy).
//
// Up to 16 elements need no allocation; beyond that the capacity doubles
// (32, 64, ...) into blocks of ObjectPool::allocVariableSize, and the
// elements are moved with memcpy, so T must be trivially copyable (pointers,
// integers, small plain records). The storage goes back to the pool when the
// vector is destroyed; it never shrinks otherwise. Exhausted memory, or a
// capacity whose size in bytes cannot be represented, ends the process
// through vq_outOfMemory().
//
// Util (by default vqtl::TypeUtil<T>) names the element's utility as the
// other vqtl containers do; the vector itself does not use it.
//
// Indexes are not checked: an index must be below count().
//
// Thread safety: none; a vector belongs to the thread that uses it.
#ifndef VQCLIENT_VQTL_VECTORCOAL_H
#define VQCLIENT_VQTL_VECTORCOAL_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/ObjectPool.h"
#include "vqcommon/vq_memory.h"
#include "vqtl/HashTypeUtil.h"

namespace vqtl {

template <typename T, typename Util = TypeUtil<T>>
class VectorCoal {
  static_assert(std::is_trivially_copyable_v<T>, "VectorCoal moves its elements with memcpy");

 public:
  // The places inside the object.
  static constexpr unsigned long kInlineCapacity = 16;

  VectorCoal() = default;
  ~VectorCoal() {
    if (items_ != inline_) com::veloq::ObjectPool::freeVariableSize(items_);
  }

  VectorCoal(const VectorCoal&) = delete;
  VectorCoal& operator=(const VectorCoal&) = delete;

  unsigned long count() const { return count_; }
  unsigned long capacity() const { return capacity_; }
  T* items() { return items_; }
  const T* items() const { return items_; }

  T& operator[](unsigned long i) { return items_[i]; }
  const T& operator[](unsigned long i) const { return items_[i]; }

  // Appends a copy of item and returns its index (count() - 1). item may be
  // an element of this vector.
  unsigned long add(const T& item) {
    if (count_ == capacity_) {
      T copy = item;
      grow(count_ + 1);
      items_[count_] = copy;
    } else {
      items_[count_] = item;
    }
    return count_++;
  }

  // Makes room for at least n elements by doubling the capacity.
  void grow(unsigned long n) {
    if (n <= capacity_) return;
    unsigned long c = capacity_;
    while (c < n) {
      if (c > kMaxElements / 2) vq_outOfMemory();
      c *= 2;
    }
    T* fresh = static_cast<T*>(com::veloq::ObjectPool::allocVariableSize(c * sizeof(T)));
    std::memcpy(static_cast<void*>(fresh), items_, count_ * sizeof(T));
    if (items_ != inline_) com::veloq::ObjectPool::freeVariableSize(items_);
    items_ = fresh;
    capacity_ = c;
  }

  // Forgets every element; the storage stays.
  void clear() { count_ = 0; }

 private:
  static constexpr unsigned long kMaxElements = static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(T);

  unsigned long count_ = 0;
  unsigned long capacity_ = kInlineCapacity;
  T* items_ = inline_;
  T inline_[kInlineCapacity];
};

}  // namespace vqtl

#endif
