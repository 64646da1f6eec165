// ContainerState: what a persistent container (a monitor instance) must
// write at its next snapshot about the objects it contains:
//   added    ids of contained objects created since the last snapshot
//   changed  by object id, the row kept for the object and its table
//   removed  by object id, the table whose row must be deleted
//   dirty    the DirtyableObjects that write their own rows
// Created on the container's first recorded change, written and deleted by
// its persistImpl (persistObjects).
//
// Thread safety: none; used by the thread that runs the container.
#ifndef VQENGINE_RUNTIME_CONTAINERSTATE_H
#define VQENGINE_RUNTIME_CONTAINERSTATE_H

#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"
#include "vqtl/HashMap.h"
#include "vqtl/HashSet.h"

namespace com::veloq::zavuvivivu::persistence {

class DirtyableObject;

class ContainerState {
 public:
  using ObjectTable = std::shared_ptr<Table<ObjectHeader>>;

  // Writes everything recorded for the container of persistent id
  // containerId: an update of each changed object's row (containerId, the
  // object's id, the kept cells); each dirty object's persistImpl, clearing
  // its mark; a removal of each removed object's row.
  void persistObjects(uint64_t containerId);
  // The container is going away: the recorded removals of rows of its
  // objects are queued at once and forgotten.
  void preDestroyContainer(uint64_t containerId);

  vqtl::HashSet<uint64_t> added;
  vqtl::HashMap<std::pair<TypedValuesImpl<1, 1>, ObjectTable>, uint64_t> changed;
  vqtl::HashMap<ObjectTable, uint64_t> removed;
  vqtl::HashSet<DirtyableObject*> dirty;

 private:
  // Queues the removal of each removed object's row (not of those added
  // since the last snapshot).
  void writeRemovals(uint64_t containerId);
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
