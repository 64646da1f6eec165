// vqtl::Heap: an array-based min-heap whose entries can be removed from
// anywhere, as the wake-up heap needs for cancelled waits.
//
// Each added entry is copied into a node from the process allocator
// (Platform::tracking). Nodes never move in memory: only their pointers move
// in the array, and each node knows its position, so removing any node needs
// no search. The node pointer is the handle that add() returns and remove()
// takes; it stays valid until its node is removed.
//
// EntryUtil supplies the order: static bool less(const Entry&, const Entry&).
// Among equal entries the one added first stays nearer the top.
//
// The node array holds 1, 2, 4 ... pointers as nodes are added, shrinks once
// at most a quarter of it is used, and is released when the last node goes.
// Exhausted memory ends the process through vq_outOfMemory().
//
// Thread safety: none; the owner locks around a heap shared between threads.
#ifndef VQCLIENT_VQTL_HEAP_H
#define VQCLIENT_VQTL_HEAP_H

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "vqcommon/vq_memory.h"

namespace vqtl {

// Thrown when a node is removed from an empty heap.
class HeapException : public std::exception {
 public:
  // "HeapException".
  const char* what() const noexcept override;
};

namespace impl {

// A block of bytes from the process allocator; never null.
void* heapAllocateNode(unsigned long bytes);
// Frees a block of heapAllocateNode.
void heapReleaseNode(void* block);

}  // namespace impl

template <typename Entry, typename EntryUtil>
class Heap {
  static_assert(std::is_nothrow_copy_constructible_v<Entry>, "a heap entry is copied into its node without rollback");

 public:
  Heap() = default;
  // Releases the remaining nodes; their handles become invalid.
  ~Heap() {
    for (unsigned long i = 0; i < count_; ++i) destroy(nodes_[i]);
    delete[] nodes_;
  }

  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  unsigned long count() const { return count_; }
  // The length of the node array.
  unsigned long capacity() const { return capacity_; }

  // The least entry. count() must not be 0.
  const Entry& first() const { return nodes_[0]->entry; }

  // The entry of a live node; after changing its order, call
  // heapify(positionOf(node)).
  static Entry& entryOf(void* node) { return static_cast<Node*>(node)->entry; }
  // The array position of a live node (0 for the first).
  static unsigned long positionOf(const void* node) { return static_cast<const Node*>(node)->position; }

  // Adds a copy of entry; returns the node handle.
  void* add(const Entry& entry) {
    if (count_ == capacity_) {
      if (capacity_ > kMaxCapacity / 2) vq_outOfMemory();
      resize(capacity_ == 0 ? 1 : capacity_ * 2);
    }
    Node* node = new (impl::heapAllocateNode(sizeof(Node))) Node{entry, 0};
    siftUp(node, count_++);
    return node;
  }

  // Removes and releases the first node. Throws HeapException when empty.
  void removeFirst() {
    if (count_ == 0) throw HeapException();
    removeAt(0);
  }

  // Removes and releases the given live node. Throws HeapException when
  // empty.
  void remove(void* node) {
    if (count_ == 0) throw HeapException();
    removeAt(static_cast<Node*>(node)->position);
  }

  // Restores the heap order around position after its node changed or
  // moved: the node rises while it is less than its parent, else sinks.
  void heapify(unsigned long position) {
    Node* node = nodes_[position];
    if (position > 0 && EntryUtil::less(node->entry, nodes_[(position - 1) / 2]->entry)) {
      siftUp(node, position);
    } else {
      siftDown(position);
    }
  }

 private:
  struct Node {
    Entry entry;
    unsigned long position;
  };
  // Blocks of the process allocator are only 8-byte aligned when memory
  // tracking is on.
  static_assert(alignof(Node) <= 8, "heap nodes need no more than 8-byte alignment");

  static constexpr unsigned long kMaxCapacity = static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(Node*);

  static void destroy(Node* node) {
    node->~Node();
    impl::heapReleaseNode(node);
  }

  void place(Node* node, unsigned long position) {
    nodes_[position] = node;
    node->position = position;
  }

  // Places node at position or above it; an equal parent stays above.
  void siftUp(Node* node, unsigned long position) {
    while (position > 0) {
      unsigned long parent = (position - 1) / 2;
      if (!EntryUtil::less(node->entry, nodes_[parent]->entry)) break;
      place(nodes_[parent], position);
      position = parent;
    }
    place(node, position);
  }

  void siftDown(unsigned long b) {
    for (;;) {
      unsigned long c = b;
      unsigned long left = 2 * b + 1;
      unsigned long right = left + 1;
      if (left < count_ && EntryUtil::less(nodes_[left]->entry, nodes_[b]->entry)) c = left;
      if (right < count_ && EntryUtil::less(nodes_[right]->entry, nodes_[c]->entry)) c = right;
      if (c == b) return;
      Node* moved = nodes_[c];
      place(nodes_[b], c);
      place(moved, b);
      b = c;
    }
  }

  void removeAt(unsigned long position) {
    Node* removed = nodes_[position];
    --count_;
    if (count_ == 0) {
      delete[] nodes_;
      nodes_ = nullptr;
      capacity_ = 0;
    } else {
      if (position != count_) {
        place(nodes_[count_], position);
        heapify(position);
      }
      if ((capacity_ >> 2) >= count_) {
        unsigned long c = capacity_ / 2;
        while (count_ < c / 2) c /= 2;
        resize(c);
      }
    }
    destroy(removed);
  }

  // Moves the node pointers to a new array of c >= count_ places.
  void resize(unsigned long c) {
    Node** fresh = new (std::nothrow) Node*[c];
    if (fresh == nullptr) vq_outOfMemory();
    for (unsigned long i = 0; i < count_; ++i) fresh[i] = nodes_[i];
    delete[] nodes_;
    nodes_ = fresh;
    capacity_ = c;
  }

  unsigned long count_ = 0;
  unsigned long capacity_ = 0;
  Node** nodes_ = nullptr;
};

}  // namespace vqtl

#endif
