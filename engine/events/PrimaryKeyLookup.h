// HyperTree::PrimaryKeyLookup: the exact-key store of a HyperTree, a hash
// map from one dimension's value (the lookup's dimension, chosen by the
// first box the tree receives that can serve) to the boxes that pin it:
//  - exact boxes pin that dimension to a single inclusive value and leave
//    every other dimension open: they are kept as the set of their data
//    pointers (the volume goes to its exact-key form);
//  - keyed boxes pin an integer or string dimension the same way and bound
//    other dimensions too: each keeps its own copy of its bounds, with the
//    key dimension opened, and is checked against the probe after the hash
//    probe found its key. Up to kKeyedPerKey keyed boxes share one key;
//    further ones go to the tree, whose split values prune them by their
//    other bounds.
// So a listener that names one value of a field is found with one probe
// whatever else its template constrains.
//
// A string key in the map shares the block of the first volume that brought
// it; later volumes with the same key are switched to that block, so equal
// keys share one. Each string key counts on both of its dimension's string
// counters of the tree, as a leaf with those bounds would.
//
// Contracts: used only by its tree, with volumes made for that tree.
// tryAdd returns the handle: the data pointer for an exact box, the keyed
// box's record otherwise (the volume is then marked keyed). tryRemove takes
// a volume that tryAdd accepted and the handle it returned. find appends
// the exact boxes of one key in ascending pointer order (a pointer added
// twice as an exact box under one key is held once), then its keyed boxes
// that contain the probe, most recently added first.
//
// The map is an open-addressed table (linear probing, backward-shift
// removal) whose slots hold the key, its exact pointers and the head of its
// keyed boxes, so that a probe reads one slot before it reaches a box.
//
// Thread safety: that of its tree (none of its own).
#ifndef VQENGINE_EVENTS_PRIMARYKEYLOOKUP_H
#define VQENGINE_EVENTS_PRIMARYKEYLOOKUP_H

#include <cstdint>
#include <vector>

#include "events/HyperTree.h"

namespace com::veloq::zavuvivivu {

class HyperTree::PrimaryKeyLookup {
 public:
  PrimaryKeyLookup(HyperTree& tree, unsigned dim);
  // Releases the string keys' blocks.
  ~PrimaryKeyLookup();
  PrimaryKeyLookup(const PrimaryKeyLookup&) = delete;
  PrimaryKeyLookup& operator=(const PrimaryKeyLookup&) = delete;

  // The most keyed boxes under one key.
  static constexpr unsigned kKeyedPerKey = 64;

  // Takes (data, volume) when volume is an exact or keyed box on this
  // lookup's dimension and returns the handle; null (nothing changed)
  // otherwise.
  void* tryAdd(void* data, HyperVolume& volume);
  void tryRemove(HyperVolume& volume, void* handle);
  // Appends the data stored under the probe's value of the key dimension.
  void find(const PartitionType* probe, vqtl::Vector<void*>& results) const;

  // Pairs taken by tryAdd and not yet removed.
  unsigned size() const { return pairs_; }

 private:
  // The data pointers of one key, ascending and without repeats, in one
  // word: null, the only pointer (low bit clear: data pointers are
  // objects), or with the low bit set a table of two or more. So a key with
  // one listener costs no allocation beyond its slot. Copied bytewise when
  // its slot moves; release frees what it holds.
  class PointerSet {
   public:
    void release() {
      if (isTable()) delete table();
      word_ = 0;
    }

    void insert(void* p);
    void erase(void* p);
    bool empty() const { return word_ == 0; }
    void appendTo(vqtl::Vector<void*>& results) const;

   private:
    bool isTable() const { return (word_ & 1) != 0; }
    std::vector<void*>* table() const { return reinterpret_cast<std::vector<void*>*>(word_ & ~uintptr_t{1}); }
    void setTable(std::vector<void*>* table) { word_ = reinterpret_cast<uintptr_t>(table) | 1; }

    uintptr_t word_ = 0;
  };

  // A keyed box: its data, the next box under the same key, then the
  // 2N + 1 entries of its bounds with the key dimension opened. One link
  // only: a key holds at most kKeyedPerKey boxes, so removal may walk the
  // list, and the block of a two-dimension box fits the 96-byte class.
  struct KeyedBox {
    void* data;
    KeyedBox* next;
    PartitionType* bounds() { return reinterpret_cast<PartitionType*>(this + 1); }
    const PartitionType* bounds() const { return reinterpret_cast<const PartitionType*>(this + 1); }
  };

  // A slot of the table: everything stored under one key. tag is 0 for an
  // empty slot, else the key's hash with its low bit set.
  struct Slot {
    PartitionType key;
    PointerSet exact;
    KeyedBox* keyed;
    uint32_t keyedCount;
    uint32_t tag;
    bool empty() const { return exact.empty() && keyed == nullptr; }
  };

  // The pool of keyed boxes of trees with dims dimensions (1 to 32): blocks
  // of exactly a box and its 2 * dims + 1 entries, so that no size header
  // pushes a box into the next size class.
  static ObjectPool& boxPool(unsigned dims);

  uint32_t tagOf(const PartitionType& key) const;
  // The slot of key, or null.
  Slot* findSlot(const PartitionType& key) const;
  // The slot of key, made (with the key's string block retained) when new;
  // inserted tells which.
  Slot* slotFor(const PartitionType& key, bool& inserted);
  // Removes an emptied slot, releasing a string key's block; later slots
  // of its run move back.
  void eraseIfEmpty(Slot* slot);
  void grow();
  KeyedBox* newKeyedBox(void* data, const HyperVolume& volume);
  void freeKeyedBox(KeyedBox* box);
  // Adds delta to both string counters of the key dimension.
  void countKey(int delta);

  HyperTree& tree_;
  unsigned dim_;
  PartitionType::Disc kind_;
  unsigned pairs_ = 0;
  // Capacity - 1 (a power of two minus one), or 0 before the first key.
  uint32_t mask_ = 0;
  uint32_t keys_ = 0;
  Slot* slots_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
