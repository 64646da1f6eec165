/*
 * Passes table lookups, creation and drops to PersistInterface::singleton, which must exist by
 * then; the database object holds no tables itself.
 */
#include "persistence/MemoryDatabase.h"

#include "persistence/MemoryTable.h"
#include "persistence/PersistInterface.h"
#include "persistence/SchemaMismatchException.h"

namespace com::veloq::zavuvivivu::persistence {


MemoryDatabase::MemoryDatabase() = default;

MemoryDatabase::~MemoryDatabase() = default;

std::shared_ptr<TableInterface> MemoryDatabase::verifyTable(Schema schema) {
  std::shared_ptr<MemoryTable> stored = PersistInterface::singleton->findStoreTable(schema.getName());
  // This table is not registered with the store, so rows put in it would not be found by a later
  // lookup.
  if (stored == nullptr) return std::make_shared<MemoryTable>(schema);
  if (!stored->getSchema().equivalent(schema)) {
    // The stored table travels with the exception, so the catcher can still reach its rows.
    throw SchemaMismatchException(schema, stored->getSchema(), "Expected schema does not match the database", stored);
  }
  return stored;
}

std::shared_ptr<TableInterface> MemoryDatabase::openTable(Schema schema) {
  return PersistInterface::singleton->openStoreTable(schema);
}

void MemoryDatabase::deleteTable(const char* name) {
  PersistInterface::singleton->dropStoreTable(name);
}

}  // namespace com::veloq::zavuvivivu::persistence
