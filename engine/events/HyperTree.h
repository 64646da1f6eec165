// HyperTree: an index of boxes (HyperVolume) with an opaque data pointer
// each, answering which stored boxes contain a probe box. Event types index
// their listeners' templates with it; the engine finds actions by source
// line and file with a tree of one integer and one string dimension.
//
// This version keeps its pairs in one list and tests every box on find; its
// interface is the one the balanced index keeps.
//
// Contracts: a tree has 1 to 32 dimensions, in the kind order float,
// decimal, integer, string (HyperTreeException otherwise). remove takes the
// volume and handle of the matching add; anything else is outside the
// contract. The tree must outlive the volumes made for it.
//
// Thread safety: no lock of its own; callers serialise all use of a tree
// (a reader/writer lock allows concurrent find).
#ifndef VQENGINE_EVENTS_HYPERTREE_H
#define VQENGINE_EVENTS_HYPERTREE_H

#include <bitset>
#include <cstdint>
#include <vector>

#include "events/HyperVolume.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

// Thrown for a tree without dimensions or with more than 32.
class HyperTreeException {};

class HyperTree {
 public:
  // The kinds of dimension, in the order dimensions are numbered.
  enum Kind : int { kFloat = 0, kDecimal = 1, kInteger = 2, kString = 3, kNone = -1 };

  // seed 0 keeps the default seed of the balanced index's reinsertion order;
  // exactKeyExcluded names dimensions that may not serve as an exact key.
  HyperTree(unsigned floatDims, unsigned decimalDims, unsigned integerDims, unsigned stringDims, unsigned seed = 0,
            std::bitset<32> exactKeyExcluded = {});
  // An empty tree with the same dimensions.
  HyperTree(const HyperTree& other);
  HyperTree& operator=(const HyperTree&) = delete;
  ~HyperTree();

  // Stores (data, volume) and returns the handle for remove.
  void* add(void* data, HyperVolume& volume);
  void remove(HyperVolume& volume, void* handle);
  // Replaces results with the data of every stored box containing probe.
  void find(const HyperVolume& probe, vqtl::Vector<void*>& results) const;

  unsigned size() const { return static_cast<unsigned>(leaves_.size()); }
  bool empty() const { return leaves_.empty(); }

  unsigned dimensions() const { return floatDims_ + decimalDims_ + integerDims_ + stringDims_; }
  Kind kind(unsigned dim) const;

 private:
  struct Leaf {
    void* data;
    HyperVolume volume;
  };

  unsigned floatDims_;
  unsigned decimalDims_;
  unsigned integerDims_;
  unsigned stringDims_;
  std::bitset<32> exactKeyExcluded_;
  std::vector<Leaf*> leaves_;
};

}  // namespace com::veloq::zavuvivivu

#endif
