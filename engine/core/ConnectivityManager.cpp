#include "core/ConnectivityManager.h"

#include <mutex>
#include <stdexcept>

namespace com::veloq::zavuvivivu {

namespace {
std::mutex singletonMutex;
std::shared_ptr<ConnectivityManager> singleton;
}  // namespace

bool ConnectivityManager::create(ZavuvivivuEnvironment* environment, map_t& configuration) {
  std::lock_guard<std::mutex> held(singletonMutex);
  if (singleton != nullptr) throw std::runtime_error("Cannot create more than one ConnectivityManager");
  singleton = std::make_shared<ConnectivityManager>(environment, configuration);
  return singleton->needsJava();
}

std::shared_ptr<ConnectivityManager> ConnectivityManager::getSingleton() {
  std::lock_guard<std::mutex> held(singletonMutex);
  return singleton;
}

void ConnectivityManager::release() {
  std::shared_ptr<ConnectivityManager> gone;
  std::lock_guard<std::mutex> held(singletonMutex);
  gone.swap(singleton);
}

// No Java plug-ins can be configured yet, so the manager starts without
// needing its Java side.
ConnectivityManager::ConnectivityManager(ZavuvivivuEnvironment* environment, map_t& /*configuration*/)
    : environment_(environment) {}

void ConnectivityManager::initJVM() {}
void ConnectivityManager::createManagers() {}
void ConnectivityManager::createStaticChains() {}
void ConnectivityManager::startStatics() {}
void ConnectivityManager::recoveryComplete() {}
void ConnectivityManager::preShutdown() {}

}  // namespace com::veloq::zavuvivivu
