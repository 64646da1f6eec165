/*
 * Answers which listeners want an event with a given key by a hash probe on one dimension of the
 * tree. Volumes go into an open-addressing table with one slot per distinct key: those accepted by
 * the exact form are stored as bare pointers, the others as boxes whose remaining bounds are
 * checked after the probe. tryAdd returns a handle that the caller must give back to tryRemove
 * with the same volume. Adding or removing a key may move slots, so a slot pointer must not be
 * kept across either.
 */
#include "events/PrimaryKeyLookup.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include "events/HyperVolume.h"
#include "platform/ObjectPool.h"

namespace com::veloq::zavuvivivu {

// There is one pool for each dimension count from 1 to 32, which is the permitted range of dims. A
// box carries 2n + 1 entries behind its header: for 3 dimensions that is 7, with entry 0 first and
// then a lower and upper bound at 1 and 2, 3 and 4, 5 and 6.
ObjectPool& HyperTree::PrimaryKeyLookup::boxPool(unsigned dims) {
  // Built once and never destroyed, as the volumes' entry pools are.
  static ObjectPool* const pools = [] {
    auto* all = static_cast<ObjectPool*>(::operator new(32 * sizeof(ObjectPool)));
    for (unsigned n = 1; n <= 32; ++n) {
      new (&all[n - 1]) ObjectPool(sizeof(KeyedBox) + (2 * n + 1) * sizeof(PartitionType), "");
    }
    return all;
  }();
  return pools[dims - 1];
}

HyperTree::PrimaryKeyLookup::PrimaryKeyLookup(HyperTree& tree, unsigned dim)
    : tree_(tree), dim_(dim), kind_(tree.kind(dim)) {}

HyperTree::PrimaryKeyLookup::~PrimaryKeyLookup() {
  for (uint32_t i = 0; slots_ != nullptr && i <= mask_; ++i) {
    Slot& slot = slots_[i];
    if (slot.tag == 0) continue;
    for (KeyedBox* box = slot.keyed; box != nullptr;) {
      // The link is read before the box goes back to its pool.
      KeyedBox* next = box->next;
      freeKeyedBox(box);
      box = next;
    }
    slot.exact.release();
    if (kind_ == PartitionType::kString) slot.key.s.release();
  }
  delete[] slots_;
}

// Adjusts the counts of both bounds of the key dimension; for dimension 2 these are entries 5 and
// 6.
void HyperTree::PrimaryKeyLookup::countKey(int delta) {
  tree_.stringBoundCounts_[2 * dim_ + 1] += delta;
  tree_.stringBoundCounts_[2 * dim_ + 2] += delta;
}

uint32_t HyperTree::PrimaryKeyLookup::tagOf(const PartitionType& key) const {
  uint64_t h = PartitionType::Hash{kind_}(key);
  // Tag 0 marks an empty slot, so the lowest bit is forced on. A hash folded to 6 becomes tag 7,
  // whose home in a table of 8 is slot 7.
  return static_cast<uint32_t>(h ^ (h >> 32)) | 1u;
}

HyperTree::PrimaryKeyLookup::Slot* HyperTree::PrimaryKeyLookup::findSlot(const PartitionType& key) const {
  if (slots_ == nullptr) return nullptr;
  const uint32_t tag = tagOf(key);
  for (uint32_t i = tag & mask_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    // An empty slot ends the search, which is right only because eraseIfEmpty closes the gaps that
    // removals leave.
    if (slot.tag == 0) return nullptr;
    if (slot.tag == tag && PartitionType::equal(kind_, slot.key, key)) return &slot;
  }
}

// The table grows before a new key would push it past three quarters: with 8 slots, the sixth key
// still fits (24 > 24 is false) and the seventh doubles the table (28 > 24).
HyperTree::PrimaryKeyLookup::Slot* HyperTree::PrimaryKeyLookup::slotFor(const PartitionType& key, bool& inserted) {
  inserted = false;
  if (Slot* slot = findSlot(key)) return slot;
  // At most three quarters full, so every probe meets an empty slot.
  if (slots_ == nullptr || 4 * (uint64_t{keys_} + 1) > 3 * (uint64_t{mask_} + 1)) grow();
  // The position is worked out only now, because grow changes the mask.
  const uint32_t tag = tagOf(key);
  uint32_t i = tag & mask_;
  while (slots_[i].tag != 0) i = (i + 1) & mask_;
  Slot& slot = slots_[i];
  slot = Slot{};
  slot.key = key;
  slot.tag = tag;
  // The slot holds its own reference to the key string, given up in eraseIfEmpty or the
  // destructor.
  if (kind_ == PartitionType::kString) key.s.retain();
  ++keys_;
  inserted = true;
  return &slot;
}

void HyperTree::PrimaryKeyLookup::grow() {
  // The capacity starts at 8 and doubles, staying a power of two as the masking requires.
  const uint32_t capacity = slots_ == nullptr ? 8 : 2 * (mask_ + 1);
  Slot* old = slots_;
  const uint32_t oldCapacity = old == nullptr ? 0 : mask_ + 1;
  slots_ = new Slot[capacity]();
  mask_ = capacity - 1;
  for (uint32_t k = 0; k < oldCapacity; ++k) {
    if (old[k].tag == 0) continue;
    uint32_t i = old[k].tag & mask_;
    while (slots_[i].tag != 0) i = (i + 1) & mask_;
    // A plain copy hands over the key reference, pointer set and box chain, so nothing is released
    // from the old array. The stored tag saves hashing the key again.
    slots_[i] = old[k];
  }
  delete[] old;
}

void HyperTree::PrimaryKeyLookup::eraseIfEmpty(Slot* slot) {
  if (!slot->empty()) return;
  if (kind_ == PartitionType::kString) slot->key.s.release();
  slot->exact.release();
  --keys_;
  // Backward shift: a later slot of the run moves into the hole unless its
  // home lies after the hole.
  uint32_t hole = static_cast<uint32_t>(slot - slots_);
  for (uint32_t j = (hole + 1) & mask_; slots_[j].tag != 0; j = (j + 1) & mask_) {
    const uint32_t home = slots_[j].tag & mask_;
    // Compares the distance from home with the distance from the hole, both modulo the capacity.
    // With 8 slots and the hole at 3, an entry in slot 4 whose home is 3 moves (1 >= 1), while one
    // in slot 5 at its home 5 stays (0 >= 1 is false once the hole is at 4).
    if (((j - home) & mask_) >= ((j - hole) & mask_)) {
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  // The contents of this slot were either released above or moved on, so it is just cleared.
  slots_[hole] = Slot{};
}

HyperTree::PrimaryKeyLookup::KeyedBox* HyperTree::PrimaryKeyLookup::newKeyedBox(void* data,
                                                                                const HyperVolume& volume) {
  auto* box = static_cast<KeyedBox*>(boxPool(tree_.dimensions()).alloc());
  box->data = data;
  box->next = nullptr;
  PartitionType* bounds = box->bounds();
  HyperVolume::copyEntries(tree_, volume.getEntries(), bounds);
  // The hash probe has answered the key dimension: open it, so that the
  // check after the probe looks only at the other bounds.
  PartitionType& lower = bounds[2 * dim_ + 1];
  PartitionType& upper = bounds[2 * dim_ + 2];
  if (kind_ == PartitionType::kString) {
    // The copied key strings are released before being overwritten, or their references would be
    // lost.
    lower.s.release();
    upper.s.release();
    lower.s = HyperString::none(false, false);
    upper.s = HyperString::none(true, false);
  } else {
    lower.i = std::numeric_limits<int64_t>::min();
    upper.i = std::numeric_limits<int64_t>::min();
  }
  return box;
}

void HyperTree::PrimaryKeyLookup::freeKeyedBox(KeyedBox* box) {
  HyperVolume::releaseEntries(tree_, box->bounds());
  boxPool(tree_.dimensions()).free(box);
}

// The handle is data itself for an exact volume, the new box for a keyed one, and null when the
// volume is not taken; a volume marked keyed tells tryRemove which kind it has.
void* HyperTree::PrimaryKeyLookup::tryAdd(void* data, HyperVolume& volume) {
  bool inserted = false;
  if (volume.tryPrimaryKeyOptimization(dim_).first) {
    Slot* slot = slotFor(volume.getKeyValue(), inserted);
    if (kind_ == PartitionType::kString) {
      countKey(1);
      // Equal keys share the slot's block.
      if (!inserted) volume.shareKeyValue(slot->key);
    }
    slot->exact.insert(data);
    ++pairs_;
    return data;
  }
  if (!volume.keyDimension(dim_)) return nullptr;
  const PartitionType& key = volume.getEntries()[2 * dim_ + 1];
  Slot* found = findSlot(key);
  // The limit is tested before anything is allocated or inserted, so a refused volume leaves no
  // trace.
  if (found != nullptr && found->keyedCount >= kKeyedPerKey) return nullptr;
  KeyedBox* box = newKeyedBox(data, volume);
  Slot* slot = found != nullptr ? found : slotFor(key, inserted);
  box->next = slot->keyed;
  slot->keyed = box;
  ++slot->keyedCount;
  ++pairs_;
  // The box's own key bounds have been opened, so the key strings are counted separately from the
  // box's other string bounds.
  if (kind_ == PartitionType::kString) countKey(1);
  tree_.countStringBounds(box->bounds(), 1);
  volume.setKeyed(true);
  return box;
}

void HyperTree::PrimaryKeyLookup::tryRemove(HyperVolume& volume, void* handle) {
  // The counts drop before any lookup, so this must be called only for a volume that tryAdd
  // accepted.
  --pairs_;
  if (kind_ == PartitionType::kString) countKey(-1);
  if (volume.isKeyed()) {
    auto* box = static_cast<KeyedBox*>(handle);
    // The key comes from the volume, since the box no longer holds it.
    Slot* slot = findSlot(volume.getEntries()[2 * dim_ + 1]);
    volume.setKeyed(false);
    tree_.countStringBounds(box->bounds(), -1);
    if (slot != nullptr) {
      // Following the links by address lets the first box be removed in the same way as a later
      // one.
      KeyedBox** link = &slot->keyed;
      while (*link != nullptr && *link != box) link = &(*link)->next;
      if (*link == box) *link = box->next;
    }
    freeKeyedBox(box);
    if (slot == nullptr) return;
    --slot->keyedCount;
    eraseIfEmpty(slot);
    return;
  }
  Slot* slot = findSlot(volume.getKeyValue());
  if (slot == nullptr) return;
  slot->exact.erase(handle);
  eraseIfEmpty(slot);
}

void HyperTree::PrimaryKeyLookup::find(const PartitionType* probe, vqtl::Vector<void*>& results) const {
  const Slot* slot = findSlot(probe[2 * dim_ + 1]);
  if (slot == nullptr) return;
  slot->exact.appendTo(results);
  for (const KeyedBox* box = slot->keyed; box != nullptr; box = box->next) {
    // The key dimension was opened in the box, so these checks decide on the remaining dimensions
    // only.
    if (HyperVolume::leafMatch(tree_, box->bounds(), probe) && HyperVolume::edgeCheck(tree_, box->bounds(), probe)) {
      results.add(box->data);
    }
  }
}

// The word is 0 when empty, a single pointer, or a sorted table of two or more. A null pointer
// would look like the empty set, so p must not be null. Inserting a pointer already present
// changes nothing.
void HyperTree::PrimaryKeyLookup::PointerSet::insert(void* p) {
  if (word_ == 0) {
    word_ = reinterpret_cast<uintptr_t>(p);
    return;
  }
  if (!isTable()) {
    void* only = reinterpret_cast<void*>(word_);
    if (p == only) return;
    auto* pointers = new std::vector<void*>{only, p};
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not promise.
    if (std::less<void*>()(p, only)) std::swap((*pointers)[0], (*pointers)[1]);
    setTable(pointers);
    return;
  }
  std::vector<void*>& pointers = *table();
  auto at = std::lower_bound(pointers.begin(), pointers.end(), p, std::less<void*>());
  if (at == pointers.end() || *at != p) pointers.insert(at, p);
}

void HyperTree::PrimaryKeyLookup::PointerSet::erase(void* p) {
  if (!isTable()) {
    if (reinterpret_cast<void*>(word_) == p) word_ = 0;
    return;
  }
  std::vector<void*>* pointers = table();
  auto at = std::lower_bound(pointers->begin(), pointers->end(), p, std::less<void*>());
  if (at == pointers->end() || *at != p) return;
  pointers->erase(at);
  // A table holds at least two pointers, so an erase leaves one or more and never an empty table.
  if (pointers->size() == 1) {
    // Back to the one-word form: a key left with one listener holds no
    // table.
    word_ = reinterpret_cast<uintptr_t>(pointers->front());
    delete pointers;
  }
}

void HyperTree::PrimaryKeyLookup::PointerSet::appendTo(vqtl::Vector<void*>& results) const {
  if (word_ == 0) return;
  if (!isTable()) {
    results.add(reinterpret_cast<void*>(word_));
    return;
  }
  for (void* p : *table()) results.add(p);
}

}  // namespace com::veloq::zavuvivivu
