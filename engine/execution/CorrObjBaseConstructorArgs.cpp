/*
 * Derives an object's creation context from its owning monitor instance, with a null owner checked
 * before each use.
 */
#include "execution/CorrObjBaseConstructorArgs.h"

#include "execution/Context.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

CorrObjBaseConstructorArgs::CorrObjBaseConstructorArgs(MThread* owner)
    : CorrObjBaseConstructorArgs(owner, owner == nullptr ? nullptr : owner->getPile(), true) {}

// The cache needs both an owner and a context: an owner without a context still sets persistent
// but leaves context and cache null.
CorrObjBaseConstructorArgs::CorrObjBaseConstructorArgs(MThread* owner, Pile* pile, bool countOnOwner)
    : owner(owner),
      pile(pile),
      countOnOwner(countOnOwner),
      persistent(owner != nullptr && owner->isPersistent()),
      context(owner == nullptr ? nullptr : owner->getContext()),
      cache(owner == nullptr || owner->getContext() == nullptr ? nullptr : &owner->getContext()->getCache()) {}

}  // namespace com::veloq::zavuvivivu
