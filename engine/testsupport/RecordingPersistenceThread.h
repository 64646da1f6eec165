// testsupport::RecordingPersistenceThread: the engine's snapshot thread for
// tests of what waits for snapshots. It counts the snapshots asked for
// (each completes at once); while a test holds it pausing (pause()), the
// engine's cycle state says the contexts are being paused, so external
// senders wait in PersistenceThread::waitUntilNotPausing until resume().
//
//   auto thread = testsupport::RecordingPersistenceThread::install();
//   engine.injectMonitor(...);
//   EXPECT_EQ(thread->snapshots(), 1);
//   testsupport::RecordingPersistenceThread::uninstall();
//
// Thread safety: every operation may be called from any thread; install
// and uninstall on the test's thread while no engine thread reads the
// engine's persistence thread.
#ifndef VQENGINE_TESTSUPPORT_RECORDINGPERSISTENCETHREAD_H
#define VQENGINE_TESTSUPPORT_RECORDINGPERSISTENCETHREAD_H

#include <mutex>

#include "execution/PersistenceThread.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu::testsupport {

class RecordingPersistenceThread : public persistence::PersistenceThread {
 public:
  // Makes one and makes it the engine's persistence thread.
  static IntrusivePtr<RecordingPersistenceThread> install();
  // The engine runs without persistence thread again.
  static void uninstall();

  std::string signalAndWaitForPersist() override;

  static void pause();
  static void resume();
  int snapshots();

 private:
  std::mutex mutex_;
  int snapshots_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
