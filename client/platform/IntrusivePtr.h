// A smart pointer over intrusively counted objects (see RefCountedObject.h).
//
// An IntrusivePtr holds one reference on a non-null target, taken under its
// label ("IntrusivePtr" unless given). Copies take their own reference under
// the label of their source; a swap exchanges target and label together, so a
// reference always keeps the label it was taken with. The policy M makes the
// two calls: M::incr(T*, label) and M::decr(T*, label).
//
// Thread safety: one IntrusivePtr must not be changed by one thread while
// another uses it; distinct pointers to the same target may be used freely.
#ifndef VQCLIENT_PLATFORM_INTRUSIVEPTR_H
#define VQCLIENT_PLATFORM_INTRUSIVEPTR_H

#include <cstddef>

#include "platform/RefCountedObject.h"

namespace com::veloq {

// The policy for classes with incrRefCount/decrRefCount, such as RefCountedObject.
struct RefCountedObjectManipulator {
  template <typename T>
  static void incr(T* target, const char* label) {
    target->incrRefCount(label);
  }
  template <typename T>
  static void decr(T* target, const char* label) {
    target->decrRefCount(label);
  }
};

template <typename T, typename M = RefCountedObjectManipulator>
class IntrusivePtr {
 public:
  static constexpr const char* kDefaultLabel = "IntrusivePtr";

  IntrusivePtr() = default;
  IntrusivePtr(std::nullptr_t) {}
  // Takes a reference on target (when not null) under label.
  explicit IntrusivePtr(T* target, const char* label = kDefaultLabel) : ptr_(target), label_(label) { acquire(); }
  IntrusivePtr(const IntrusivePtr& other) : ptr_(other.ptr_), label_(other.label_) { acquire(); }
  IntrusivePtr(IntrusivePtr&& other) noexcept : ptr_(other.ptr_), label_(other.label_) { other.ptr_ = nullptr; }
  ~IntrusivePtr() { reset(); }

  // Both assignments take the new reference before dropping the old one, so
  // assigning a pointer to itself (or to another pointer that holds the only
  // other reference to the same target) never deletes the target.
  IntrusivePtr& operator=(const IntrusivePtr& other) {
    IntrusivePtr(other).swap(*this);
    return *this;
  }
  IntrusivePtr& operator=(IntrusivePtr&& other) noexcept {
    IntrusivePtr(static_cast<IntrusivePtr&&>(other)).swap(*this);
    return *this;
  }

  // Drops the reference (when any) and leaves this pointer null.
  void reset() {
    T* old = ptr_;
    ptr_ = nullptr;
    if (old != nullptr) M::decr(old, label_);
  }
  // Drops the current reference and takes one on target under label.
  void reset(T* target, const char* label = kDefaultLabel) { IntrusivePtr(target, label).swap(*this); }

  void swap(IntrusivePtr& other) noexcept {
    T* p = ptr_;
    ptr_ = other.ptr_;
    other.ptr_ = p;
    const char* l = label_;
    label_ = other.label_;
    other.label_ = l;
  }

  T* get() const { return ptr_; }
  const char* label() const { return label_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  friend bool operator==(const IntrusivePtr& a, const IntrusivePtr& b) { return a.ptr_ == b.ptr_; }
  friend bool operator==(const IntrusivePtr& a, std::nullptr_t) { return a.ptr_ == nullptr; }

 private:
  void acquire() {
    if (ptr_ != nullptr) M::incr(ptr_, label_);
  }

  T* ptr_ = nullptr;
  const char* label_ = kDefaultLabel;
};

}  // namespace com::veloq

#endif
