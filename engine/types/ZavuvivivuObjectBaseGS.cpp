/*
 * Shares one object between holders by counting them, and registers it with each owner that takes
 * a hold. Copying normally adds a holder and returns the same object; del takes one away and frees
 * the object at zero.
 */
#include "types/ZavuvivivuObjectBaseGS.h"

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

// Shared objects are always counted as individually allocated, never as pile
// objects, hence `true` for the base's counting.
ZavuvivivuObjectBaseGS::ZavuvivivuObjectBaseGS(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                               bool onOwnerList)
    : ZavuvivivuObjectBase(type, args, true) {
  if (args.owner != nullptr && onOwnerList) {
    args.owner->wantCollection();
    args.owner->addSharedObject(this);
  }
}

ZavuvivivuObjectBase* ZavuvivivuObjectBaseGS::mark(GCState&) {
  ++word_;
  return this;
}

void ZavuvivivuObjectBaseGS::unmark() { word_ = 0; }

bool ZavuvivivuObjectBaseGS::isMarked() { return word_ != 0; }

// Needs an earlier mark: at 0 the unsigned word would wrap and the object would count as marked.
void ZavuvivivuObjectBaseGS::decMark() { --word_; }

ZavuvivivuObjectBase* ZavuvivivuObjectBaseGS::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  if (args.forEnqueue) return copyForEnqueue(args);
  setContext(args.owner);
  ++refcount_;
  return this;
}

void ZavuvivivuObjectBaseGS::deepDeleteImpl() { del(nullptr); }

// Needs no list of copies, because sharing keeps identity: a string reached twice goes from 1
// holder to 3, and deepDeleteImpl gives up one per visit.
ZavuvivivuObjectBase* ZavuvivivuObjectBaseGS::copyShape(const CorrObjBaseConstructorArgs& args,
                                                        vqtl::VectorCoal<ZavuvivivuObjectBase*>&) {
  return copyAcyclic(args);
}

void ZavuvivivuObjectBaseGS::del(MThread* owner) {
  // The weight is read before the count drops, as the object may be gone afterwards.
  if (owner != nullptr) owner->changeSizeTotal(-gcWeight());
  if (--refcount_ == 0) delete this;
}

void ZavuvivivuObjectBaseGS::setContext(MThread* owner) {
  if (owner == nullptr) return;
  owner->countIndividualObject();
  owner->wantCollection();
  owner->changeSizeTotal(gcWeight());
  owner->addSharedObject(this);
}

}  // namespace com::veloq::zavuvivivu
