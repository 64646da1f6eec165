/*
 * Puts a counting subclass in the engine's global persistence-thread slot and sets the cycle state
 * by hand through notifyState.
 */
#include "testsupport/RecordingPersistenceThread.h"

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu::testsupport {

IntrusivePtr<RecordingPersistenceThread> RecordingPersistenceThread::install() {
  IntrusivePtr<RecordingPersistenceThread> made(new RecordingPersistenceThread(), "test");
  // A second counted reference to the same object: uninstall() drops this one, and the caller's
  // own still keeps the object alive for reading snapshots().
  ZavuvivivuImplementation::persistenceThread = IntrusivePtr<persistence::PersistenceThread>(made.get(), "engine");
  return made;
}

void RecordingPersistenceThread::uninstall() { ZavuvivivuImplementation::persistenceThread = nullptr; }

std::string RecordingPersistenceThread::signalAndWaitForPersist() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++snapshots_;
  return {};
}

// Uses nothing of an instance, so a test can call it without the pointer from install().
void RecordingPersistenceThread::pause() { notifyState(DRAINING); }

void RecordingPersistenceThread::resume() { notifyState(IDLE); }

int RecordingPersistenceThread::snapshots() {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshots_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
