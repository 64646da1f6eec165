// The split upgrade: every row of an old table moves to one of two new
// tables as a row function decides, and the old table goes; a store without
// old rows is left alone.
#include "persistence/SplitTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/SchemaMismatchException.h"
#include "runtime/IndependentObjectHeader.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::LogLineRecorder;

Schema oldSchema() {
  Schema schema("+OldBridges", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+uniqueId", STRING);
  schema.addUserColumn("+sequenceNo", INTEGER);
  schema.addUserColumn("+isPersistent", BOOLEAN);
  return schema;
}

Schema newSchema(const char* name) {
  Schema schema(name, INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+bridgeUniqueId", STRING);
  schema.addUserColumn("+messageSequenceNo", INTEGER);
  return schema;
}

// Moves the key, the id and the number; persistent rows go to the second
// table.
bool splitByPersistence(const Upgrader::Row& old, Upgrader::Row& fresh) {
  fresh.setValue(0, REFERENCE, old[0]);
  fresh.setValue(1, STRING, old[1]);
  fresh.setValue(2, INTEGER, old[2]);
  return (old[3].u & 1) == 0;
}

class SplitTableTest : public ::testing::Test {
 protected:
  void storeOldRow(uint64_t id, const char* uniqueId, int64_t sequence, bool persistent) {
    if (!old_) old_ = store->openTable<IndependentObjectHeader>(oldSchema(), {}, false);
    TypedValuesImpl<8, 1> row(old_->getSchema().userTypes());
    row.checkSize(3);
    row.setValue(0, STRING, cellOfText(uniqueId));
    row.setValue(1, INTEGER, cellOf(sequence));
    row.setValue(2, BOOLEAN, cellOf(persistent ? 1 : 0));
    IndependentObjectHeader header(id);
    old_->updateRow(header, std::move(row));
  }

  std::vector<std::string> rowsOf(const char* table) {
    std::vector<std::string> out;
    for (const auto& row : store.rows(table)) {
      out.push_back(std::to_string(row[0].u) + " " + row[1].s + " " + std::to_string(row[2].i));
    }
    return out;
  }

  void split() {
    SplitTable upgrader(oldSchema(), newSchema("+bestEffortBridges"), newSchema("+reliableBridges"));
    EXPECT_EQ(upgrader.toString(), "SplitTable upgrader");
    upgrader.upgrade(splitByPersistence);
  }

  testsupport::TemporaryPersistence store;
  std::shared_ptr<Table<IndependentObjectHeader>> old_;
};

TEST_F(SplitTableTest, EachOldRowMovesToTheTableItsRowFunctionChoosesAndTheOldTableGoes) {
  storeOldRow(11, "b1", 5, false);
  storeOldRow(12, "b2", 7, true);
  storeOldRow(13, "b3", 9, false);
  store.snapshotAndCommit();
  LogLineRecorder log(logging::LoggingService::INFO);
  split();
  EXPECT_EQ(rowsOf("+bestEffortBridges"), (std::vector<std::string>{"11 b1 5", "13 b3 9"}));
  EXPECT_EQ(rowsOf("+reliableBridges"), std::vector<std::string>{"12 b2 7"});
  EXPECT_FALSE(store.storedSchema("+OldBridges").has_value()) << "the old table is dropped";
  EXPECT_TRUE(log.has("Upgrading table +OldBridges with upgrade strategy: SplitTable upgrader"));
}

TEST_F(SplitTableTest, AStoreWithoutOldRowsIsLeftAloneAndNothingIsLogged) {
  LogLineRecorder log(logging::LoggingService::INFO);
  split();  // no old table at all
  storeOldRow(1, "x", 1, false);
  IndependentObjectHeader gone(1);
  old_->removeRow(gone);
  store.snapshotAndCommit();
  split();  // an empty old table
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(store.storedSchema("+bestEffortBridges").has_value());
  EXPECT_FALSE(store.storedSchema("+reliableBridges").has_value());
  EXPECT_TRUE(store.storedSchema("+OldBridges").has_value()) << "an empty old table stays";
}

TEST_F(SplitTableTest, AnOldTableOfOtherColumnsIsAMismatch) {
  Schema other("+OldBridges", INDEPENDENT_OBJECT_HEADER);
  other.addUserColumn("+somethingElse", STRING);
  auto table = store->openTable<IndependentObjectHeader>(other, {}, false);
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  row.checkSize(1);
  row.setValue(0, STRING, cellOfText("v"));
  IndependentObjectHeader header(3);
  table->updateRow(header, std::move(row));
  store.snapshotAndCommit();
  EXPECT_THROW(split(), SchemaMismatchException);
  EXPECT_FALSE(store.storedSchema("+bestEffortBridges").has_value());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
