// ConnectivityManager::AppInitThread: the connectivity manager's
// application-initialisation thread, the one caller of the chains'
// hostReady. Once the application has said it is initialised, it takes every
// chain started so far and calls hostReady on each (one pass), then waits
// for more started chains; told to stop, it makes one last pass and ends.
//
// Thread safety: keepRunning is guarded by the manager's mutex. The thread
// holds that mutex except while it calls hostReady.
#ifndef VQENGINE_CONNECTIVITY_APPINITTHREAD_H
#define VQENGINE_CONNECTIVITY_APPINITTHREAD_H

#include "connectivity/PluginHostClasses.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"

namespace com::tarnwell::connectivity10_11_1 {

class ConnectivityManager::AppInitThread : public com::veloq::Thread {
 public:
  // manager outlives the thread: it joins it before it goes.
  explicit AppInitThread(ConnectivityManager& manager);

  void* run() override;

  bool keepRunning = true;

 private:
  // hostReady on every chain started so far, with the mutex released
  // meanwhile; held on entry and on return.
  void hostReadyPass(com::veloq::AutoMutex& held);

  ConnectivityManager& manager;
};

namespace internal {

// True on the application-initialisation thread while it runs: a chain
// destroyed from a hostReady call must not wait for the very pass it
// belongs to.
bool isAppInitThread();

}  // namespace internal

}  // namespace com::tarnwell::connectivity10_11_1

#endif
