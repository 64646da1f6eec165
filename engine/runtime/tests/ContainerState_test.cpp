#include "runtime/ContainerState.h"

#include <gtest/gtest.h>

#include "runtime/Schema.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

// A removal recorded for an object whose type has no table (persistence was
// off when it was made) is skipped; the others still reach the store.
TEST(ContainerStateTest, RemovalsWithoutATableAreSkipped) {
  testsupport::TemporaryPersistence store;
  Schema schema("containerState.objs", OBJECT_HEADER);
  schema.addUserColumn("v", INTEGER);
  auto table = store->openTable<ObjectHeader>(schema, {}, false);
  ObjectHeader stored(1, 7);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.setValue(0, INTEGER, cellOf(5));
  table->updateRow(stored, std::move(row));
  store.snapshotAndCommit();
  ASSERT_EQ(1u, store.rows("containerState.objs").size());

  ContainerState state;
  state.removed.add(nullptr, 8);
  state.removed.add(table, 7);
  state.persistObjects(1);
  store.snapshotAndCommit();
  EXPECT_TRUE(store.rows("containerState.objs").empty());

  ContainerState dying;
  dying.removed.add(nullptr, 9);
  dying.preDestroyContainer(1);
  EXPECT_EQ(0u, dying.removed.size());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
