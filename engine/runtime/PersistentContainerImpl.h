// PersistentContainerImpl: a persistent object that owns other persistent
// objects and writes their rows. Monitor instances are
// PersistentContainerImpl<ObjectHeader, NoMutexRef, uint64_t, DirtyableObject>.
//
// Contained objects report to their container as they are created
// (addNewObject, from DirtyableObject::initDirty), change (keepRow,
// addDirtyObject) and die (removeObject, from preDestroy); the container
// keeps that in its ContainerState, created on first use, and writes it
// and deletes it in persistImpl. Whenever it gains changes while not marked
// dirty it calls containerNowDirty(), which the monitor instance overrides to
// register itself with its context and set its mark; here it does nothing.
//
// An object created and removed between two snapshots leaves nothing for the
// store; an object removed after it was written leaves one removal of its
// row, and any row kept for it is dropped.
//
// Thread safety: none (NoMutexRef): used by the thread that runs the
// container or that recovers it.
#ifndef VQENGINE_RUNTIME_PERSISTENTCONTAINERIMPL_H
#define VQENGINE_RUNTIME_PERSISTENTCONTAINERIMPL_H

#include <cstdint>
#include <memory>

#include "runtime/ContainerState.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu::persistence {

// The locking policy of a container whose state only its own thread uses.
struct NoMutexRef {};

template <typename Header, typename MutexPolicy, typename Key, typename Base>
class PersistentContainerImpl : public Base {
 public:
  using ObjectTable = std::shared_ptr<Table<ObjectHeader>>;

  using Base::Base;
  ~PersistentContainerImpl() override { delete state_; }
  PersistentContainerImpl(const PersistentContainerImpl&) = delete;
  PersistentContainerImpl& operator=(const PersistentContainerImpl&) = delete;

  // Writes the container state (ContainerState::persistObjects), deletes it
  // and clears the container's dirty mark.
  void persistImpl() override {
    std::unique_ptr<ContainerState> state(state_);
    state_ = nullptr;
    if (state != nullptr) state->persistObjects(this->getObjId());
    this->clearDirty();
  }

  // Told when the container gains changes while not marked dirty.
  virtual void containerNowDirty() {}

  // Records that contained object id has gone; dirtyable, when given, is
  // forgotten as changed.
  void removeObject(unsigned long id, const ObjectTable& table, DirtyableObject* dirtyable) {
    ContainerState& s = state();
    if (s.added.contains(id)) {
      s.added.remove(id);
    } else {
      s.removed.add(table, id);
    }
    if (dirtyable != nullptr) s.dirty.remove(dirtyable);
    s.changed.remove(id);
    noteChange();
  }

  // Registers a new contained object: it joins the dirty objects, its id the
  // added ids, and its dirty mark is set.
  void addNewObject(DirtyableObject* object) {
    ContainerState& s = state();
    s.dirty.add(object);
    s.added.add(object->getObjId());
    noteChange();
    object->setDirty();
  }

  // Registers a changed contained object that writes its own rows; nothing
  // when it is already marked.
  void addDirtyObject(DirtyableObject* object) {
    if (object->isDirty()) return;
    state().dirty.add(object);
    noteChange();
    object->setDirty();
  }

  // Keeps a deep copy of the row of changed object id (replacing an earlier
  // one) for the next snapshot.
  void keepRow(uint64_t id, const TypedValuesImpl<1, 1>& row, const ObjectTable& table) {
    ContainerState& s = state();
    s.changed.remove(id);
    s.changed.add({row, table}, id);
    noteChange();
  }

  // The state, or null when nothing is recorded.
  ContainerState* getContainerState() const { return state_; }

 private:
  ContainerState& state() {
    if (state_ == nullptr) state_ = new ContainerState;
    return *state_;
  }
  void noteChange() {
    if (!this->isDirty()) containerNowDirty();
  }

  ContainerState* state_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
