#include "persistence/PersistInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "persistence/MemoryTable.h"
#include "persistence/SchemaMismatchException.h"
#include "persistence/Upgrader.h"
#include "runtime/ObjectHeader.h"
#include "testsupport/InMemoryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::InMemoryPersistence;

Schema schemaWith(const char* column) {
  Schema schema("shared", OBJECT_HEADER);
  schema.addUserColumn(column, INTEGER);
  return schema;
}

// Takes the stored table straight to the wanted schema.
class Renamer : public Upgrader {
 public:
  bool applies(const Schema& /*from*/, const Schema& to) override {
    wanted.emplace(to);
    return true;
  }
  Schema upgradeSchemaFrom(const Schema& /*from*/) override {
    ++calls;
    return *wanted;
  }
  void upgradeRow(const Row& /*old*/, Row& /*fresh*/) override {}
  std::string toString() const override { return "rename"; }
  std::optional<Schema> wanted;
  int calls = 0;
};

TEST(PersistInterfaceTest, ReopeningVerifiesTheStoreTableAndUpgradesOnMismatch) {
  InMemoryPersistence store;
  auto first = store->openTable<ObjectHeader>(schemaWith("+a"), {}, false);
  auto again = store->openTable<ObjectHeader>(schemaWith("+a"), {}, false);
  EXPECT_EQ(first->getStore(), again->getStore());

  EXPECT_THROW(store->openTable<ObjectHeader>(schemaWith("+b"), {}, false), SchemaMismatchException);
  Renamer renamer;
  auto upgraded = store->openTable<ObjectHeader>(schemaWith("+b"), {&renamer}, false);
  EXPECT_EQ(renamer.calls, 1);
  EXPECT_EQ(store.store().findStoreTable("shared")->getSchema().getNames()[2], "+b");
}

TEST(PersistInterfaceTest, SnapshotClearsFlagsAndLeavesTheListEmpty) {
  InMemoryPersistence store;
  auto a = store->openTable<ObjectHeader>(schemaWith("+a"), {}, false);
  Schema otherSchema("other", OBJECT_HEADER);
  auto b = store->openTable<ObjectHeader>(otherSchema, {}, false);
  ObjectHeader key(nullptr, 1);
  a->removeRow(key);
  a->removeRow(key);
  b->removeRow(key);
  EXPECT_EQ(store->dirtyTableCount(), 2u);
  auto tables = store->snapshot();
  EXPECT_EQ(tables.size(), 2u);
  EXPECT_EQ(store->dirtyTableCount(), 0u);
  EXPECT_FALSE(a->isDirty());
  // A change after the snapshot lists the table again.
  a->removeRow(key);
  EXPECT_EQ(store->dirtyTableCount(), 1u);
  EXPECT_EQ(store->commit(tables, true), 3u);
  EXPECT_EQ(store.snapshotAndCommit(), 1u);
}

TEST(PersistInterfaceTest, StateAndEnablement) {
  InMemoryPersistence store;
  EXPECT_TRUE(store->isEnabled());
  EXPECT_EQ(store->getState(), PersistInterface::RUNNING);
  store->setState(PersistInterface::RECOVERING);
  EXPECT_EQ(store->getState(), 2);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
