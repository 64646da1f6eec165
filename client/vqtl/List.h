// vqtl::List: a doubly linked list whose nodes come from the object pool.
//
// The code generator builds byte code as many small lists that it joins in
// constant time (append, prepend); error chains and other short lists of
// the engine use it too. A list holds its entry count, its first and its
// last node; each node holds one entry and its two links.
//
//   vqtl::List<int> code;
//   code.addToEnd(1);
//   code.append(other);               // other's nodes move over, other is empty
//   for (auto it = code.first(); it.valid(); it.next()) use(it.item());
//
// Entries are copied in (addToEnd, addToFront, copy construction and copy
// assignment) with T's copy constructor and destroyed with the list, so
// counted references inside them stay balanced. Moving a list (move
// construction, move assignment, append, prepend) relinks nodes and copies
// nothing. When an entry's copy throws, the list is as before.
//
// Iterators are plain positions: they stay valid while their node is in a
// list (also after that node moved to another list by a join), and become
// dangling when the list is destroyed, cleared or assigned to.
//
// Thread safety: none; a list belongs to the thread that uses it.
#ifndef VQCLIENT_VQTL_LIST_H
#define VQCLIENT_VQTL_LIST_H

#include <cstdint>
#include <new>
#include <utility>

#include "platform/ObjectPool.h"

namespace vqtl {

template <typename T>
class List {
  struct Node {
    template <typename U>
    explicit Node(U&& value) : item(std::forward<U>(value)) {}
    T item;
    Node* next = nullptr;
    Node* previous = nullptr;
  };

 public:
  // A position in a list, or past its end.
  class Iterator {
   public:
    Iterator() = default;
    // Whether the iterator is on an entry.
    bool valid() const { return node_ != nullptr; }
    // The entry; valid() must be true. Assigning to it replaces the entry.
    T& item() const { return node_->item; }
    // Moves to the next entry; false when the iterator has left the last one.
    bool next() {
      node_ = node_->next;
      return node_ != nullptr;
    }
    // Moves to the previous entry; false when it has left the first one.
    bool previous() {
      node_ = node_->previous;
      return node_ != nullptr;
    }

   private:
    friend class List;
    explicit Iterator(Node* node) : node_(node) {}
    Node* node_ = nullptr;
  };

  List() = default;
  ~List() { clear(); }

  List(const List& other) {
    try {
      for (Node* n = other.first_; n != nullptr; n = n->next) addToEnd(n->item);
    } catch (...) {
      clear();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  List(List&& other) noexcept { takeOver(other); }

  // Replaces the entries with copies of other's; on a throwing copy the
  // list keeps its old entries.
  List& operator=(const List& other) {
    if (this != &other) {
      List copy(other);
      clear();
      takeOver(copy);
    }
    return *this;
  }
  // Replaces the entries with other's nodes; other is left empty.
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      clear();
      takeOver(other);
    }
    return *this;
  }

  uint64_t count() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Iterators on the first and the last entry (not valid() when empty).
  Iterator first() const { return Iterator(first_); }
  Iterator last() const { return Iterator(last_); }

  // Links a copy of value at the end / the front; returns its position.
  Iterator addToEnd(const T& value) { return link(makeNode(value), last_, nullptr); }
  Iterator addToEnd(T&& value) { return link(makeNode(std::move(value)), last_, nullptr); }
  Iterator addToFront(const T& value) { return link(makeNode(value), nullptr, first_); }
  Iterator addToFront(T&& value) { return link(makeNode(std::move(value)), nullptr, first_); }

  // Moves every node of other to the end / the front of this list in
  // constant time; other is left empty. Joining a list to itself does
  // nothing.
  void append(List& other) {
    if (this == &other || other.first_ == nullptr) return;
    if (last_ == nullptr) {
      takeOver(other);
      return;
    }
    last_->next = other.first_;
    other.first_->previous = last_;
    last_ = other.last_;
    count_ += other.count_;
    other.forget();
  }
  void prepend(List& other) {
    if (this == &other || other.first_ == nullptr) return;
    other.append(*this);
    takeOver(other);
  }

  // Destroys every entry, from the first.
  void clear() {
    Node* n = first_;
    forget();
    while (n != nullptr) {
      Node* following = n->next;
      n->~Node();
      nodePool().free(n);
      n = following;
    }
  }

 private:
  static com::veloq::ObjectPool& nodePool() {
    static com::veloq::ObjectPool pool(sizeof(Node), "vqtl::List::Node");
    return pool;
  }

  template <typename U>
  static Node* makeNode(U&& value) {
    void* block = nodePool().alloc();
    try {
      return new (block) Node(std::forward<U>(value));
    } catch (...) {
      nodePool().free(block);
      throw;
    }
  }

  Iterator link(Node* node, Node* before, Node* after) {
    node->previous = before;
    node->next = after;
    (before != nullptr ? before->next : first_) = node;
    (after != nullptr ? after->previous : last_) = node;
    ++count_;
    return Iterator(node);
  }

  void takeOver(List& other) {
    first_ = other.first_;
    last_ = other.last_;
    count_ = other.count_;
    other.forget();
  }

  void forget() {
    first_ = last_ = nullptr;
    count_ = 0;
  }

  uint64_t count_ = 0;
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};

}  // namespace vqtl

#endif
