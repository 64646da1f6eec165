/*
 * Forwards each store operation to the engine's Java manager object as one JNI call. The
 * constructor makes global references of its own from the raw ones lent in Stores and copies the
 * method IDs; the methods only read these members. containsBean and createStore fetch the calling
 * thread's JAPI themselves and turn the C name into a Java string, while the other operations work
 * with the JAPI and references that the caller passes in.
 */
#include "JavaStoreManager.h"

#include "JCache.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

// Does nothing while no logger is set. The name is passed on for a format without %s too, where it
// stays unused.
void debug(const char* format, const char* name = nullptr) {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr && log->isEnabled(logging::LoggingService::DEBUG)) log->logDebug(format, name);
}

// A share of the engine's global reference raw.
Global<APIs::Object> share(const JAPI& japi, jobject raw) {
  return Global<APIs::Object>(Local<APIs::Object>(raw, &japi, false));
}

}  // namespace

// Method IDs are plain values that hold only while their class is loaded; the global reference to
// the manager object keeps that class loaded for as long as this object lives.
JavaStoreManager::JavaStoreManager(const JAPI& japi, const Stores& stores)
    : manager(share(japi, stores.manager)),
      containsBeanId(stores.containsBeanId),
      createStoreId(stores.createStoreId),
      preCloseStoreId(stores.preCloseStoreId),
      reopenStoreId(stores.reopenStoreId),
      closeStoreId(stores.closeStoreId),
      createTableId(stores.createTableId),
      classLoader(share(japi, stores.classLoader)) {}

bool JavaStoreManager::containsBean(const char* name) const {
  // Fetched at each call and not kept in a member, because a JNI environment belongs to one
  // thread.
  const JAPI japi = JAPI::getEnv(nullptr, false);
  const Local<APIs::String> text = javaString(japi, name);
  return invoke<unsigned char>(japi, manager.get(), containsBeanId, text.get()) != 0;
}

Global<APIs::Object> JavaStoreManager::createStore(const char* name) const {
  debug("Distributed ZizuzuRizir createStore: %s", name);
  const JAPI japi = JAPI::getEnv(nullptr, false);
  const Local<APIs::String> text = javaString(japi, name);
  // The local reference that Java returns is good only on this thread and for a limited time, so
  // it becomes a global one before it leaves.
  Global<APIs::Object> store(invoke<Local<APIs::Object>>(japi, manager.get(), createStoreId, text.get()));
  debug("Distributed ZizuzuRizir createStore done");
  return store;
}

void JavaStoreManager::closeStore(Global<APIs::Object> store, JAPI japi) const {
  invoke<void>(japi, manager.get(), closeStoreId, store.get());
}

void JavaStoreManager::preCloseStore(JAPI japi) const { invoke<void>(japi, manager.get(), preCloseStoreId); }

void JavaStoreManager::reopenStore(JAPI japi) const { invoke<void>(japi, manager.get(), reopenStoreId); }

Global<APIs::Object> JavaStoreManager::createTable(const JAPI& japi, const Global<APIs::Object>& store,
                                                   const Local<APIs::String>& tableName,
                                                   const Local<APIs::Object>& fieldTypes,
                                                   const Local<APIs::Object>& fieldNames,
                                                   const Local<APIs::String>& extra) const {
  return Global<APIs::Object>(invoke<Local<APIs::Object>>(japi, manager.get(), createTableId, store.get(),
                                                          tableName.get(), fieldTypes.get(), fieldNames.get(),
                                                          extra.get()));
}

}  // namespace com::veloq::storage_plugin
