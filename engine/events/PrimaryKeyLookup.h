// HyperTree::PrimaryKeyLookup: the exact-key store of a HyperTree. Boxes
// that pin one dimension (the lookup's, chosen by the first such box the
// tree receives) to a single inclusive value and leave every other
// dimension open are kept in a hash map from that value to the set of their
// data pointers, so that a single-value listener is found with one probe.
//
// A string key in the map shares the block of the first volume that brought
// it; later volumes with the same key are switched to that block, so equal
// keys share one. Each string key counts on both of its dimension's string
// counters of the tree, as a leaf with those bounds would.
//
// Contracts: used only by its tree, with volumes made for that tree.
// tryRemove takes a volume that tryAdd accepted and the same data pointer.
// find appends the data of one key in ascending pointer order; a pointer
// added twice under one key is held once.
//
// Thread safety: that of its tree (none of its own).
#ifndef VQENGINE_EVENTS_PRIMARYKEYLOOKUP_H
#define VQENGINE_EVENTS_PRIMARYKEYLOOKUP_H

#include <unordered_map>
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

  // Takes (data, volume) when volume converts to the exact-key form on this
  // lookup's dimension and returns data; null (nothing changed) otherwise.
  void* tryAdd(void* data, HyperVolume& volume);
  void tryRemove(HyperVolume& volume, void* data);
  // Appends the data stored under the probe's value of the key dimension.
  void find(const PartitionType* probe, vqtl::Vector<void*>& results) const;

  // Pairs taken by tryAdd and not yet removed.
  unsigned size() const { return pairs_; }

 private:
  // The data pointers of one key, ascending and without repeats. The first
  // lies inline and the rest are made only for a second pointer, so a key
  // with one listener costs no allocation beyond its map node.
  class PointerSet {
   public:
    PointerSet() = default;
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;
    ~PointerSet() { delete rest_; }

    void insert(void* p);
    void erase(void* p);
    bool empty() const { return first_ == nullptr; }
    void appendTo(vqtl::Vector<void*>& results) const;

   private:
    void* first_ = nullptr;
    std::vector<void*>* rest_ = nullptr;
  };

  // Adds delta to both string counters of the key dimension.
  void countKey(int delta);

  HyperTree& tree_;
  unsigned dim_;
  PartitionType::Disc kind_;
  unsigned pairs_ = 0;
  std::unordered_map<PartitionType, PointerSet, PartitionType::Hash, PartitionType::Equal> map_;
};

}  // namespace com::veloq::zavuvivivu

#endif
