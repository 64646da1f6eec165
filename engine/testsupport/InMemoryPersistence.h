// InMemoryPersistence: a fresh in-memory persistence store for one test.
//
// While it lives, PersistInterface::singleton is a new store of its own
// (enabled, running) whose tables are MemoryTables; the destructor puts the
// previous store back. snapshotAndCommit plays the persistence thread.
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

#include "persistence/PersistInterface.h"

namespace com::veloq::zavuvivivu::testsupport {

class InMemoryPersistence {
 public:
  InMemoryPersistence();
  ~InMemoryPersistence();
  InMemoryPersistence(const InMemoryPersistence&) = delete;
  InMemoryPersistence& operator=(const InMemoryPersistence&) = delete;

  persistence::PersistInterface* operator->() { return store_.get(); }
  persistence::PersistInterface& store() { return *store_; }

  // One snapshot and its commit; returns the number of row operations.
  size_t snapshotAndCommit();
  // The rows the store holds for a table (empty when it has no such table).
  std::vector<persistence::TypedValuesImpl<8, 3>> rows(const std::string& table);

 private:
  std::unique_ptr<persistence::PersistInterface> store_;
  persistence::PersistInterface* previous_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
