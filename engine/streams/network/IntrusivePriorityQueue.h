// esq::IntrusivePriorityQueue: a binary min-heap of node pointers in which
// every queued node keeps a pointer to its own slot, so that a node leaves
// the queue in constant time without a search.
//
//   IntrusivePriorityQueue<Node, Node::ActivationTraits> queue;
//   queue.push(node);             // the node's slot now points into queue
//   queue.remove(node);           // leaves a hole; the slot pointer is null
//   Node* first = queue.top();    // repairs holes on the way to the top
//
// Traits supplies `static bool less(const T*, const T*)` (the key order) and
// `static T**& slot(T*)` (the node's slot pointer for this kind of queue).
// A removal leaves a hole (a null entry); holes are repaired lazily, only on
// the path to the top: fix(i) fills a hole from its smaller child (the left
// one on a tie) after repairing both children, and a hole without children
// takes the array's last entry. A hole left in a leaf slot is filled at once
// with the last entry, so holes do not pile up at the array's end while
// nodes come and go without the top being read. The array starts with 8
// slots and doubles; running out of memory calls vq_outOfMemory.
//
// The queue owns only its array: it never deletes a node, and it keeps no
// count of uses; the network does that around push and remove.
//
// Thread safety: none; a queue belongs to one network.
#ifndef VQENGINE_STREAMS_INTRUSIVEPRIORITYQUEUE_H
#define VQENGINE_STREAMS_INTRUSIVEPRIORITYQUEUE_H

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::esq {

template <typename T, typename Traits>
class IntrusivePriorityQueue {
 public:
  static constexpr std::size_t kFirstCapacity = 8;

  IntrusivePriorityQueue() = default;
  IntrusivePriorityQueue(const IntrusivePriorityQueue&) = delete;
  IntrusivePriorityQueue& operator=(const IntrusivePriorityQueue&) = delete;
  // Frees the array; queued nodes keep their (now dangling) slot pointers,
  // so the owner clears them first (clear).
  ~IntrusivePriorityQueue() { std::free(slots_); }

  // The smallest node, or null when the queue holds none.
  T* top() {
    // A filled top needs no repair: the common case stays inline.
    if (count_ != 0 && slots_[0] != nullptr) return slots_[0];
    fix(0, true);
    if (count_ == 0) return nullptr;
    if (slots_[0] == nullptr) count_ = 0;  // every slot below was a hole
    return count_ == 0 ? nullptr : slots_[0];
  }

  // Appends node (which must not be in this queue) and sifts it up.
  void push(T* node) {
    ensureSpace();
    place(count_++, node);
    siftUp(node);
  }

  // Takes node (which must be in this queue) out, leaving a hole.
  void remove(T* node) {
    T**& slot = Traits::slot(node);
    std::size_t at = static_cast<std::size_t>(slot - slots_);
    *slot = nullptr;
    slot = nullptr;
    dropTrailingHoles();
    if (at >= count_ || 2 * at + 1 < count_) return;
    // A leaf: the last entry takes its place and rises as far as it must.
    T* last = slots_[count_ - 1];
    slots_[--count_] = nullptr;
    place(at, last);
    siftUp(last);
  }

  // Exchanges the contents (arrays, counts and capacities) of two queues;
  // slot pointers stay valid because the arrays move with their entries.
  void swap(IntrusivePriorityQueue& other) {
    std::swap(slots_, other.slots_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
  }

  // Calls visit(node) for every queued node, holes skipped, in array order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (slots_[i] != nullptr) visit(slots_[i]);
    }
  }

  // Empties the queue, clearing every node's slot pointer and calling
  // dropped(node) after each; the array is freed.
  template <typename Dropped>
  void clear(Dropped&& dropped) {
    for (std::size_t i = 0; i < count_; ++i) {
      T* node = slots_[i];
      if (node == nullptr) continue;
      slots_[i] = nullptr;
      Traits::slot(node) = nullptr;
      dropped(node);
    }
    std::free(slots_);
    slots_ = nullptr;
    count_ = capacity_ = 0;
  }

  // Whether node's slot pointer points into this queue's array.
  bool holds(T* node) const {
    T** slot = Traits::slot(node);
    return slot != nullptr && slot >= slots_ && slot < slots_ + count_;
  }

  // Entries in use, holes included.
  std::size_t count() const { return count_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void place(std::size_t at, T* node) {
    slots_[at] = node;
    Traits::slot(node) = &slots_[at];
  }

  void dropTrailingHoles() {
    while (count_ > 0 && slots_[count_ - 1] == nullptr) --count_;
  }

  // Moves node towards the top while it is smaller than its parent. A hole
  // on the way is repaired from below first, without taking entries from
  // elsewhere in the array: an entry from another subtree could be smaller
  // than the non-null ancestors above the hole.
  void siftUp(T* node) {
    std::size_t at = static_cast<std::size_t>(Traits::slot(node) - slots_);
    while (at > 0) {
      std::size_t parent = (at - 1) / 2;
      if (slots_[parent] == nullptr) {
        fix(parent, false);
        at = static_cast<std::size_t>(Traits::slot(node) - slots_);
        if (at == parent) continue;
      }
      if (!Traits::less(node, slots_[parent])) return;
      T* above = slots_[parent];
      place(at, above);
      place(parent, node);
      at = parent;
    }
  }

  // Fills the hole at i (if it is one) with the smallest entry below it.
  // fromLast: a hole without children takes the array's last entry, which
  // is sound only when every ancestor of i is a hole being repaired (the
  // repair from the top).
  void fix(std::size_t i, bool fromLast) {
    if (i >= count_ || slots_[i] != nullptr) return;
    std::size_t left = 2 * i + 1;
    std::size_t right = left + 1;
    fix(left, fromLast);
    fix(right, fromLast);
    T* l = left < count_ ? slots_[left] : nullptr;
    T* r = right < count_ ? slots_[right] : nullptr;
    if (l != nullptr || r != nullptr) {
      std::size_t child = (r != nullptr && (l == nullptr || Traits::less(r, l))) ? right : left;
      place(i, slots_[child]);
      slots_[child] = nullptr;
      dropTrailingHoles();
      return;
    }
    dropTrailingHoles();
    if (!fromLast || i >= count_) return;
    T* last = slots_[count_ - 1];
    slots_[--count_] = nullptr;
    place(i, last);
    dropTrailingHoles();
  }

  void ensureSpace() {
    if (count_ < capacity_) return;
    std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
    T** grown = static_cast<T**>(std::malloc(capacity * sizeof(T*)));
    if (grown == nullptr) vq_outOfMemory();
    for (std::size_t i = 0; i < count_; ++i) {
      grown[i] = slots_[i];
      if (grown[i] != nullptr) Traits::slot(grown[i]) = &grown[i];
    }
    std::free(slots_);
    slots_ = grown;
    capacity_ = capacity;
  }

  T** slots_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
