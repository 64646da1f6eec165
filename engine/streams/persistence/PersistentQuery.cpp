/*
 * Queues a query for its instance's snapshot: a new one on construction, a recovered one only once
 * it changes.
 */
#include "streams/persistence/PersistentQuery.h"

#include "execution/MThread.h"
#include "execution/CorrObjBaseConstructorArgs.h"

namespace com::veloq::zavuvivivu::esq {

PersistentQuery::PersistentQuery(MThread& instance, uint64_t id) : DirtyableObject(id), instance_(&instance) {
  if (id != 0) return;
  if (Context* context = instance.getContext()) init(*context);
  initDirty(CorrObjBaseConstructorArgs(&instance));
}

void PersistentQuery::markDirty() {
  // Ten changes between two snapshots queue the query once; persistImpl clears the mark.
  if (instance_ == nullptr || isDirty()) return;
  instance_->addDirtyObject(this);
}

}  // namespace com::veloq::zavuvivivu::esq
