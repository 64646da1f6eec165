// HyperTree: an index of boxes (HyperVolume) with an opaque data pointer
// each, answering which stored boxes contain a probe box. Event types index
// their listeners' templates with it (one empty prototype per type, copied
// into every context's matcher); the engine finds actions by source line and
// file with a tree of one integer and one string dimension.
//
// Two stores sit behind one interface:
//  - an exact-key lookup (PrimaryKeyLookup) for boxes that pin one
//    dimension to a single value: those that leave every other dimension
//    open, and those that pin an integer or string dimension and bound
//    others too (checked after the hash probe); it is created with the
//    first such box and keeps that dimension;
//  - a tree of branches. An internal branch holds a split value for every
//    bound and keys each child by which bounds lie at or above their split
//    (one bit per bound); its children sit in a crit-bit trie whose inner
//    nodes carry the AND of the keys below, so one AND prunes every child
//    that cannot contain the probe. Buckets at the bottom hold up to 13
//    slots and split on the 14th; boxes with identical bounds share one slot
//    (a group). A branch whose child holds more than three quarters of its
//    slots is rebuilt in random order; a branch down to three slots becomes
//    a bucket again.
//
//   HyperTree tree(0, 0, 1, 1);            // one integer, one string dimension
//   HyperVolume box(&tree, false);         // x in [10, 20], file "a"
//   ...
//   void* handle = tree.add(listener, box);  // keep box and handle
//   HyperVolume probe(&tree, true);        // the event's point
//   ...
//   tree.find(probe, results);             // listener when the point is inside
//   tree.remove(box, handle);
//
// Contracts: a tree has 1 to 32 dimensions, numbered in the kind order float,
// decimal, integer, string (HyperTreeException otherwise). add may turn the
// volume into its exact-key form or mark it keyed; the caller keeps that
// volume, unchanged, and the returned handle and passes both to remove; anything else given to remove is
// outside the contract and not detected. The tree must outlive every volume
// made for it (their entry arrays come from its pool). find returns
// exact-key matches first (in ascending pointer order), then the keyed
// boxes of the probe's key that contain it, then tree matches in traversal
// order, which depends on the random rebuild order. A pair is found
// once; a data pointer stored under two boxes may be found twice. Data
// pointers are addresses of objects, so even: the exact-key lookup keeps
// the low bit for itself. Bounds and
// probe values are compared as written, so a NaN compares false everywhere:
// callers keep NaN out of stored boxes and probes (event types refuse a NaN
// template value and place an event's NaN at 0, discarding the matches that
// constrain that field).
//
// Thread safety: no lock. A tree belongs to one context's matcher and is used
// only by the thread running that context; concurrent find calls without
// any add or remove are safe. The pools it uses are thread safe.
#ifndef VQENGINE_EVENTS_HYPERTREE_H
#define VQENGINE_EVENTS_HYPERTREE_H

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "events/HyperVolume.h"
#include "events/PartitionType.h"
#include "platform/FastRandomNG.h"
#include "platform/ObjectPool.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

// Thrown for a tree without dimensions or with more than 32.
class HyperTreeException {};

struct HyperBranch;
struct HyperLeaf;
struct HyperNodeList;

class HyperTree {
 public:
  class PrimaryKeyLookup;

  // The kinds of dimension, in the order dimensions are numbered.
  using Kind = PartitionType::Disc;
  using enum PartitionType::Disc;

  // seed 0 keeps the generator's own (time-based) seed for the rebuild
  // order; any other value reseeds it. exactKeyExcluded names dimensions
  // that may not serve as the exact key.
  HyperTree(unsigned floatDims, unsigned decimalDims, unsigned integerDims, unsigned stringDims, unsigned seed = 0,
            std::bitset<32> exactKeyExcluded = {});
  // An empty tree with other's dimensions, exclusions and string counters.
  HyperTree(const HyperTree& other);
  HyperTree& operator=(const HyperTree&) = delete;
  ~HyperTree();

  // Stores (data, volume); returns the handle for remove: data itself when
  // the exact-key lookup took the pair as an exact box, its record there
  // for a keyed box, else the tree's leaf.
  void* add(void* data, HyperVolume& volume);
  void remove(HyperVolume& volume, void* handle);
  // Replaces results with the data of every stored box containing probe.
  // A results vector grown beyond 32 entries gives its storage back first.
  void find(const HyperVolume& probe, vqtl::Vector<void*>& results) const;

  unsigned size() const { return volumeCount_; }
  bool empty() const { return volumeCount_ == 0; }

  // What volumes made for this tree use.
  unsigned dimensions() const { return boundCount_ / 2; }
  unsigned getFloatDims() const { return floatDims_; }
  unsigned getDecimalDims() const { return decimalDims_; }
  unsigned getIntegerDims() const { return integerDims_; }
  unsigned getStringDims() const { return stringDims_; }
  // The kind of dimension dim; kNone beyond the last one.
  Kind kind(unsigned dim) const {
    return PartitionType::kindOf(dim, floatDims_, decimalDims_, integerDims_, stringDims_);
  }
  // For a string entry j (1 to 2N): how many stored boxes have units there.
  unsigned getStringBoundCount(unsigned j) const { return stringBoundCounts_[j]; }
  const std::bitset<32>& getExactKeyExcluded() const { return exactKeyExcluded_; }

  // The split value between two sorted bound values lo < hi of a kind: the
  // mean (integers rounded toward minus infinity, without overflow), or hi
  // where the mean comes out equal to lo.
  static double midpoint(double lo, double hi);
  static decimal64 midpoint(decimal64 lo, decimal64 hi);
  static int64_t midpoint(int64_t lo, int64_t hi);

  // What the tree's walk sees (for diagnostics and tests).
  struct Shape {
    unsigned internalBranches = 0;
    unsigned buckets = 0;
    unsigned groups = 0;
    // The most slots in one bucket.
    unsigned largestBucket = 0;
    // Internal branches on the longest path from the root.
    unsigned height = 0;
  };
  // Walks the whole tree and fills shape; false when a link, position,
  // count, trie mask or child key is inconsistent.
  bool checkShape(Shape& shape) const;

 private:
  void init();
  // The last entry (1 to 2N) of each kind's slots: floats end at 2F,
  // decimals at 2(F + D), integers at 2(F + D + I), strings at 2N.
  unsigned kindEnd(Kind k) const;
  uint64_t allBits() const { return boundCount_ == 64 ? ~uint64_t{0} : (uint64_t{1} << boundCount_) - 1; }
  // Adds delta to the counter of every string entry of bounds with units.
  void countStringBounds(const PartitionType* bounds, int delta);

  void insertLeafIntoTree(HyperBranch* branch, HyperLeaf* leaf, bool merge);
  void appendSlot(HyperBranch* bucket, HyperLeaf* slot);
  // Makes leaf a member of slot's group, turning slot into one if needed.
  void joinGroup(HyperLeaf* slot, HyperLeaf* leaf);
  // Splits a full bucket receiving leaf: the bucket becomes internal.
  void splitBucket(HyperBranch* bucket, HyperLeaf* leaf);
  void createSplit(HyperLeaf* const* leaves, HyperBranch* branch);
  // Rebuilds the subtree of branch with its slots and leaf, inserted in
  // random order.
  void rebalanceBranch(HyperBranch* branch, HyperLeaf* leaf);
  // Turns an internal branch with few slots back into a bucket.
  void contractBranch(HyperBranch* branch);
  // Appends every slot below branch to out (oneSide subtrees first, buckets
  // in slot order) and frees what lies below branch; branch keeps its own
  // memory but loses its slots, node list and split point.
  void extractLeavesRecursive(HyperBranch* branch, vqtl::Vector<HyperLeaf*>& out);
  void extractFromNodes(HyperNodeList* node, vqtl::Vector<HyperLeaf*>& out);

  // One bit per entry, entry 1 the most significant: a[j] < b[j], XOR flip.
  uint64_t compareKey(const PartitionType* a, const PartitionType* b, uint64_t flip) const;
  uint64_t generateKey(const PartitionType* split, const PartitionType* bounds) const;
  uint64_t generateSearchKey(const PartitionType* probe, const PartitionType* split) const;
  void keySearch(const HyperNodeList* node, uint64_t searchKey, const PartitionType* probe,
                 vqtl::Vector<void*>& results) const;
  void leafSearch(const HyperBranch* bucket, const PartitionType* probe, vqtl::Vector<void*>& results) const;
  bool identicalLeaves(const HyperLeaf* a, const HyperLeaf* b) const;
  bool identicalBounds(const PartitionType* a, const PartitionType* b) const;
  // The low 24 bits of the leaf hash of bounds.
  uint32_t hashPartition(const PartitionType* bounds) const;

  // Checks the subtree of branch; adds its slots to slots and its stored
  // pairs to pairs.
  bool checkBranch(const HyperBranch* branch, unsigned level, Shape& shape, unsigned& slots, unsigned& pairs) const;
  bool checkNodes(const HyperBranch* branch, const HyperNodeList* node, unsigned level, Shape& shape,
                  unsigned& slots, unsigned& pairs) const;
  bool keysMatch(const HyperBranch* branch, const HyperBranch* below, uint64_t key) const;

  void leaveGroup(HyperLeaf* member);
  void leaveBucket(HyperLeaf* leaf);
  void freeLeaf(HyperLeaf* leaf);
  void freeSlot(HyperLeaf* slot);
  void freeSplitPoint(HyperBranch* branch);
  void freeBranch(HyperBranch* branch);
  void freeSubtree(HyperBranch* branch);

  vqsl::FastRandomNG rng_;
  HyperBranch* root_;
  unsigned floatDims_;
  unsigned decimalDims_;
  unsigned integerDims_;
  unsigned stringDims_;
  unsigned boundCount_;
  unsigned volumeCount_ = 0;
  // 2N + 1 counters; entry j counts the stored boxes with units in string
  // slot j (leaves and exact keys alike).
  std::vector<unsigned> stringBoundCounts_;
  std::bitset<32> exactKeyExcluded_;
  PrimaryKeyLookup* primaryKeyLookup_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
