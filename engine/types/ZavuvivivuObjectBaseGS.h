// ZavuvivivuObjectBaseGS: the base of reference-counted shared object values
// (strings).
//
// A shared object never moves and is never copied between owners of one
// context: copyAcyclic registers it with the new owner (setContext) and adds
// a holder. Each owner that registered it holds one count, which the owner's
// collector gives up with del(owner) when it no longer reaches the object;
// the object deletes itself when the last holder goes. Only a copy for an
// enqueue (args.forEnqueue) is a real copy, so that a shared object never
// has holders on two threads.
//
// Thread safety: refcount is a plain counter; all holders of one object are
// used from one thread at a time.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASEGS_H
#define VQENGINE_TYPES_ZAVUVIVIVUOBJECTBASEGS_H

#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBaseGS : public ZavuvivivuObjectBase {
 public:
  ZavuvivivuObjectBase* mark(GCState& state) override;
  void unmark() override;
  bool isMarked() override;
  // With args.forEnqueue a real copy (copyForEnqueue); otherwise this object
  // with one more holder, registered with the owner in `args`.
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  void deepDeleteImpl() override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  // Gives up one holder: `owner` (when not null) loses the object's weight
  // from its size total; at no holders the object is deleted.
  void del(MThread* owner) override;
  // A copy that shares nothing with this object.
  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override = 0;

  // Bytes the object occupies.
  virtual unsigned long allocatedSize() = 0;
  // What the object adds to an owner's size total.
  virtual long gcWeight() = 0;
  virtual void decMark();
  // Registers the object with `owner` as one more holder (nothing for null).
  virtual void setContext(MThread* owner);

  uint64_t getRefCount() const { return refcount_; }
  uint64_t markCount() const { return word_; }

 protected:
  ZavuvivivuObjectBaseGS(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, bool onOwnerList);

 private:
  uint64_t refcount_ = 1;
};

}  // namespace com::veloq::zavuvivivu

#endif
