/*
 * Runs one loop that turns snapshot requests into snapshots, with the Thread base's mutex and a
 * pair of counters as the meeting point. A caller raises requested_ and sleeps; run copies that
 * number, takes the snapshot without the mutex, then publishes the number as served_ and wakes the
 * callers. The callback set has its own mutex, so registration does not wait for a snapshot.
 */
#include "persistence/PersistenceThread.h"

#include <exception>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu::persistence {

PersistenceThread::PersistenceThread() : Thread("PersistenceThread", false) {}

PersistenceThread::~PersistenceThread() = default;

void PersistenceThread::signalAndWaitForPersist() {
  AutoMutex held(&m_threadMutex);
  if (finished_ || !started()) return;
  // The number is this caller's ticket. If a snapshot is running for request 3, the caller gets 4
  // and waits for the next one, because the running one may already have written its rows.
  const uint64_t wanted = ++requested_;
  m_threadCondition.signal();
  while (served_ < wanted && !finished_) committedCondition_.wait();
}

void PersistenceThread::waitUntilNotPausing() {
  AutoMutex held(&m_threadMutex);
  while (pausing_) resumedCondition_.wait();
}

void PersistenceThread::preShutdown() {
  AutoMutex held(&m_threadMutex);
  m_running = false;
  m_threadCondition.signal();
}

void PersistenceThread::addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) {
  AutoMutex held(&callbacksMutex_);
  callbacks_.insert(std::move(callback));
}

void PersistenceThread::removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) {
  AutoMutex held(&callbacksMutex_);
  callbacks_.erase(callback);
}

uint64_t PersistenceThread::commits() {
  AutoMutex held(&m_threadMutex);
  return commits_;
}

void PersistenceThread::setPausing(bool pausing) {
  AutoMutex held(&m_threadMutex);
  pausing_ = pausing;
  if (!pausing) resumedCondition_.broadcast();
}

void PersistenceThread::snapshotAndCommit() {
  std::vector<std::shared_ptr<PersistenceSnapshotCallback>> callbacks;
  {
    AutoMutex held(&callbacksMutex_);
    // The copy frees the mutex before the slow work and keeps each callback alive: one removed
    // meanwhile still gets its remaining calls from this snapshot.
    callbacks.assign(callbacks_.begin(), callbacks_.end());
  }
  PersistInterface* store = PersistInterface::singleton;
  setPausing(true);
  {
    // No context runs ROZ while the engine writes its rows.
    Context::RetryLockingFunctor stopped("PersistenceThread", true);
    stopped(1000);
    for (auto& callback : callbacks) callback->lock();
    ZavuvivivuImplementation::doPersist();
    for (auto& callback : callbacks) callback->snapshot();
    store->snapshot();
    for (auto& callback : callbacks) callback->unlock();
  }
  setPausing(false);
  // Committing after the contexts are released keeps them from waiting for the store's commit.
  store->commit();
  for (auto& callback : callbacks) callback->postCommit();
}

void* PersistenceThread::run() {
  AutoMutex held(&m_threadMutex);
  bool last = false;
  while (!last) {
    while (m_running && requested_ == served_) m_threadCondition.wait();
    // Read before the snapshot, so a shutdown arriving during one causes another, final round.
    last = !m_running;
    const uint64_t serving = requested_;
    // setPausing takes this mutex itself, and callers need it to file requests meanwhile.
    held.release();
    try {
      snapshotAndCommit();
    } catch (const std::exception& e) {
      // The exception may have skipped the reset in snapshotAndCommit, which would leave
      // waitUntilNotPausing blocked.
      setPausing(false);
      engineLog(logging::LoggingService::ERROR, "Persistence snapshot failed: %s", e.what());
    }
    held.reacquire();
    served_ = serving;
    ++commits_;
    committedCondition_.broadcast();
  }
  finished_ = true;
  // Releases callers whose request arrived during the last snapshot and will not be served.
  committedCondition_.broadcast();
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu::persistence
