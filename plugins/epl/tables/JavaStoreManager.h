// JavaStoreManager: the table plug-in's side of the distributed stores'
// Java manager. The engine starts the manager (its DistMemStoreConfigManager)
// and lends it through its services (ZavuvivivuServices::getDistMemStore);
// this class takes shares of the manager object and of the class loader of
// the store classes, and makes the store operations, each one call of the
// Java manager through the wrapper's binding. A missing method ID fails
// with java::JAPIException "Trying to bind uninitialized method", a null
// manager with "Trying to bind method to null instance", and a Java
// exception arrives as its mirror. None of them catches or logs.
//
// Includes the JNI headers: include it only where the stores are used.
//
// Thread safety: immutable once constructed; every caller, on any thread,
// uses it with its own thread's JAPI.
#ifndef PLUGINS_EPL_TABLES_JAVASTOREMANAGER_H
#define PLUGINS_EPL_TABLES_JAVASTOREMANAGER_H

#include <jni.h>

#include "eplplugin/ZavuvivivuServices.h"
#include "java/JAPIClassLoader.h"
#include "javalink/JAPI.h"
#include "javalink/JavaReferences.h"

namespace com::veloq::storage_plugin {

// The Java class of the configuration errors that the store manager raises.
inline constexpr const char* kInvalidConfigurationClass = "com.veloq.exceptions.InvalidConfigurationException";

class JavaStoreManager {
 public:
  using Stores = com::veloq::epl10_11_1::ZavuvivivuServices::DistMemStore;

  // New global references, through japi, to the engine's manager object
  // and class loader; the method IDs as the engine bound them.
  JavaStoreManager(const java::details::JAPI& japi, const Stores& stores);

  // Whether the configuration defines a store of that name (null passes a
  // null string). Uses the calling thread's own access.
  bool containsBean(const char* name) const;
  // The Java store of that name (AbstractStore), empty when Java answered
  // null; logs DEBUG "Distributed ZizuzuRizir createStore: %s" and
  // "Distributed ZizuzuRizir createStore done".
  java::details::Global<java::details::APIs::Object> createStore(const char* name) const;
  void closeStore(java::details::Global<java::details::APIs::Object> store, java::details::JAPI japi) const;
  // Later createStore and createTable calls abort until reopenStore.
  void preCloseStore(java::details::JAPI japi) const;
  void reopenStore(java::details::JAPI japi) const;
  // The Java table (AbstractTable) of store, made or joined; fieldTypes and
  // fieldNames are Java string arrays. Empty when Java answered null.
  java::details::Global<java::details::APIs::Object> createTable(
      const java::details::JAPI& japi, const java::details::Global<java::details::APIs::Object>& store,
      const java::details::Local<java::details::APIs::String>& tableName,
      const java::details::Local<java::details::APIs::Object>& fieldTypes,
      const java::details::Local<java::details::APIs::Object>& fieldNames,
      const java::details::Local<java::details::APIs::String>& extra) const;

  // The Java manager and its instance methods.
  java::details::Global<java::details::APIs::Object> manager;
  jmethodID containsBeanId = nullptr;
  jmethodID createStoreId = nullptr;
  jmethodID preCloseStoreId = nullptr;
  jmethodID reopenStoreId = nullptr;
  jmethodID closeStoreId = nullptr;
  jmethodID createTableId = nullptr;
  // The class loader over the distributed-store archives.
  JAPIClassLoader classLoader;
};

}  // namespace com::veloq::storage_plugin

#endif
