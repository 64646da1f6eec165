#include "types/ObjectCC.h"

#include <algorithm>
#include <new>

#include "platform/Pile.h"
#include "execution/GCState.h"

namespace com::veloq::zavuvivivu {

void* ObjectCC<ZavuvivivuObjectBaseGC>::operator new(std::size_t size, const CorrObjBaseConstructorArgs& args) {
  return placedInPile(args) ? args.pile->get(size) : ::operator new(size);
}

void ObjectCC<ZavuvivivuObjectBaseGC>::operator delete(void* p, const CorrObjBaseConstructorArgs& args) {
  if (!placedInPile(args)) ::operator delete(p);
}

void ObjectCC<ZavuvivivuObjectBaseGC>::operator delete(void* p) { ::operator delete(p); }

ObjectCC<ZavuvivivuObjectBaseGC>::ObjectCC(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuObjectBaseGC(type, args, !placedInPile(args)) {
  place(args);
}

ObjectCC<ZavuvivivuObjectBaseGC>::ObjectCC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuObjectBaseGC(source, args, !placedInPile(args)) {
  place(args);
  if (!args.countOnOwner) {
    // The collector's copy: one collection older, and the source forwards
    // to it for the rest of this collection.
    auto* original = static_cast<ObjectCC*>(source);
    if (pile_ != nullptr) setState(std::min<unsigned>(original->state() + 1, kListState - 1));
    original->setLinkedObject(this);
  }
}

ObjectCC<ZavuvivivuObjectBaseGC>::ObjectCC(ZavuvivivuObjectBase* source, const CorrObjBaseConstructorArgs& args,
                                           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ZavuvivivuObjectBaseGC(source, args, copies, !placedInPile(args)) {
  place(args);
}

void ObjectCC<ZavuvivivuObjectBaseGC>::place(const CorrObjBaseConstructorArgs& args) {
  if (placedInPile(args)) {
    pile_ = args.pile;
  } else {
    pile_ = nullptr;
    setState(kListState);
  }
}

ZavuvivivuObjectBase* ObjectCC<ZavuvivivuObjectBaseGC>::mark(GCState& state) {
  // An object of no or another owner (a monitor's constant) is not this
  // collection's: its mark would never be cleared by this owner's sweep.
  if (getOwner() != state.owner) return this;
  if (this->state() == kListState) {
    ++word_;
    return this;
  }
  if (ZavuvivivuObjectBaseGC* copy = linkedObject()) return copy;
  if (this->state() != 0) {
    // Second survival: promote to the owner's list.
    ++*state.promoted;
    GCState nested = state.nestedWithoutPile();
    copyForCC(nested);
  } else {
    ++*state.copied;
    copyForCC(state);
  }
  auto* copy = static_cast<ObjectCC*>(linkedObject());
  // A copy that lands on the owner's list (a promotion, or any copy made
  // while promoting) is live: count its mark here, so the sweep keeps it.
  if (copy->state() == kListState) ++copy->word_;
  return copy;
}

bool ObjectCC<ZavuvivivuObjectBaseGC>::isMarked() { return state() == kListState && word_ != 0; }

void ObjectCC<ZavuvivivuObjectBaseGC>::del(MThread*) {
  if (state() == kListState) delete this;
}

void ObjectCC<ZavuvivivuObjectBaseGC>::changeSizeUsed(long delta) {
  if (pile_ == nullptr) ZavuvivivuObjectBaseGC::changeSizeUsed(delta);
}

}  // namespace com::veloq::zavuvivivu
