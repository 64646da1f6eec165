// Storage: the plug-in's registry of stores, the prepared name map of
// stores plus one prepare for each kind. Every prepare answers a job id at
// once; the calling context receives the completion event for it. A
// monitor that the engine persists may use only zavuvivivu-persistent
// stores, and only those prepares pass it.
//
//   prepareInMemory(name)             made in the call (the method may block)
//   prepareZavuvivivuPersistent(name) made in the call; from a monitor that
//                                     is not persistent, an in-memory store
//   prepare(name, file, flags)        an SQLite file inside the store
//                                     directory, opened on jobQueue; flags
//                                     1 read-only, 2 read-write, 4 create
//   prepareDistributed(name)          a Java store from the store manager,
//                                     made on distributedPrepareQueue (in
//                                     the call when there is no pool); fails
//                                     without distributed store support
//
// Refusals before any job ("Only zavuvivivu-persistent stores can be
// accessed from a persistent monitor", "\"\" is not a valid Store name")
// are thrown to the caller.
//
// Thread safety: every member may be called from any thread.
#ifndef PLUGINS_EPL_TABLES_STORAGE_H
#define PLUGINS_EPL_TABLES_STORAGE_H

#include <cstdint>
#include <memory>
#include <string>

#include "PreparedCStringMap.h"
#include "Store.h"

namespace com::veloq::storage_plugin {

class RecordVaultPlugin;
class ScenarioChunk;

class Storage : public PreparedCStringMap<std::shared_ptr<Store>> {
 public:
  // plugin's "+Stores" table receives zavuvivivu-persistent stores; it must
  // outlive the registry's use.
  void setPlugin(const RecordVaultPlugin* plugin) { plugin_ = plugin; }

  int64_t prepareInMemory(const char* name);
  int64_t prepareDistributed(const char* name);
  int64_t prepareZavuvivivuPersistent(const char* name);
  int64_t prepare(const char* name, const char* file, int flags);
  // Recovery: adds a zavuvivivu-persistent store under its name, as its
  // prepare made it, so that the same prepare after a restart is answered
  // "Already prepared". std::runtime_error "Entry '<name>' duplicated
  // during recovery" when the name is there.
  void addRecovered(const std::shared_ptr<Store>& store);
  // Whether the distributed-store configuration defines name (false
  // without distributed support); the registry is not consulted.
  bool hasDistributedStore(const char* name) const;

  // Announces the exposed scenarios of every store's tables (the method may
  // block). The stores are copied out first, so a slow context never holds
  // the registry while events are sent.
  void sendScenario() const;
  // Adds the exposed scenarios of every store's tables to chunk.
  void scenarioSnapshot(ScenarioChunk& chunk) const;
  // The store manager's preCloseStore (later distributed prepares abort)
  // and reopenStore; only while distributed support exists.
  void preShutdown() const;
  void reopened() const;
  // Closes the Java side of every prepared distributed store, then the
  // registry forgets every store (chunks that ROZ still holds keep theirs
  // alive), as a new process starts empty.
  void shutdown();

 private:
  const RecordVaultPlugin* plugin_ = nullptr;
};

}  // namespace com::veloq::storage_plugin

#endif
