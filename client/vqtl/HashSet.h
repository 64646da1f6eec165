// vqtl::HashSet: an open-addressing hash set, used for registries of live
// objects and small sets of names.
//
// A new set holds at most one key inline and owns no table; the second add
// (of the same key or another) builds a 16-slot table, and from then on the
// set grows and shrinks exactly as vqtl::HashMap does and never returns to
// the inline form. Keys are copied into the set, except that `const char*`
// keys are borrowed: the text must stay alive and unchanged while it is in
// the set. Iterate with vqtl::HashSetIterator (HashSetIterator.h).
//
// Thread safety: none. An owner that shares a set holds its own lock around
// every call and every whole iteration.
#ifndef VQCLIENT_VQTL_HASHSET_H
#define VQCLIENT_VQTL_HASHSET_H

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "vqtl/HashTable.h"

namespace vqtl {

namespace impl {
// The only debug policy of sets: no state, no checks.
struct DummyDebug {};
}  // namespace impl

// The storage of a set: counts, mask, and either the table or the inline slot.
template <typename Key, typename KeyUtil = TypeUtil<Key>, typename Debug = impl::DummyDebug>
class HashSetBase : private Debug, public impl::TrackedNew {
 public:
  using Slot = HashKey<Key, KeyUtil>;

  HashSetBase() : m_inlineSlot() { m_inlineSlot.hash = impl::kDeletedSlot; }
  HashSetBase(const HashSetBase&) = delete;
  HashSetBase& operator=(const HashSetBase&) = delete;
  ~HashSetBase() {
    releaseStorage();
    m_mask = 0;
  }

  // Rebuilds the table with room for n entries (16 slots, doubled while fewer
  // than n, or than size() + 1 when n is not above size()). An inline set
  // asked for n <= 1 stays inline. When a key copy
  // throws, the set is left as it was.
  void resize(uint64_t n) {
    if (m_inline && n <= 1) {
      m_mask = 0;
      return;
    }
    uint64_t capacity = impl::capacityFor(n, m_live);
    Slot* old = slots();
    Slot* table = Storage::rebuild(old, m_mask, capacity).table;
    if (old != nullptr && !m_inline) Storage::releaseEmptied(old, m_mask + 1);
    m_inline = false;
    m_table = table;
    m_mask = capacity - 1;
    m_used = m_live;
  }
  // As HashMap::shrinkToFit: the least capacity that keeps the table at
  // most half live. Nothing for an inline, empty or already small set.
  void shrinkToFit() {
    if (m_live != 0 && impl::capacityFor(2 * m_live, m_live) < capacity()) resize(2 * m_live);
  }

  // The number of keys.
  uint64_t size() const { return m_live; }
  // Slots filled since the last rebuild, deleted ones included.
  uint64_t usedCount() const { return m_used; }
  // Slots in the table; 0 while the set is inline or has no table.
  uint64_t capacity() const { return m_inline || m_table == nullptr ? 0 : m_mask + 1; }
  bool isInline() const { return m_inline; }

  // The slots 0 ... mask(): the table, or the inline slot (mask 0); null for
  // an emptied set without a table.
  Slot* slots() { return m_inline ? &m_inlineSlot : m_table; }
  const Slot* slots() const { return m_inline ? &m_inlineSlot : m_table; }
  uint64_t mask() const { return m_mask; }

 protected:
  // Sets whose keys need no destructor take their tables from the object pool.
  using Memory = std::conditional_t<std::is_trivially_destructible_v<Key>, impl::PoolMemory, impl::HeapMemory>;
  using Storage = impl::Slots<Slot, Memory>;

  // Gives back the table, or destroys the inline slot; the caller then sets
  // the storage fields.
  void releaseStorage() {
    if (m_inline) {
      m_inlineSlot.~Slot();
    } else if (m_table != nullptr) {
      Storage::release(m_table, m_mask + 1);
    }
  }

  uint64_t m_live = 0;
  uint64_t m_used = 0;
  uint64_t m_mask = 0;
  bool m_inline = true;
  union {
    Slot* m_table;
    Slot m_inlineSlot;
  };
};

template <typename Key, typename KeyUtil = TypeUtil<Key>, typename Debug = impl::DummyDebug>
class HashSet : public HashSetBase<Key, KeyUtil, Debug> {
  using Base = HashSetBase<Key, KeyUtil, Debug>;
  using Slot = typename Base::Slot;
  using Table = impl::SlotTable<Slot, Key, KeyUtil>;

 public:
  HashSet() = default;
  // A new set is inline and empty: it only takes the keys.
  HashSet(const HashSet& other) : Base() { addKeysOf(other); }

  // Empties this set, then adds the keys of other in other's slot order.
  HashSet& operator=(const HashSet& other) {
    if (&other == this) return *this;
    if (this->m_inline) {
      this->m_inlineSlot.hash = impl::kDeletedSlot;
      this->m_inlineSlot.key = Key();
    } else {
      this->releaseStorage();
      this->m_table = nullptr;
    }
    this->m_mask = 0;
    this->m_live = 0;
    this->m_used = 0;
    addKeysOf(other);
    return *this;
  }

  // Adds key; false, changing nothing, when it is already present. When a
  // key copy throws, the set holds the keys it held.
  bool add(const Key& key) {
    // A second key first moves the inline one into a table: key may be that
    // very key, which must be read after the move.
    if (this->m_inline && std::addressof(key) == std::addressof(this->m_inlineSlot.key)) {
      const Key copy(key);
      return add(copy);
    }
    if (this->m_mask == 0) this->resize(this->m_live + 1);
    uint64_t s = impl::storedHashOf(KeyUtil::hash(key));
    Slot* slot = &this->m_inlineSlot;
    // An inline set that got here holds no key: a second key builds a table.
    if (!this->m_inline) {
      auto placement = Table::place(this->m_table, this->m_mask, key, s);
      if (placement.present) return false;
      slot = placement.slot;
    }
    Base::Storage::fillAndCount(
        slot, this->m_live, this->m_used, this->m_mask, [this](uint64_t n) { this->resize(n); }, s, key);
    return true;
  }

  bool contains(const Key& key) { return findSlot(key) != nullptr; }

  // Removes key; an absent key is ignored. When a key copy of the rebuild
  // that follows throws, the set is left as it was.
  void remove(const Key& key) {
    Slot* slot = findSlot(key);
    if (slot == nullptr) return;
    // An inline set asked to shrink stays as it is.
    Base::Storage::takeOut(slot, this->m_live, this->m_mask, !this->m_inline, [this](uint64_t n) { this->resize(n); });
  }

 private:
  Slot* findSlot(const Key& key) {
    if (this->m_live == 0) return nullptr;
    return Table::lookup(this->slots(), this->m_mask, this->m_live, key);
  }

  // Adds the keys of other in other's slot order.
  void addKeysOf(const HashSet& other) {
    const Slot* slots = other.slots();
    for (uint64_t i = 0; slots != nullptr && i <= other.m_mask; ++i) {
      if (impl::isLive(slots[i].hash)) add(slots[i].key);
    }
  }
};

}  // namespace vqtl

#endif
