// vqtl::PublishedList: a list that one thread appends to while other
// threads read, without locks, everything appended before they looked.
//
// The elements live in blocks that never move: the first holds 4, each
// further one twice the one before it. add() writes the element in place,
// then publishes the new count with release order; forEach() loads the
// count with acquire order and visits the elements below it, each of them
// whole. An element is never changed once added, nothing is removed, and
// the blocks are freed with the list.
//
// Thread safety: one thread at a time adds (the owner serialises the
// writers); any number of threads call count() and forEach() meanwhile.
// The list is destroyed once no reader is left.
#ifndef VQCLIENT_VQTL_PUBLISHEDLIST_H
#define VQCLIENT_VQTL_PUBLISHEDLIST_H

#include <atomic>
#include <memory>

namespace vqtl {

template <typename T>
class PublishedList {
 public:
  PublishedList() = default;
  ~PublishedList() {
    while (head_ != nullptr) {
      Block* next = head_->next;
      delete head_;
      head_ = next;
    }
  }
  PublishedList(const PublishedList&) = delete;
  PublishedList& operator=(const PublishedList&) = delete;

  // The elements published so far.
  unsigned long count() const { return count_.load(std::memory_order_acquire); }

  // Appends a copy of item and publishes it.
  void add(const T& item) {
    const unsigned long n = count_.load(std::memory_order_relaxed);
    if (tail_ == nullptr) {
      head_ = tail_ = new Block(kFirstCapacity);
    } else if (n - tailStart_ == tail_->capacity) {
      auto* block = new Block(tail_->capacity * 2);
      tail_->next = block;
      tail_ = block;
      tailStart_ = n;
    }
    tail_->items[n - tailStart_] = item;
    count_.store(n + 1, std::memory_order_release);
  }

  // Calls visit(const T&) on each element published when it began, in the
  // order added.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    unsigned long left = count();
    if (left == 0) return;
    // A block's link is read only when the count covers the block after it.
    for (const Block* block = head_;; block = block->next) {
      const unsigned long here = left < block->capacity ? left : block->capacity;
      for (unsigned long i = 0; i < here; ++i) visit(block->items[i]);
      left -= here;
      if (left == 0) return;
    }
  }

 private:
  static constexpr unsigned long kFirstCapacity = 4;

  struct Block {
    explicit Block(unsigned long capacity) : items(new T[capacity]), capacity(capacity) {}
    std::unique_ptr<T[]> items;
    unsigned long capacity;
    // Set before the count that first covers the next block is published.
    Block* next = nullptr;
  };

  // Written by the adding thread before the count that covers them.
  Block* head_ = nullptr;
  // The adding thread's own.
  Block* tail_ = nullptr;
  unsigned long tailStart_ = 0;
  std::atomic<unsigned long> count_{0};
};

}  // namespace vqtl

#endif
