// The table machinery that vqtl::HashMap and vqtl::HashSet share: slots with
// stored hashes, the probe sequence, the resize rules and table storage.
//
// A table is a power-of-two array of slots addressed through a mask
// (capacity - 1). Every slot begins with a HashKey: the stored hash, then the
// key. The stored hash of a key whose hash is h is h when h >= 2 and h + 2
// otherwise, which leaves 0 to mark an empty slot and 1 a deleted one.
// Keeping it lets a rebuild place keys without hashing them again and lets a
// lookup skip a slot without comparing keys.
//
// Nothing here locks; the containers' owners do.
#ifndef VQCLIENT_VQTL_HASHTABLE_H
#define VQCLIENT_VQTL_HASHTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqtl/HashTypeUtil.h"

namespace vqtl {

namespace impl {

inline constexpr uint64_t kEmptySlot = 0;
inline constexpr uint64_t kDeletedSlot = 1;

inline uint64_t storedHashOf(uint64_t hash) { return hash < 2 ? hash + 2 : hash; }
inline bool isLive(uint64_t storedHash) { return storedHash >= 2; }

}  // namespace impl

// A key together with its stored hash; the head of every slot. A
// default-constructed HashKey is an empty slot holding an empty key.
template <typename Key, typename KeyUtil = TypeUtil<Key>>
struct HashKey {
  uint64_t hash = impl::kEmptySlot;
  Key key{};

  HashKey() = default;
  // Copies the key and computes its stored hash.
  explicit HashKey(const Key& k) : hash(impl::storedHashOf(KeyUtil::hash(k))), key(k) {}
  // A key whose stored hash the caller has computed already.
  HashKey(uint64_t storedHash, const Key& k) : hash(storedHash), key(k) {}

  // True when both stored hashes are equal and the keys are equal.
  bool equalTo(const HashKey& other) const { return hash == other.hash && KeyUtil::equal(key, other.key); }
};

namespace impl {

// The probe sequence of a stored hash s in a table with mask m: first slot
// j = s & m, perturbation p = j; each step j = 5j + p + 1, p <<= 5. Once p has
// no bits below the capacity the step is j -> 5j + 1 (mod capacity), which
// visits every slot of a power-of-two table, so a probe reaches every empty
// slot and never loops forever while one exists. Only j mod capacity
// matters, so j is kept reduced and is itself the index.
class Probe {
 public:
  Probe(uint64_t storedHash, uint64_t mask) : mask_(mask), j_(storedHash & mask), p_(j_) {}
  uint64_t index() const { return j_; }
  void advance() {
    j_ = (5 * j_ + p_ + 1) & mask_;
    p_ <<= 5;
  }

 private:
  uint64_t mask_;
  uint64_t j_;
  uint64_t p_;
};

// Capacity for n entries in a table that holds live entries: 16, doubled
// while smaller than n. A rebuild places every entry in an empty slot and a
// probe ends only at an empty slot, so a request below live + 1 (which the
// containers never make themselves) gets room for live + 1. A request no
// table could hold ends the process as exhausted memory.
inline uint64_t capacityFor(uint64_t n, uint64_t live) {
  constexpr uint64_t kLargest = uint64_t{1} << 62;
  if (n <= live) n = live + 1;
  if (n > kLargest) vq_outOfMemory();
  uint64_t capacity = 16;
  while (capacity < n) capacity *= 2;
  return capacity;
}

// The size a table is rebuilt for when it holds live entries: 4 x live up to
// 1000 entries, 2 x live above.
inline uint64_t resizeTarget(uint64_t live) { return live * (live <= 1000 ? 4 : 2); }

// After an add: a table with at least two live entries grows when more than
// half of it is live or more than two thirds of it was filled since the last
// rebuild (deleted slots count as filled, so probes stay short).
inline bool growthDue(uint64_t live, uint64_t used, uint64_t mask) {
  uint64_t capacity = mask + 1;
  return live >= 2 && (live > capacity / 2 || used > 2 * capacity / 3);
}

// After a remove: a table shrinks when at most an eighth of it is live. Since
// mask >> 3 >= 1 for every table, a table left with one or no entry is always
// rebuilt, so its only entry sits in the first slot of its probe sequence.
inline bool shrinkDue(uint64_t live, uint64_t mask) { return live <= (mask >> 3); }

inline void* allocateOrExit(size_t bytes) {
  void* block = Platform::trackedAlloc(bytes);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

// Class-level allocation of the containers and iterators: their memory comes
// from the process allocator, and exhausted memory ends the process.
struct TrackedNew {
  static void* operator new(size_t size) { return allocateOrExit(size); }
  static void operator delete(void* block) { Platform::trackedFree(block); }
};

// Where table memory comes from: the object pool (HashTable.cpp keeps the
// pool's header out of this one), or the process allocator except for large
// tables. Either way exhausted memory ends the process. release is told the
// size that allocate was asked for.
struct PoolMemory {
  static void* allocate(size_t bytes);
  static void release(void* block, size_t bytes);
};
// Tables of 1 MiB or more take the pool's path for large blocks, the
// system's malloc, which VQ_TRACKMEMORY does not count. The process
// allocator, when it is TBB's, hands freed blocks of 8 MiB or more back to
// the system, so a large table built again (at each growth step, or after
// the last one was dropped) was faulted in page by page each time; the
// system's malloc keeps a large block for reuse once it has seen one. It
// would rather shrink and regrow its heap around blocks of some 128 KiB, so
// smaller tables stay with the process allocator.
struct HeapMemory {
  static constexpr size_t kLargeTableBytes = size_t{1} << 20;
  static void* allocate(size_t bytes) {
    return bytes >= kLargeTableBytes ? PoolMemory::allocate(bytes) : allocateOrExit(bytes);
  }
  static void release(void* block, size_t bytes) {
    if (bytes >= kLargeTableBytes) {
      PoolMemory::release(block, bytes);
    } else {
      Platform::trackedFree(block);
    }
  }
};

// The memory a key owns outside its slot, which destroying the key frees:
// the text of a std::string (or the string itself when it is short). Null
// for other keys.
template <typename Key>
const void* ownedMemory(const Key&) {
  return nullptr;
}
inline const void* ownedMemory(const std::string& key) { return key.data(); }

// A table of capacity slots in memory from Memory. Every slot starts empty:
// its stored hash is 0 and its key and value are not constructed yet. A slot
// is constructed when it is first filled and stays constructed while it is
// live or deleted (a deleted slot holds an empty key and value, unless an
// assignment over it threw halfway), until the table is released. Owners
// only ever look at live slots, so this is the same to them as a table of
// default-constructed slots, but a new table costs one memset instead of
// constructing (and later destroying) every slot.
template <typename Slot, typename Memory>
struct Slots {
  static_assert(alignof(Slot) <= 8, "the process allocator guarantees 8-byte alignment only");

  static Slot* allocate(uint64_t capacity) {
    size_t bytes;
    if (__builtin_mul_overflow(capacity, sizeof(Slot), &bytes)) vq_outOfMemory();
    void* block = Memory::allocate(bytes);
    memset(block, 0, bytes);
    return static_cast<Slot*>(block);
  }

  // Destroys the slots of a table of capacity slots and gives back its memory.
  static void release(Slot* slots, uint64_t capacity) {
    destroy(slots, capacity);
    releaseEmptied(slots, capacity);
  }

  // Gives back the memory of a table of capacity slots whose slots are
  // destroyed.
  static void releaseEmptied(Slot* slots, uint64_t capacity) { Memory::release(slots, capacity * sizeof(Slot)); }

  // An add into slot, empty or deleted: fills it from args and counts it,
  // then grows the table through grow(n) when growthDue says so. When the
  // fill or grow throws, the slot and the counts are as they were and the
  // exception passes on.
  template <typename Grow, typename... Args>
  static void fillAndCount(Slot* slot, uint64_t& live, uint64_t& used, uint64_t mask, Grow grow, Args&&... args) {
    uint64_t previousHash = slot->hash;
    fill(slot, std::forward<Args>(args)...);
    ++live;
    ++used;
    if (!growthDue(live, used, mask)) return;
    try {
      grow(resizeTarget(live));
    } catch (...) {
      --live;
      --used;
      unfill(slot, previousHash);
      throw;
    }
  }

  // A remove of the live slot: marks it deleted and uncounts it, then, when
  // mayShrink and shrinkDue say so, has shrink(n) rebuild the table, which
  // drops the slot with the old table; otherwise resets its key and value.
  // When shrink throws, the slot is live again and the exception passes on.
  template <typename Shrink>
  static void takeOut(Slot* slot, uint64_t& live, uint64_t mask, bool mayShrink, Shrink shrink) {
    uint64_t storedHash = slot->hash;
    slot->hash = kDeletedSlot;
    --live;
    if (!mayShrink || !shrinkDue(live, mask)) {
      clear(slot);
      return;
    }
    try {
      shrink(resizeTarget(live));
    } catch (...) {
      slot->hash = storedHash;
      ++live;
      throw;
    }
  }

  struct Rebuilt {
    Slot* table;
    Slot* followed;  // the new place of the slot asked to be followed, or null
  };

  // Makes a table of capacity slots holding the live slots of `from` (mask
  // fromMask; null when there is none), each in the first empty slot of its
  // probe sequence, taken in slot order; keys are neither hashed nor
  // compared. `follow`, a live slot of `from`, is followed to its new place.
  // Every slot of `from` is then destroyed, and the caller gives back its
  // memory with releaseEmptied (a set's inline slot has none of its own).
  //
  // Slots whose move may throw are copied instead, all of them before any
  // slot of `from` is destroyed: when a copy throws, `from` is left as it was,
  // the new table is given back and the exception passes on.
  static Rebuilt rebuild(Slot* from, uint64_t fromMask, uint64_t capacity, const Slot* follow = nullptr) {
    Rebuilt rebuilt{allocate(capacity), nullptr};
    if (from == nullptr) return rebuilt;
    if constexpr (std::is_nothrow_move_constructible_v<Slot>) {
      moveOut(from, fromMask, capacity - 1, follow, rebuilt);
    } else {
      try {
        copyOut(from, fromMask, capacity - 1, follow, rebuilt);
      } catch (...) {
        release(rebuilt.table, capacity);
        throw;
      }
      destroy(from, fromMask + 1);
    }
    return rebuilt;
  }

 private:
  // Fills slot, empty or deleted, with a slot made from args. When making or
  // assigning it throws, the slot is left empty or deleted as it was.
  template <typename... Args>
  static void fill(Slot* slot, Args&&... args) {
    if (slot->hash != kEmptySlot) {
      try {
        *slot = Slot(std::forward<Args>(args)...);
      } catch (...) {
        // The stored hash is assigned first: with the key or value half
        // assigned, the slot would read as live.
        slot->hash = kDeletedSlot;
        throw;
      }
      return;
    }
    try {
      new (slot) Slot(std::forward<Args>(args)...);
    } catch (...) {
      // The stored hash was written before the key or value copy threw: the
      // slot would read as live without its key and value.
      memset(static_cast<void*>(slot), 0, sizeof(Slot));
      throw;
    }
  }

  // Marks slot deleted and resets its key and value to their empty state.
  static void clear(Slot* slot) {
    slot->hash = kDeletedSlot;
    Slot empty{};
    empty.hash = kDeletedSlot;
    *slot = std::move(empty);
  }

  // Undoes fill(slot, ...) when what follows it fails: the slot is empty or
  // deleted again, as previousHash says it was.
  static void unfill(Slot* slot, uint64_t previousHash) {
    if (previousHash != kEmptySlot) {
      clear(slot);
      return;
    }
    slot->~Slot();
    memset(static_cast<void*>(slot), 0, sizeof(Slot));
  }

  // The first empty slot of the probe sequence of a stored hash.
  static Slot* firstEmpty(Slot* to, uint64_t toMask, uint64_t storedHash) {
    Probe probe(storedHash, toMask);
    while (to[probe.index()].hash != kEmptySlot) probe.advance();
    return &to[probe.index()];
  }

  // rebuild for slots that move without throwing: each slot of `from` is
  // destroyed as the pass goes by, while it is in the cache.
  static void moveOut(Slot* from, uint64_t fromMask, uint64_t toMask, const Slot* follow, Rebuilt& rebuilt) {
    Slot* to = rebuilt.table;
    // The first slot of a key's probe sequence is all but random.
    auto firstSlot = [from, to, toMask](uint64_t i) { return &to[from[i].hash & toMask]; };
    pass(fromMask, toMask + 1, firstSlot, [from, to, toMask, follow, &rebuilt](uint64_t i) {
      Slot& slot = from[i];
      if (slot.hash == kEmptySlot) return;
      if (isLive(slot.hash)) {
        Slot* place = firstEmpty(to, toMask, slot.hash);
        new (place) Slot(std::move(slot));
        if (&slot == follow) rebuilt.followed = place;
      }
      slot.~Slot();
    });
  }

  // rebuild for the others: `from` stays whole until every copy is made.
  static void copyOut(Slot* from, uint64_t fromMask, uint64_t toMask, const Slot* follow, Rebuilt& rebuilt) {
    for (uint64_t i = 0; i <= fromMask; ++i) {
      if (!isLive(from[i].hash)) continue;
      Slot* place = firstEmpty(rebuilt.table, toMask, from[i].hash);
      fill(place, std::move_if_noexcept(from[i]));
      if (&from[i] == follow) rebuilt.followed = place;
    }
  }

  static void destroy(Slot* slots, uint64_t capacity) {
    if constexpr (!std::is_trivially_destructible_v<Slot>) {
      // Keys were added in another order than their slots', so the memory
      // they own lies scattered.
      auto owned = [slots](uint64_t i) {
        const Slot& slot = slots[i];
        return slot.hash != kEmptySlot ? ownedMemory(slot.key) : &slot;
      };
      pass(capacity - 1, capacity, owned, [slots](uint64_t i) {
        if (slots[i].hash != kEmptySlot) slots[i].~Slot();
      });
    }
  }

  // Calls visit(i) for i = 0 ... last in order. When a table of capacity
  // slots is larger than a core's own caches hold, each visit first fetches
  // fetchAt(i + kAhead), memory that the visit kAhead later reaches at
  // random, so that the cache misses of several visits overlap.
  template <typename FetchAt, typename Visit>
  static void pass(uint64_t last, uint64_t capacity, FetchAt fetchAt, Visit visit) {
    constexpr uint64_t kAhead = 8;
    constexpr uint64_t kCachedBytes = uint64_t{1} << 20;
    uint64_t i = 0;
    if (capacity > kCachedBytes / sizeof(Slot)) {
      for (; i + kAhead <= last; ++i) {
        __builtin_prefetch(fetchAt(i + kAhead), 1);
        visit(i);
      }
    }
    for (; i <= last; ++i) visit(i);
  }
};

// Live slots in slot order: the first index >= from (or <= from going down)
// whose slot is live, or `end` when there is none.
template <typename Slot>
uint64_t nextLive(const Slot* slots, uint64_t from, uint64_t mask) {
  for (uint64_t i = from; i <= mask; ++i) {
    if (isLive(slots[i].hash)) return i;
  }
  return mask + 1;
}

// Lookup, placement and rebuild over an array of slots with a mask.
template <typename Slot, typename Key, typename KeyUtil>
struct SlotTable {
  // The live slot holding key (stored hash s), or null. With one live entry
  // only the first slot of the sequence can hold it (see shrinkDue); this also
  // serves a set's inline slot, which is never empty.
  static Slot* find(Slot* slots, uint64_t mask, uint64_t live, const Key& key, uint64_t s) {
    Probe probe(s, mask);
    for (;;) {
      Slot* slot = &slots[probe.index()];
      if (slot->hash == s && KeyUtil::equal(slot->key, key)) return slot;
      if (slot->hash == kEmptySlot || live == 1) return nullptr;
      probe.advance();
    }
  }

  // The live slot holding key, or null, found under KeyUtil::quickHash first
  // when the utility has one (see HashTypeUtil.h).
  static Slot* lookup(Slot* slots, uint64_t mask, uint64_t live, const Key& key) {
    if constexpr (requires { KeyUtil::quickHash(key); }) {
      Slot* slot = find(slots, mask, live, key, storedHashOf(KeyUtil::quickHash(key)));
      if (slot != nullptr || KeyUtil::quickHashIsHash(key)) return slot;
    }
    return find(slots, mask, live, key, storedHashOf(KeyUtil::hash(key)));
  }

  struct Placement {
    Slot* slot;    // the slot holding key, or the one to fill
    bool present;  // true when key is already in the table
  };

  // Where key (stored hash s) is, or else where it goes: the first deleted
  // slot passed before the first empty one, or that empty slot. The table
  // must have an empty slot, which the growth rule guarantees.
  static Placement place(Slot* slots, uint64_t mask, const Key& key, uint64_t s) {
    Slot* deleted = nullptr;
    for (Probe probe(s, mask);; probe.advance()) {
      Slot* slot = &slots[probe.index()];
      if (slot->hash == s && KeyUtil::equal(slot->key, key)) return {slot, true};
      if (slot->hash == kEmptySlot) return {deleted != nullptr ? deleted : slot, false};
      if (slot->hash == kDeletedSlot && deleted == nullptr) deleted = slot;
    }
  }
};

// A forward iterator over the live slots of a table, in slot order.
template <typename Slot>
class LiveSlotIterator {
 public:
  LiveSlotIterator(Slot* slots, uint64_t index, uint64_t mask) : slots_(slots), index_(index), mask_(mask) {}
  Slot& operator*() const { return slots_[index_]; }
  Slot* operator->() const { return &slots_[index_]; }
  LiveSlotIterator& operator++() {
    index_ = nextLive(slots_, index_ + 1, mask_);
    return *this;
  }
  bool operator==(const LiveSlotIterator& other) const { return index_ == other.index_; }

 private:
  Slot* slots_;
  uint64_t index_;
  uint64_t mask_;
};

}  // namespace impl
}  // namespace vqtl

#endif
