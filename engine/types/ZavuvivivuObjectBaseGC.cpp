/*
 * Ties collected objects to an owner and lets a collector mark and free them. The constructors all
 * end in joinOwner, which records the owner and, on request, puts the object on its list. Marking
 * then counts in the word inherited from the base, which unmark sets back to 0, the at-rest value
 * that graph walks expect.
 */
#include "types/ZavuvivivuObjectBaseGC.h"

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuObjectBaseGC::ZavuvivivuObjectBaseGC(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                               bool onOwnerList)
    : ZavuvivivuObjectBase(type, args, onOwnerList) {
  joinOwner(args, onOwnerList);
}

// Takes just the type from the source, so the source's walk index stays untouched, unlike in the
// graph copy below.
ZavuvivivuObjectBaseGC::ZavuvivivuObjectBaseGC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                                               bool onOwnerList)
    : ZavuvivivuObjectBase(source->getType(), args, onOwnerList) {
  joinOwner(args, onOwnerList);
}

ZavuvivivuObjectBaseGC::ZavuvivivuObjectBaseGC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                                               vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies, bool onOwnerList)
    : ZavuvivivuObjectBase(source, args, copies, onOwnerList) {
  joinOwner(args, onOwnerList);
}

void ZavuvivivuObjectBaseGC::joinOwner(const CorrObjBaseConstructorArgs& args, bool onOwnerList) {
  owner_ = args.owner;
  // Without onOwnerList the owner is still recorded, since changeSizeUsed reports to it.
  if (owner_ != nullptr && onOwnerList) {
    owner_->wantCollection();
    owner_->pushObject(this);
  }
}

ZavuvivivuObjectBase* ZavuvivivuObjectBaseGC::mark(GCState&) {
  ++word_;
  return this;
}

void ZavuvivivuObjectBaseGC::unmark() { word_ = 0; }

bool ZavuvivivuObjectBaseGC::isMarked() { return word_ != 0; }

void ZavuvivivuObjectBaseGC::del(MThread*) { delete this; }

bool ZavuvivivuObjectBaseGC::isSet() { return true; }

void ZavuvivivuObjectBaseGC::mutating(MThread*) {}

void ZavuvivivuObjectBaseGC::changeSizeUsed(long delta) {
  if (owner_ != nullptr) owner_->changeSizeTotal(delta);
}

}  // namespace com::veloq::zavuvivivu
