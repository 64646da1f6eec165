#include "connectivity/AppInitThread.h"

#include <set>

#include "connectivity/Chain.h"
#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

using com::veloq::logging::LoggingService;

thread_local bool onAppInitThread = false;

}  // namespace

namespace internal {
bool isAppInitThread() { return onAppInitThread; }
}  // namespace internal

ConnectivityManager::AppInitThread::AppInitThread(ConnectivityManager& manager)
    : Thread("ConnectivityManager::AppInitThread", false), manager(manager) {}

void* ConnectivityManager::AppInitThread::run() {
  onAppInitThread = true;
  com::veloq::AutoMutex held(&manager.mutex);
  // Told to stop while chains wait, it still makes one last pass.
  while (keepRunning) {
    if (manager.startedChains.empty()) {
      manager.appInitState = 5;
      manager.condition.broadcast();
      manager.condition.wait();
      if (keepRunning) continue;
    }
    hostReadyPass(held);
  }
  manager.appInitState = 5;
  manager.condition.broadcast();
  onAppInitThread = false;
  return nullptr;
}

void ConnectivityManager::AppInitThread::hostReadyPass(com::veloq::AutoMutex& held) {
  std::set<std::shared_ptr<Chain>> pass;
  pass.swap(manager.startedChains);
  manager.appInitState = 1;
  held.release();
  for (const auto& chain : pass) {
    {
      com::veloq::AutoMutex naming(&manager.mutex);
      manager.currentCallName = chain->id;
    }
    try {
      chain->hostReadyAll();
    } catch (const std::exception& e) {
      chain->logger.callLogger(LoggingService::WARN, "Exception from hostReadyAll(): %s", e.what());
    }
  }
  // The chains go before the lock is taken again: a last reference
  // destroys its chain, which calls its plug-ins.
  pass.clear();
  held.reacquire();
  manager.currentCallName.clear();
  manager.appInitState = 5;
  manager.condition.broadcast();
}

}  // namespace com::tarnwell::connectivity10_11_1
