// ConnectivityManager: the engine's host of connectivity chains, in its
// first form: the one manager of the process, made from the environment
// and the whole configuration map during initialisation, with the flag
// that it needs its Java side and the life-cycle calls that the engine's
// start and release make. Chains, chain managers and plug-in loading join
// it with the connectivity host; until then the life-cycle calls have
// nothing to act on.
//
//   bool needsJava = ConnectivityManager::create(environment, configuration);
//   ConnectivityManager::getSingleton()->startStatics();   // engine start
//   ConnectivityManager::release();                        // engine release
//
// Thread safety: create and release on the main thread during start-up and
// teardown; getSingleton from any thread.
#ifndef VQENGINE_CORE_CONNECTIVITYMANAGER_H
#define VQENGINE_CORE_CONNECTIVITYMANAGER_H

#include <atomic>
#include <memory>

#include "connectivity/map_t.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEnvironment;

class ConnectivityManager {
 public:
  using map_t = com::tarnwell::connectivity10_11_1::map_t;

  // Makes the manager the process's one; throws std::runtime_error "Cannot
  // create more than one ConnectivityManager" when one exists. Answers
  // whether the manager needs its Java side.
  static bool create(ZavuvivivuEnvironment* environment, map_t& configuration);
  // The manager, or null before create and after release.
  static std::shared_ptr<ConnectivityManager> getSingleton();
  // Drops the process's manager (engine release).
  static void release();

  ConnectivityManager(ZavuvivivuEnvironment* environment, map_t& configuration);
  ConnectivityManager(const ConnectivityManager&) = delete;
  ConnectivityManager& operator=(const ConnectivityManager&) = delete;

  bool needsJava() const { return needsJava_.load(); }
  void setNeedsJava() { needsJava_.store(true); }

  // Initialisation: the Java side when needed, the chain managers and the
  // chains the configuration names.
  void initJVM();
  void createManagers();
  void createStaticChains();
  // Engine start: the configured chains begin.
  void startStatics();
  // Recovery has finished: chains waiting for it may go on.
  void recoveryComplete();
  // First phase of the engine's release: chains stop taking input.
  void preShutdown();

  ZavuvivivuEnvironment* getEnvironment() const { return environment_; }

 private:
  ZavuvivivuEnvironment* environment_;
  std::atomic<bool> needsJava_{false};
};

}  // namespace com::veloq::zavuvivivu

#endif
