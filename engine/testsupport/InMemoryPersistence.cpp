/*
 * Swaps the global store and database pointers for its own and puts the old ones back at the end.
 * Nested instances must therefore end in reverse order of their making.
 */
#include "testsupport/InMemoryPersistence.h"

#include "persistence/MemoryTable.h"

namespace com::veloq::zavuvivivu::testsupport {

using persistence::PersistInterface;

InMemoryPersistence::InMemoryPersistence(bool enabled)
    : store_(std::make_unique<PersistInterface>()),
      previous_(PersistInterface::singleton),
      previousDatabase_(PersistInterface::dbinterface) {
  setEnabled(enabled);
  // Installed only after setEnabled, so whoever reads the singleton finds the store's state
  // already set.
  PersistInterface::singleton = store_.get();
  PersistInterface::dbinterface = &database_;
}

void InMemoryPersistence::setEnabled(bool enabled) {
  store_->setEnabled(enabled);
  store_->setState(enabled ? PersistInterface::RUNNING : PersistInterface::DISABLED);
}

InMemoryPersistence::~InMemoryPersistence() {
  // Tables still listed as dirty go before the store does.
  auto left = store_->snapshot();
  left.clear();
  PersistInterface::singleton = previous_;
  PersistInterface::dbinterface = previousDatabase_;
}

size_t InMemoryPersistence::snapshotAndCommit() {
  // The commit works on the tables this snapshot returned; later changes wait for the next call.
  auto tables = store_->snapshot();
  return store_->commit(tables, false);
}

std::vector<persistence::TypedValuesImpl<8, 3>> InMemoryPersistence::rows(const std::string& table) {
  auto found = store_->findStoreTable(table);
  return found == nullptr ? std::vector<persistence::TypedValuesImpl<8, 3>>{} : found->readAllRows();
}

}  // namespace com::veloq::zavuvivivu::testsupport
