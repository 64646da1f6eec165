#include "Storage.h"

#include <stdexcept>

#include "JCache.h"
#include "RecordVaultPlugin.h"
#include "Singletons.h"
#include "StoreJavaSide.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

namespace {

using StorePtr = std::shared_ptr<Store>;

struct MakeInMemory {
  StorePtr operator()(const char* name) const { return std::make_shared<Store>(name); }
  bool operator==(const MakeInMemory&) const { return true; }
};

struct MakeZavuvivivuPersistent {
  const RecordVaultPlugin* plugin;
  StorePtr operator()(const char* name) const {
    if (plugin == nullptr) throw std::runtime_error("Zavuvivivu-persistent tables are not open");
    return std::make_shared<Store>(name, plugin->zavuvivivuTables.stores());
  }
  bool operator==(const MakeZavuvivivuPersistent&) const { return true; }
};

constexpr const char* kStorePreparationError = "Distributed ZizuzuRizir store preparation error: %s";

// Whether the Java class of e means the store was not made on purpose.
bool isAbort(const java::JavaException& e) {
  return e.className == "com.veloq.zavuvivivu.memstore.internal.AbortDueToShutdownException" ||
         e.className == "com.veloq.zavuvivivu.memstore.internal.TableSchemaMismatchException";
}

struct MakeDistributed {
  std::string name;
  StorePtr operator()(const char*) const {
    if (!singletons::jcachePtr) {
      throw std::runtime_error(
          "Cannot prepare distributed ZizuzuRizir because this Zavuvivivu does not have distributed ZizuzuRizir "
          "support enabled");
    }
    const JCache& cache = *singletons::jcachePtr;
    const java::details::JAPI japi = java::details::JAPI::getEnv("DistMemStore", false);
    logging::TreeLoggingService* log = transport::logger;
    try {
      auto java = std::make_unique<Store::JavaSide>();
      java->javaStore = cache.getManager().createStore(name.c_str());
      const auto type = invoke<java::details::Local<java::details::APIs::Object>>(japi, java->javaStore.get(),
                                                                                  cache.object_getClass);
      java->javaClassLoader = JavaObject(invoke<java::details::Local<java::details::APIs::Object>>(
          japi, type.get(), cache.class_getClassLoader));
      return std::make_shared<Store>(name, std::move(java));
    } catch (const java::JavaException& e) {
      if (e.className == kInvalidConfigurationClass) {
        logJavaFailure(japi, e, kStorePreparationError, e.what(),
                       "Distributed ZizuzuRizir store preparation error stack trace: %s");
        throw;
      }
      if (isAbort(e)) {
        if (log != nullptr) log->logInfo("Distributed ZizuzuRizir store preparation aborted: %s", e.message.c_str());
        throw std::runtime_error(e.message);
      }
      logJavaError(japi, e, kStorePreparationError);
      throw;
    }
  }
  bool operator==(const MakeDistributed& other) const { return name == other.name; }
};

// The file name is compared as given; it is confined to the store
// directory only when the file is opened.
struct Make_SQLite {
  std::string file;
  int flags;
  StorePtr operator()(const char* name) const {
    return std::make_shared<Store>(name, file, singletons::storeDir.openStore(file.c_str(), flags), (flags & 2) != 0,
                                   (flags & 1) != 0);
  }
  bool operator==(const Make_SQLite& other) const { return file == other.file && flags == other.flags; }
};

void checkPersistentMonitor() {
  if (RecordVaultPlugin::zavuvivivu.isPersistentMonitor()) {
    throw std::runtime_error("Only zavuvivivu-persistent stores can be accessed from a persistent monitor");
  }
}

void checkName(const char* name) {
  if (name == nullptr || *name == '\0') throw std::runtime_error("\"\" is not a valid Store name");
}

void runNow(const std::shared_ptr<Job>& job) { job->run(); }

}  // namespace

int64_t Storage::prepareInMemory(const char* name) {
  checkPersistentMonitor();
  checkName(name);
  RecordVaultPlugin::zavuvivivu.pluginMethodBlocking();
  return PreparedCStringMap::prepare(name, MakeInMemory{}, runNow);
}

int64_t Storage::prepareDistributed(const char* name) {
  checkPersistentMonitor();
  checkName(name);
  return PreparedCStringMap::prepare(name, MakeDistributed{name}, [](const std::shared_ptr<Job>& job) {
    if (!singletons::distributedPrepareQueue) return runNow(job);
    singletons::distributedPrepareQueue->runJob(new TPPrepareJob(job));
  });
}

int64_t Storage::prepareZavuvivivuPersistent(const char* name) {
  checkName(name);
  if (!RecordVaultPlugin::zavuvivivu.isPersistentMonitor()) return prepareInMemory(name);
  return PreparedCStringMap::prepare(name, MakeZavuvivivuPersistent{plugin_}, runNow);
}

int64_t Storage::prepare(const char* name, const char* file, int flags) {
  checkPersistentMonitor();
  checkName(name);
  return PreparedCStringMap::prepare(name, Make_SQLite{file == nullptr ? "" : file, flags},
                                     [](const std::shared_ptr<Job>& job) { singletons::jobQueue.enqueue(job); });
}

void Storage::addRecovered(const std::shared_ptr<Store>& store) {
  PreparedCStringMap::addRecovered(store->getName().c_str(), store, MakeZavuvivivuPersistent{plugin_});
}

bool Storage::hasDistributedStore(const char* name) const {
  if (!singletons::jcachePtr) return false;
  const java::details::JAPI japi = java::details::JAPI::getEnv("DistMemStore", false);
  return singletons::jcachePtr->getManager().containsBean(name);
}

void Storage::preShutdown() const {
  singletons::jcachePtr->getManager().preCloseStore(java::details::JAPI::getEnv(nullptr, false));
}

void Storage::reopened() const {
  singletons::jcachePtr->getManager().reopenStore(java::details::JAPI::getEnv(nullptr, false));
}

void Storage::shutdown() {
  for (const StorePtr& store : values()) CloseStore{}(store);
  removePrepared();
}

void Storage::sendScenario() const {
  RecordVaultPlugin::zavuvivivu.pluginMethodBlocking();
  for (const StorePtr& store : values()) SendScen{}(store);
}

void Storage::scenarioSnapshot(ScenarioChunk& chunk) const {
  for (const StorePtr& store : values()) ScenarioSnapshot{chunk}(store);
}

}  // namespace com::veloq::storage_plugin
