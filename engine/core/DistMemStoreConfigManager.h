// DistMemStoreConfigManager: the engine's handle on the manager of
// distributed stores, a Java object (in "vq-distmemstore.jar" of the
// installation) configured from a directory of configuration files. The
// engine starts at most one while the server starts up
// (ZavuvivivuImplementation::initDistMemStore) and lends it to the table
// plug-in through the plug-in services (plugins/EngineServices.h: the
// manager object, the class loader and the method IDs bound here), whose
// side of the store operations is the plug-in's own class
// (plugins/epl/tables/JavaStoreManager.h); at engine release the engine
// calls shutdown and destroys the handle.
//
// The constructor needs a running Java virtual machine and the class loader
// support prepared (JAPIClassLoader::init). Includes the JNI headers: include
// it only where the stores are used.
//
// Thread safety: immutable once constructed; every caller, on any thread,
// uses the fields with its own thread's JAPI.
#ifndef VQENGINE_CORE_DISTMEMSTORECONFIGMANAGER_H
#define VQENGINE_CORE_DISTMEMSTORECONFIGMANAGER_H

#include <string>

#include "connectivity/map_t.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JavaReferences.h"

namespace com::veloq::storage_plugin {

class DistMemStoreConfigManager {
 public:
  using map_t = com::tarnwell::connectivity10_11_1::map_t;

  // Loads the store classes through a class loader of their own, applies
  // the engine's properties as the configuration's override (only when
  // there are any), binds the manager's methods and creates the Java
  // manager from configPath as configured. A failure of the Java manager's
  // creation is logged through the transport logger (an invalid
  // configuration at DEBUG, anything else at ERROR) and rethrown; any other
  // failure leaves unlogged.
  DistMemStoreConfigManager(const std::string& configPath, const map_t& properties);
  DistMemStoreConfigManager(const DistMemStoreConfigManager&) = delete;
  DistMemStoreConfigManager& operator=(const DistMemStoreConfigManager&) = delete;

  // Engine release: logs at DEBUG and shuts the Java manager down; a Java
  // failure leaves as the wrapper's exception.
  void shutdown();

  // The Java manager and its instance methods (all but shutdown for the
  // table plug-in).
  java::details::Global<java::details::APIs::Object> manager;
  jmethodID shutdownId = nullptr;
  jmethodID containsBeanId = nullptr;
  jmethodID createStoreId = nullptr;
  jmethodID preCloseStoreId = nullptr;
  jmethodID reopenStoreId = nullptr;
  jmethodID closeStoreId = nullptr;
  jmethodID createTableId = nullptr;
  // The class loader over the distributed-store archives.
  JAPIClassLoader classLoader;

 private:
  DistMemStoreConfigManager(const java::details::JAPI& api, const std::string& configPath, const map_t& properties);
};

}  // namespace com::veloq::storage_plugin

#endif
