// DirtyableObject: a persistent object that writes its own rows when it has
// changed (persistImpl), instead of having its container keep a row for it.
//
// The dirty mark (top bit of the id word) is set while the object is
// registered as changed with its owner's container state and cleared when
// the owner has written it or when it dies (preDestroy). initDirty registers
// a new object with the container state of its owner.
//
// Thread safety: none; used by the thread that runs its owner.
#ifndef VQENGINE_RUNTIME_DIRTYABLEOBJECT_H
#define VQENGINE_RUNTIME_DIRTYABLEOBJECT_H

#include "runtime/PersistentObject.h"

namespace com::veloq::zavuvivivu::persistence {

class DirtyableObject : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  ~DirtyableObject() override;

  // Writes the object's current state as rows.
  virtual void persistImpl() = 0;

  // Registers this new object with the container state of the persistent
  // monitor instance in args (a CorrObjBaseConstructorArgs): it joins the
  // dirty objects, its id the added ids, the owner learns it is dirty, and
  // the object's mark is set. Without an owner, arguments that ask for
  // persistent objects and list those made without owner
  // (madeWithoutOwner) get the object listed; otherwise nothing is
  // registered. A template, as preDestroy is, so that it compiles where the
  // owner's class is complete: the caller's.
  template <typename ConstructorArgs>
  void initDirty(const ConstructorArgs& args) {
    if (!args.persistent) return;
    if (args.owner != nullptr) {
      args.owner->addNewObject(this);
    } else if (args.madeWithoutOwner != nullptr) {
      args.madeWithoutOwner->push_back(this);
    }
  }

  // As PersistentObject::preDestroy, but the owner also forgets this object
  // as changed; the dirty mark is then cleared.
  template <typename Owner, typename Header>
  void preDestroy(Owner* owner, std::shared_ptr<Table<Header>> table) {
    if (owner != nullptr) {
      owner->removeObject(getObjId(), table, this);
    } else {
      removeWithoutOwner(table.get());
    }
    clearDirty();
  }
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
