// DistMemStoreConfigManager: the engine's handle on the manager of
// distributed stores, a Java object (in "vq-distmemstore.jar" of the
// installation) configured from a directory of configuration files. The
// engine starts at most one while the server starts up
// (ZavuvivivuImplementation::initDistMemStore) and hands it to the table
// plug-in, which calls the Java manager through the method IDs bound here;
// at engine release the engine calls shutdown and destroys the handle.
//
// The store operations below are defined by the table plug-in, in its own
// library, over the members laid out here: the plug-in reaches the engine
// only through virtual operations, so it needs no symbol of the engine.
// Each binds its Java call through the wrapper: a missing method ID fails
// with java::JAPIException "Trying to bind uninitialized method", a null
// manager with "Trying to bind method to null instance", and a Java
// exception arrives as its mirror. None of them catches or logs.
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

  // --- defined by the table plug-in ---
  // Whether the configuration defines a store of that name (null passes a
  // null string). Uses the calling thread's own access.
  bool containsBean(const char* name);
  // The Java store of that name (AbstractStore), empty when Java answered
  // null; logs DEBUG "Distributed ZizuzuRizir createStore: %s" and
  // "Distributed ZizuzuRizir createStore done".
  java::details::Global<java::details::APIs::Object> createStore(const char* name);
  void closeStore(java::details::Global<java::details::APIs::Object> store, java::details::JAPI japi);
  // Later createStore and createTable calls abort until reopenStore.
  void preCloseStore(java::details::JAPI japi);
  void reopenStore(java::details::JAPI japi);
  // The Java table (AbstractTable) of store, made or joined; fieldTypes and
  // fieldNames are Java string arrays. Empty when Java answered null.
  java::details::Global<java::details::APIs::Object> createTable(
      const java::details::JAPI& japi, const java::details::Global<java::details::APIs::Object>& store,
      const java::details::Local<java::details::APIs::String>& tableName,
      const java::details::Local<java::details::APIs::Object>& fieldTypes,
      const java::details::Local<java::details::APIs::Object>& fieldNames,
      const java::details::Local<java::details::APIs::String>& extra);

  // The Java manager and its instance methods, for the table plug-in.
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
