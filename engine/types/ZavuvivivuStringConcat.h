// ZavuvivivuStringConcat: the result of an ROZ string concatenation: a node
// holding its two parts, joined into one string (the flattened string) the
// first time its text is needed, and never again.
//
// length and appendTo walk chains of nodes with an explicit stack, so a
// string built by any number of appends and prepends never recurses per
// link. Marking, copying and enqueueing flatten first and act on the
// flattened string; after that the parts are no longer kept alive by the
// node. Nodes come from the owner's Pile when the creation arguments carry
// one (not registered for collection, released with the Pile), else from
// ZavuvivivuStringConcat::pool.
//
// Contracts: the parts must live until the node is flattened (the owner's
// collector flattens every node it marks).
//
// Thread safety: as ZavuvivivuString.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGCONCAT_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGCONCAT_H

#include <new>

#include "platform/ObjectPool.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStringConcat : public ZavuvivivuString {
 public:
  // The strings' blocks (made in events/StaticInitialisation.cpp).
  static ObjectPool pool;

  static ZavuvivivuStringConcat* make(ZavuvivivuString* left, ZavuvivivuString* right,
                                      const CorrObjBaseConstructorArgs& args);

  // Without an owner the node holds its flattened string and releases it.
  ~ZavuvivivuStringConcat() override;
  // Back to the node pool, unless the node lives in a Pile.
  void operator delete(ZavuvivivuStringConcat* node, std::destroying_delete_t);

  // Joins the parts once; a no-op when already flattened.
  void flatten();
  bool isFlattened() const { return flattened_ != nullptr; }
  ZavuvivivuString* getFlattened() const { return flattened_; }

  ZavuvivivuObjectBase* mark(GCState& state) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override;
  unsigned long allocatedSize() override;
  unsigned long length() override;
  void appendTo(char*& cursor) override;
  const char* v_getText() override;
  int allocStrategy() override;

 private:
  ZavuvivivuStringConcat(ZavuvivivuString* left, ZavuvivivuString* right, const CorrObjBaseConstructorArgs& args,
                         bool inPile);

  // Calls leaf(part) for every part that is not itself an unflattened node,
  // left to right, without recursion.
  template <typename Leaf>
  void forEachLeaf(Leaf leaf);

  ZavuvivivuString* left_;
  ZavuvivivuString* right_;
  ZavuvivivuString* flattened_ = nullptr;
  MThread* owner_;
  bool inPile_;
};

}  // namespace com::veloq::zavuvivivu

#endif
