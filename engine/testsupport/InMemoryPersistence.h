// InMemoryPersistence: a fresh in-memory persistence store for one test.
//
// While it lives, PersistInterface::singleton is a new store of its own
// (enabled and running, or disabled as configured off) whose tables are
// MemoryTables, reached by the upgraders through a MemoryDatabase; the
// destructor puts the previous store and database back. The store
// checks schemas (duplicate columns) and runs upgraders when a table is
// opened with a schema other than the stored one. snapshotAndCommit plays
// the persistence thread; setEnabled switches persistence on and off, as
// the engine's configuration does.
//
//   InMemoryPersistence store;
//   auto table = store->openTable<ObjectHeader>(schema, {}, false);
//   table->updateRow(header, std::move(values));
//   store.snapshotAndCommit();
//   auto rows = store.rows(schema.getName());
//
// Thread safety: construct and destroy on the test's main thread, with no
// other thread using the store.
#ifndef VQENGINE_TESTSUPPORT_INMEMORYPERSISTENCE_H
#define VQENGINE_TESTSUPPORT_INMEMORYPERSISTENCE_H

#include <memory>
#include <string>
#include <vector>

#include "persistence/MemoryDatabase.h"
#include "persistence/PersistInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

class InMemoryPersistence {
 public:
  explicit InMemoryPersistence(bool enabled = true);
  ~InMemoryPersistence();
  InMemoryPersistence(const InMemoryPersistence&) = delete;
  InMemoryPersistence& operator=(const InMemoryPersistence&) = delete;

  persistence::PersistInterface* operator->() { return store_.get(); }
  persistence::PersistInterface& store() { return *store_; }
  // Enabled: persistence on and the store running; else disabled.
  void setEnabled(bool enabled);

  // One snapshot and its commit; returns the number of row operations.
  size_t snapshotAndCommit();
  // The rows the store holds for a table (empty when it has no such table).
  std::vector<persistence::TypedValuesImpl<8, 3>> rows(const std::string& table);

 private:
  std::unique_ptr<persistence::PersistInterface> store_;
  persistence::PersistInterface* previous_;
  persistence::MemoryDatabase database_;
  persistence::DatabaseInterface* previousDatabase_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
