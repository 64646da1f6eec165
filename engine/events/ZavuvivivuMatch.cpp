/*
 * Gives a matcher three copies of one prototype tree and, lazily, one probe volume per tree. A
 * null type or prototype leaves all the tree pointers null, and the sets then hold every leaf.
 */
#include "events/ZavuvivivuMatch.h"

#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEventType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuMatch::ZavuvivivuMatch(ZavuvivivuEventType* type)
    : ZavuvivivuMatch(type == nullptr ? nullptr : type->getIndexPrototype()) {}

ZavuvivivuMatch::ZavuvivivuMatch(const HyperTree* prototype)
    : matchedTree(nullptr), unmatchedTree(nullptr), completedTree(nullptr) {
  if (prototype == nullptr) return;
  // The first two copies stay in smart pointers until the third is made: if a later copy throws,
  // the destructor does not run and raw members would leak.
  std::unique_ptr<HyperTree> matched(new HyperTree(*prototype));
  std::unique_ptr<HyperTree> unmatched(new HyperTree(*prototype));
  completedTree = new HyperTree(*prototype);
  matchedTree = matched.release();
  unmatchedTree = unmatched.release();
}

ZavuvivivuMatch::~ZavuvivivuMatch() {
  // The probes refer to the trees.
  for (auto& probe : probes_) probe.reset();
  delete matchedTree;
  delete unmatchedTree;
  delete completedTree;
}

unsigned ZavuvivivuMatch::size() const {
  uint64_t n = wildcardListeners.size() + unmatchedNullListeners.size() + completedWildcardListeners.size();
  if (matchedTree != nullptr) n += matchedTree->size() + unmatchedTree->size() + completedTree->size();
  return static_cast<unsigned>(n);
}

HyperVolume& ZavuvivivuMatch::probeFor(const HyperTree* tree) {
  // Whatever is neither of the first two trees gets the completed slot, so pass only this
  // matcher's own trees.
  unsigned i = tree == matchedTree ? 0 : tree == unmatchedTree ? 1 : 2;
  if (!probes_[i]) probes_[i].reset(new HyperVolume(tree, true));
  return *probes_[i];
}

}  // namespace com::veloq::zavuvivivu
