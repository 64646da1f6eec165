// The store operations of the engine's DistMemStoreConfigManager, defined
// here in the table plug-in over the members that its header lays out:
// each makes one call of the Java store manager through the wrapper's
// binding and neither catches nor logs a failure.
#include "core/DistMemStoreConfigManager.h"

#include "JCache.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

using java::details::Global;
using java::details::JAPI;
using java::details::Local;
namespace APIs = java::details::APIs;

namespace {

void debug(const char* format, const char* name = nullptr) {
  logging::TreeLoggingService* log = transport::logger;
  if (log != nullptr && log->isEnabled(logging::LoggingService::DEBUG)) log->logDebug(format, name);
}

}  // namespace

bool DistMemStoreConfigManager::containsBean(const char* name) {
  const JAPI japi = JAPI::getEnv(nullptr, false);
  const Local<APIs::String> text = javaString(japi, name);
  return invoke<unsigned char>(japi, manager.get(), containsBeanId, text.get()) != 0;
}

Global<APIs::Object> DistMemStoreConfigManager::createStore(const char* name) {
  debug("Distributed ZizuzuRizir createStore: %s", name);
  const JAPI japi = JAPI::getEnv(nullptr, false);
  const Local<APIs::String> text = javaString(japi, name);
  Global<APIs::Object> store(invoke<Local<APIs::Object>>(japi, manager.get(), createStoreId, text.get()));
  debug("Distributed ZizuzuRizir createStore done");
  return store;
}

void DistMemStoreConfigManager::closeStore(Global<APIs::Object> store, JAPI japi) {
  invoke<void>(japi, manager.get(), closeStoreId, store.get());
}

void DistMemStoreConfigManager::preCloseStore(JAPI japi) { invoke<void>(japi, manager.get(), preCloseStoreId); }

void DistMemStoreConfigManager::reopenStore(JAPI japi) { invoke<void>(japi, manager.get(), reopenStoreId); }

Global<APIs::Object> DistMemStoreConfigManager::createTable(const JAPI& japi, const Global<APIs::Object>& store,
                                                            const Local<APIs::String>& tableName,
                                                            const Local<APIs::Object>& fieldTypes,
                                                            const Local<APIs::Object>& fieldNames,
                                                            const Local<APIs::String>& extra) {
  return Global<APIs::Object>(invoke<Local<APIs::Object>>(japi, manager.get(), createTableId, store.get(),
                                                          tableName.get(), fieldTypes.get(), fieldNames.get(),
                                                          extra.get()));
}

}  // namespace com::veloq::storage_plugin
