// vqtl::HashMap: an open-addressing hash map from keys to values, used as a
// registry keyed by pointers, integers, texts and small composite keys.
//
// Keys and values are copied into the table. `const char*` keys are borrowed:
// the text must stay alive and unchanged while its entry exists. The map never
// deletes what a pointer key or value points to; an IntrusivePtr value is a
// counted reference that the entry holds until it is removed or the map dies.
//
// The table has 16 slots after the first add and is rebuilt for 4 x the live
// entries (2 x above 1000) when an add leaves more than half of it live or
// more than two thirds of it filled since the last rebuild, and when a remove
// leaves at most an eighth of it live. An Entry, and a walk over the map, stay
// valid only until the next add or remove.
//
// Thread safety: none. An owner that shares a map holds its own lock around
// every call and every walk, and uses an Entry only under that lock.
#ifndef VQCLIENT_VQTL_HASHMAP_H
#define VQCLIENT_VQTL_HASHMAP_H

#include <cstdint>

#include "vqtl/HashTable.h"

namespace vqtl {

namespace impl {

// The base of every map; it carries no state and no checks.
class HashMapDummyDebug {
 public:
  virtual ~HashMapDummyDebug() = default;
};

template <typename Value, typename Key, typename KeyUtil>
struct HashMapSlot : HashKey<Key, KeyUtil> {
  HashMapSlot() = default;
  HashMapSlot(uint64_t storedHash, const Key& key, const Value& v) : HashKey<Key, KeyUtil>(storedHash, key), value(v) {}

  Value value{};
};

}  // namespace impl

// The storage of a map: counts, mask and table, and the rebuild.
template <typename Value, typename Key, typename KeyUtil = TypeUtil<Key>>
class HashMapBase : public impl::HashMapDummyDebug, public impl::TrackedNew {
 public:
  using Slot = impl::HashMapSlot<Value, Key, KeyUtil>;
  using iterator = impl::LiveSlotIterator<Slot>;

  // A reference to one entry (the result of add and find), or the empty
  // reference (both pointers null).
  struct Entry {
    HashMapBase* map = nullptr;
    Slot* slot = nullptr;

    explicit operator bool() const { return slot != nullptr; }
    const Key& key() const { return slot->key; }
    Value& value() const { return slot->value; }
  };

  HashMapBase() = default;
  HashMapBase(const HashMapBase&) = delete;
  HashMapBase& operator=(const HashMapBase&) = delete;
  ~HashMapBase() override {
    if (m_table != nullptr) Storage::release(m_table, m_mask + 1);
  }

  // Rebuilds the table with room for n entries: 16 slots, doubled while fewer
  // than n (or than size() + 1, when n is not above size()). Live entries
  // keep their stored hashes; deleted slots are dropped.
  // When a key or value copy throws, the map is left as it was.
  void resize(uint64_t n) { rebuild(n, nullptr); }
  // Rebuilds the table at the least capacity that keeps it at most half
  // live, the most an add leaves it, for a map that is done growing: a map
  // that grew to 4 x its entries gives half of that back, and its lookups
  // probe as those of any map grown to that capacity. Nothing when the map
  // is empty or already that small.
  void shrinkToFit() {
    if (m_live != 0 && impl::capacityFor(2 * m_live, m_live) < capacity()) resize(2 * m_live);
  }

  // The number of entries.
  uint64_t size() const { return m_live; }
  // Slots filled since the last rebuild, deleted ones included.
  uint64_t usedCount() const { return m_used; }
  // Slots in the table; 0 before the first add.
  uint64_t capacity() const { return m_table == nullptr ? 0 : m_mask + 1; }

  // A walk over the entries in slot order; each element is a Slot with the
  // public fields key and value.
  iterator begin() { return {m_table, m_table == nullptr ? 0 : impl::nextLive(m_table, 0, m_mask), m_mask}; }
  iterator end() { return {m_table, m_table == nullptr ? 0 : m_mask + 1, m_mask}; }

 protected:
  using Storage = impl::Slots<Slot, impl::HeapMemory>;

  // resize(n), returning the new place of follow, a live slot, or null.
  Slot* rebuild(uint64_t n, const Slot* follow) {
    uint64_t capacity = impl::capacityFor(n, m_live);
    auto rebuilt = Storage::rebuild(m_table, m_mask, capacity, follow);
    if (m_table != nullptr) Storage::releaseEmptied(m_table, m_mask + 1);
    m_table = rebuilt.table;
    m_mask = capacity - 1;
    m_used = m_live;
    return rebuilt.followed;
  }

  uint64_t m_live = 0;
  uint64_t m_used = 0;
  uint64_t m_mask = 0;
  Slot* m_table = nullptr;
};

template <typename Value, typename Key, typename KeyUtil = TypeUtil<Key>>
class HashMap : public HashMapBase<Value, Key, KeyUtil> {
  using Base = HashMapBase<Value, Key, KeyUtil>;
  using Slot = typename Base::Slot;
  using Table = impl::SlotTable<Slot, Key, KeyUtil>;

 public:
  using typename Base::Entry;

  // Adds key with value and returns its entry; returns the empty reference,
  // changing nothing, when key is already present. When a key or value copy
  // throws, the map is left as it was.
  Entry add(const Value& value, const Key& key) {
    if (this->m_table == nullptr) this->resize(1);
    uint64_t s = impl::storedHashOf(KeyUtil::hash(key));
    auto placement = Table::place(this->m_table, this->m_mask, key, s);
    if (placement.present) return {};
    Slot* slot = placement.slot;
    // The new entry is followed through a rebuild rather than looked up again
    // by key, which may be a value of this map that the rebuild moves.
    Base::Storage::fillAndCount(
        slot, this->m_live, this->m_used, this->m_mask, [this, &slot](uint64_t n) { slot = this->rebuild(n, slot); },
        s, key, value);
    return {this, slot};
  }

  // The entry of key, or the empty reference when key is absent.
  Entry find(const Key& key) {
    if (this->m_live == 0) return {};
    auto* slot = Table::lookup(this->m_table, this->m_mask, this->m_live, key);
    return slot == nullptr ? Entry{} : Entry{this, slot};
  }

  // The hash under which every map of this kind keeps key, and find(key)
  // given that hash: one key looked up in several maps is hashed once.
  static uint64_t hashOf(const Key& key) { return impl::storedHashOf(KeyUtil::hash(key)); }
  Entry findHashed(const Key& key, uint64_t hash) {
    if (this->m_live == 0) return {};
    auto* slot = Table::find(this->m_table, this->m_mask, this->m_live, key, hash);
    return slot == nullptr ? Entry{} : Entry{this, slot};
  }

  // Removes key and releases its key copy and value; an absent key is ignored.
  // When a key or value copy of the rebuild that follows throws, the map is
  // left as it was.
  void remove(const Key& key) {
    Entry entry = find(key);
    if (!entry) return;
    Base::Storage::takeOut(entry.slot, this->m_live, this->m_mask, true, [this](uint64_t n) { this->resize(n); });
  }
};

}  // namespace vqtl

#endif
