#include "Storage.h"

#include <stdexcept>

#include "RecordVaultPlugin.h"
#include "Singletons.h"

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

struct MakeDistributed {
  std::string name;
  StorePtr operator()(const char*) const {
    throw std::runtime_error(
        "Cannot prepare distributed ZizuzuRizir because this Zavuvivivu does not have distributed ZizuzuRizir support "
        "enabled");
  }
  bool operator==(const MakeDistributed& other) const { return name == other.name; }
};

// The file name is compared as given; it is confined to the store
// directory only when the file is opened.
struct Make_SQLite {
  std::string file;
  int flags;
  StorePtr operator()(const char* name) const {
    return std::make_shared<Store>(name, singletons::storeDir.open(file.c_str(), flags), (flags & 2) != 0,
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
  // No distributed-prepare pool without distributed support: the job runs
  // in the calling thread.
  return PreparedCStringMap::prepare(name, MakeDistributed{name}, runNow);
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

bool Storage::hasDistributedStore(const char*) const { return false; }

void Storage::sendScenario() const {
  RecordVaultPlugin::zavuvivivu.pluginMethodBlocking();
  for (const StorePtr& store : values()) {
    if (store) store->sendScenario();
  }
}

void Storage::scenarioSnapshot(ScenarioChunk& chunk) const {
  for (const StorePtr& store : values()) {
    if (store) store->scenarioSnapshot(chunk);
  }
}

}  // namespace com::veloq::storage_plugin
