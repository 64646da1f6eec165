// PersistenceThread: the thread ("PersistenceThread") that makes the
// engine's persistent state durable, in its first form: it takes a
// snapshot when asked (signalAndWaitForPersist) and once more as it ends.
// The engine holds it as ZavuvivivuImplementation::persistenceThread, empty
// when the engine runs without persistence; the two operations the engine
// core waits on are virtual, so tests can stand a recording thread in.
// A snapshot holds every context still (the engine-wide context lock for
// writing), lets the engine write its changes into the store's tables
// (ZavuvivivuImplementation::doPersist), takes the store's snapshot and
// the callbacks' snapshots, lets the contexts go and then commits. Snapshots
// at the configured interval come with the store's own configuration.
//
//   IntrusivePtr<PersistenceThread> thread(new PersistenceThread());
//   thread->start();
//   thread->signalAndWaitForPersist();   // returns once committed
//   thread->preShutdown(); thread->stop();
//
// Thread safety: every operation from any thread but the persistence
// thread itself; the callback set is guarded by its own mutex.
#ifndef VQENGINE_PERSISTENCE_PERSISTENCETHREAD_H
#define VQENGINE_PERSISTENCE_PERSISTENCETHREAD_H

#include <cstdint>
#include <memory>
#include <set>

#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu::persistence {

// Told around each snapshot: snapshot() while the contexts are held,
// postCommit() once the snapshot is in the store. lock and unlock bracket
// the snapshot and do nothing unless overridden.
class PersistenceSnapshotCallback {
 public:
  virtual ~PersistenceSnapshotCallback() = default;
  virtual void snapshot() = 0;
  virtual void postCommit() = 0;
  virtual void lock() {}
  virtual void unlock() {}
};

class PersistenceThread : public Thread {
 public:
  PersistenceThread();
  ~PersistenceThread() override;

  // Asks for a snapshot and returns once one that began after the request
  // is committed (at once when the thread has ended).
  virtual void signalAndWaitForPersist();
  // Returns once the thread is not holding the contexts for a snapshot (at
  // once when it is not).
  virtual void waitUntilNotPausing();
  // The thread is to end: clears the running flag and wakes it; its last
  // snapshot still runs.
  void preShutdown();

  void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback);
  void removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback);

  // Snapshots committed so far.
  uint64_t commits();

  void* run() override;

 private:
  void snapshotAndCommit();
  void setPausing(bool pausing);

  // Guarded by the Thread base's mutex: requests taken, requests served
  // and snapshots committed.
  uint64_t requested_ = 0;
  uint64_t served_ = 0;
  uint64_t commits_ = 0;
  bool finished_ = false;
  // True while a snapshot holds the contexts.
  bool pausing_ = false;
  Condition committedCondition_{m_threadMutex};

  Mutex callbacksMutex_{"PersistenceThread::callbacksMutex"};
  std::set<std::shared_ptr<PersistenceSnapshotCallback>> callbacks_;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
