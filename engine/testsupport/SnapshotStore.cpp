/*
 * Has instances or contexts write their pending rows first and commits afterwards, so the commit
 * covers those rows; null instances and those not marked dirty are passed over.
 */
#include "testsupport/SnapshotStore.h"

#include "execution/Context.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu::testsupport {

size_t SnapshotStore::snapshot(std::initializer_list<MThread*> instances) {
  for (MThread* instance : instances) {
    if (instance != nullptr && instance->isDirty()) instance->persistImpl();
  }
  return memory_.snapshotAndCommit();
}

size_t SnapshotStore::snapshotContexts(std::initializer_list<Context*> contexts) {
  for (Context* context : contexts) context->persistInstances();
  return memory_.snapshotAndCommit();
}

}  // namespace com::veloq::zavuvivivu::testsupport
