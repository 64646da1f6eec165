/*
 * Fills the arguments from the owner thread, which may be null: persistent is then false and
 * context null.
 */
#include "types/CorrObjBaseConstructorArgs.h"

#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

// owner is tested before getPile() is called on it, so no owner means a null pile; countOnOwner is
// true in both cases.
CorrObjBaseConstructorArgs::CorrObjBaseConstructorArgs(MThread* owner)
    : CorrObjBaseConstructorArgs(owner, owner == nullptr ? nullptr : owner->getPile(), true) {}

// Contexts keep no thread-local cache yet, so `cache` stays null.
CorrObjBaseConstructorArgs::CorrObjBaseConstructorArgs(MThread* owner, Pile* pile, bool countOnOwner)
    : owner(owner),
      pile(pile),
      countOnOwner(countOnOwner),
      persistent(owner != nullptr && owner->isPersistent()),
      context(owner == nullptr ? nullptr : owner->getContext()),
      cache(nullptr) {}

}  // namespace com::veloq::zavuvivivu
