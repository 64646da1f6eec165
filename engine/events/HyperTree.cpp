#include "events/HyperTree.h"

#include <algorithm>

namespace com::veloq::zavuvivivu {

HyperTree::HyperTree(unsigned floatDims, unsigned decimalDims, unsigned integerDims, unsigned stringDims,
                     unsigned /*seed*/, std::bitset<32> exactKeyExcluded)
    : floatDims_(floatDims),
      decimalDims_(decimalDims),
      integerDims_(integerDims),
      stringDims_(stringDims),
      exactKeyExcluded_(exactKeyExcluded) {
  // Summed in 64 bits so that huge counts cannot wrap into the valid range.
  uint64_t n = uint64_t{floatDims} + decimalDims + integerDims + stringDims;
  if (n == 0 || n > 32) throw HyperTreeException();
}

HyperTree::HyperTree(const HyperTree& other)
    : floatDims_(other.floatDims_),
      decimalDims_(other.decimalDims_),
      integerDims_(other.integerDims_),
      stringDims_(other.stringDims_),
      exactKeyExcluded_(other.exactKeyExcluded_) {}

HyperTree::~HyperTree() {
  for (Leaf* leaf : leaves_) delete leaf;
}

HyperTree::Kind HyperTree::kind(unsigned dim) const {
  if (dim < floatDims_) return kFloat;
  if (dim < floatDims_ + decimalDims_) return kDecimal;
  if (dim < floatDims_ + decimalDims_ + integerDims_) return kInteger;
  if (dim < dimensions()) return kString;
  return kNone;
}

void* HyperTree::add(void* data, HyperVolume& volume) {
  auto* leaf = new Leaf{data, volume};
  leaves_.push_back(leaf);
  return leaf;
}

void HyperTree::remove(HyperVolume&, void* handle) {
  auto it = std::find(leaves_.begin(), leaves_.end(), static_cast<Leaf*>(handle));
  if (it == leaves_.end()) return;
  delete *it;
  leaves_.erase(it);
}

void HyperTree::find(const HyperVolume& probe, vqtl::Vector<void*>& results) const {
  results.setCount(0);
  for (const Leaf* leaf : leaves_) {
    if (leaf->volume.contains(probe)) results.add(leaf->data);
  }
}

}  // namespace com::veloq::zavuvivivu
