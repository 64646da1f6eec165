// ZavuvivivuMatch: for one event type in one context, every template leaf
// that the context's listeners registered on the type, split by pass.
//
// Leaves that constrain at least one indexed field sit in a HyperTree under
// their match volume; leaves that accept every event of the type sit in a
// plain set. There is one such pair per pass (matched, unmatched,
// completed). The trees are empty copies of the type's index prototype, so
// they share its dimensions, exact-key exclusions and string counters; a
// type without an index (no indexable field, or more than 32 dimensions)
// has no trees, and every leaf of it lives in the sets. The three trees are
// all present or all null.
//
//   ZavuvivivuMatch* m = context.getOrBuildMatcherSlowPath(type->getTypeId(), type);
//   void* h = m->matchedTree->add(leaf, volume);
//   m->wildcardListeners.add(otherLeaf);
//   m->size();                          // 2
//
// The matcher holds the leaves (EventTemplateBaseNode*) without owning them;
// destroying it leaves them alone.
//
// Thread safety: none. A matcher is used only by the thread running its
// context; the context creates and frees it (Context::getOrBuildMatcherSlowPath,
// Context::freeMatcher).
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUMATCH_H
#define VQENGINE_EVENTS_ZAVUVIVIVUMATCH_H

#include <memory>

#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class HyperTree;
class HyperVolume;
class ZavuvivivuEventType;

class ZavuvivivuMatch {
 public:
  // Trees copied from type's index prototype (none without one, or
  // without a type).
  explicit ZavuvivivuMatch(ZavuvivivuEventType* type);
  // Trees copied from prototype; null gives a matcher without trees.
  explicit ZavuvivivuMatch(const HyperTree* prototype);
  // Destroys the trees; the leaves are not touched.
  ~ZavuvivivuMatch();
  ZavuvivivuMatch(const ZavuvivivuMatch&) = delete;
  ZavuvivivuMatch& operator=(const ZavuvivivuMatch&) = delete;

  // The number of leaves held: the three sets plus, with trees, the three
  // trees' sizes.
  unsigned size() const;

  // The probe volume of one of this matcher's trees, made on first use and
  // reused by every later event: dispatch overwrites each indexed
  // dimension of it before it searches the tree.
  HyperVolume& probeFor(const HyperTree* tree);
  // The result vector of dispatch's collection step, emptied and reused by
  // every pass (its contents are consumed before any listener runs).
  vqtl::Vector<void*>& emptyResults() {
    results_.setCount(0);
    return results_;
  }

  // Owned; all null when the type has no index.
  HyperTree* matchedTree;
  vqtl::HashSet<void*> wildcardListeners;
  HyperTree* unmatchedTree;
  vqtl::HashSet<void*> unmatchedNullListeners;
  HyperTree* completedTree;
  vqtl::HashSet<void*> completedWildcardListeners;

 private:
  // Indexed like the trees: matched, unmatched, completed.
  std::unique_ptr<HyperVolume> probes_[3];
  vqtl::Vector<void*> results_{true};
};

}  // namespace com::veloq::zavuvivivu

#endif
