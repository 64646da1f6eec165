// ChainManagerJava: a chain manager written in Java: the object that the
// Java connectivity loader's newManager makes for a transport, started with
// the engine and shut down once.
//
// Thread safety: start, shutdown and destruction run on the connectivity
// manager's life-cycle thread, one at a time; the bindings are written once
// by init during the Java start.
#ifndef VQENGINE_CONNECTIVITY_CHAINMANAGERJAVA_H
#define VQENGINE_CONNECTIVITY_CHAINMANAGERJAVA_H

#include <string>

#include "connectivity/ChainManagers.h"
#include "connectivity/java/JavaPluginBase.h"

namespace com::tarnwell::connectivity10_11_1 {

class ChainManagerJava : public JavaPluginBase, public internal::ChainManager {
 public:
  // managerConfig and chainDefinitions are Java maps
  // (ConnectivityManager::convertConfiguration). A Java failure of
  // newManager raises its mirror exception.
  ChainManagerJava(const JAPI& japi, const std::string& managerName, const std::string& transportName,
                   const Local<JavaAPIs::Object>& managerConfig, const Local<JavaAPIs::Object>& chainDefinitions);
  // Shuts the manager down unless that happened already.
  ~ChainManagerJava() override;

  // The Java manager's start, on a thread whose context loader is the
  // manager's ("connectivity.start"); Java failures propagate.
  void start() override;
  // Once: the Java manager's shutdown ("Connectivity.shutdown"); failures
  // are logged at WARN as "Ignoring exception from shutting down manager: %s".
  void shutdown() override;

  // Binds the statics: the loader class, its newManager and the manager
  // base class's start and shutdown.
  static void init(const JAPI& japi, const Global<JavaAPIs::Class>& loaderClass);

  static Global<JavaAPIs::Class> cl_class;
  static jmethodID cl_newManager;
  static jmethodID j_manager_start;
  static jmethodID j_manager_shutdown;

 private:
  bool shutdownCalled = false;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
