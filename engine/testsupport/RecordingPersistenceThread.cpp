#include "testsupport/RecordingPersistenceThread.h"

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu::testsupport {

IntrusivePtr<RecordingPersistenceThread> RecordingPersistenceThread::install() {
  IntrusivePtr<RecordingPersistenceThread> made(new RecordingPersistenceThread(), "test");
  ZavuvivivuImplementation::persistenceThread = IntrusivePtr<persistence::PersistenceThread>(made.get(), "engine");
  return made;
}

void RecordingPersistenceThread::uninstall() { ZavuvivivuImplementation::persistenceThread = nullptr; }

void RecordingPersistenceThread::signalAndWaitForPersist() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++snapshots_;
}

void RecordingPersistenceThread::waitUntilNotPausing() {
  std::unique_lock<std::mutex> hold(mutex_);
  resumed_.wait(hold, [&] { return !pausing_; });
  ++pauseWaits_;
}

void RecordingPersistenceThread::pause() {
  std::lock_guard<std::mutex> hold(mutex_);
  pausing_ = true;
}

void RecordingPersistenceThread::resume() {
  std::lock_guard<std::mutex> hold(mutex_);
  pausing_ = false;
  resumed_.notify_all();
}

int RecordingPersistenceThread::snapshots() {
  std::lock_guard<std::mutex> hold(mutex_);
  return snapshots_;
}

int RecordingPersistenceThread::pauseWaits() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pauseWaits_;
}

}  // namespace com::veloq::zavuvivivu::testsupport
