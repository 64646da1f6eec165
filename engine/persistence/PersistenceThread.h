// PersistenceThread: what the engine core asks of the thread that commits
// the engine's persistent state to the store in snapshots. The engine holds
// it as ZavuvivivuImplementation::persistenceThread, empty when the engine
// runs without persistence; the snapshot thread implements it.
//
// Thread safety: every operation may be called from any thread but the
// persistence thread itself.
#ifndef VQENGINE_PERSISTENCE_PERSISTENCETHREAD_H
#define VQENGINE_PERSISTENCE_PERSISTENCETHREAD_H

#include "platform/RefCountedObject.h"

namespace com::veloq::zavuvivivu::persistence {

class PersistenceThread : public RefCountedObject {
 public:
  // Asks for a snapshot and returns once one that began after the request
  // has completed.
  virtual void signalAndWaitForPersist() = 0;
  // Returns once the thread is not pausing the contexts for a snapshot (at
  // once when it is not).
  virtual void waitUntilNotPausing() = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
