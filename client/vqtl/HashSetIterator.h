// vqtl::HashSetIterator: a heap-allocated cursor over the keys of a
// vqtl::HashSet, in slot order (which follows the stored hashes and changes at
// every rebuild: neither insertion order nor stable across add and remove).
//
// Usage: create one with new on a set, read item(), call next() until it
// returns true, then delete it. An iterator must not be used after its set
// was changed.
//
// Thread safety: none; the set's owner holds its lock for the whole iteration.
#ifndef VQCLIENT_VQTL_HASHSETITERATOR_H
#define VQCLIENT_VQTL_HASHSETITERATOR_H

#include <cstdint>

#include "vqtl/HashSet.h"

namespace vqtl {

// Thrown by iterator operations that have no meaning for the container.
class IteratorException {};

// The interface of heap-allocated vqtl cursors over items (and, for
// containers that have them, keys). next() and back() return true when the
// cursor ran off the end, false when it moved to another item.
template <typename Item, typename ItemKey>
class IteratorSubClass {
 public:
  virtual ~IteratorSubClass() = default;
  // A new cursor at the same place; the caller deletes it.
  virtual IteratorSubClass* copy() const = 0;
  virtual bool next() = 0;
  virtual bool back() = 0;
  // The current item; null before the first and after the last.
  virtual const Item* item() const = 0;
  virtual const ItemKey* key() const = 0;
};

template <typename Key, typename KeyUtil = TypeUtil<Key>, typename Debug = impl::DummyDebug>
class HashSetIterator : public IteratorSubClass<Key, int>, public impl::TrackedNew {
 public:
  using Set = HashSetBase<Key, KeyUtil, Debug>;

  // Starts at the lowest live slot; on an empty set the cursor starts before
  // the first item, with item() null.
  explicit HashSetIterator(Set& set) : set_(&set) {
    const auto* slots = set.slots();
    position_ = set.size() == 0 ? 0 : impl::nextLive(slots, 0, set.mask());
    current_ = set.size() == 0 ? nullptr : &slots[position_];
  }

  // A cursor at the same position, its slot taken afresh from the set.
  HashSetIterator* copy() const override {
    auto* other = new HashSetIterator(*this);
    if (current_ != nullptr) other->current_ = position_ <= set_->mask() ? &set_->slots()[position_] : nullptr;
    return other;
  }

  // Moves to the next live slot. A cursor standing before the first item (as
  // back() leaves it) moves to the first one.
  bool next() override {
    if (set_->size() == 0) return true;
    uint64_t from = current_ == nullptr && position_ == 0 ? 0 : position_ + 1;
    position_ = impl::nextLive(set_->slots(), from, set_->mask());
    current_ = position_ <= set_->mask() ? &set_->slots()[position_] : nullptr;
    return current_ == nullptr;
  }

  // Moves to the previous live slot; at the first one the cursor goes before
  // the first item (position 0, no item) and back() returns true.
  bool back() override {
    if (set_->size() == 0) return true;
    const auto* slots = set_->slots();
    while (position_ > 0) {
      --position_;
      if (impl::isLive(slots[position_].hash)) {
        current_ = &slots[position_];
        return false;
      }
    }
    current_ = nullptr;
    return true;
  }

  const Key* item() const override { return current_ == nullptr ? nullptr : &current_->key; }

  // A set has no key apart from its item: always throws IteratorException.
  [[noreturn]] const int* key() const override { throw IteratorException(); }

 private:
  HashSetIterator(const HashSetIterator&) = default;

  Set* set_;
  const typename Set::Slot* current_;
  uint64_t position_;
};

}  // namespace vqtl

#endif
