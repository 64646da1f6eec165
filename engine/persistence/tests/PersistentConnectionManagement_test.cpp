// The store's record of reconnecting receive connections: one row per
// (connection, channel) pair, ids from 2 and above every recovered id, and
// the connections re-created after a restart.
#include "persistence/PersistentConnectionManagement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/RecordingEnvironment.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using Management = PersistentConnectionManagement;

// One stored row, as text: "id host port channel disconnectSlow parallel".
std::vector<std::string> storedRows(testsupport::TemporaryPersistence& store) {
  std::vector<std::string> out;
  for (const auto& row : store.rows(Management::kTableName)) {
    // Cell 0 is the row's id, the whole key of this table, so the user columns start at cell 1. Of
    // the two BOOLEAN cells only the lowest bit is shown, as 0 or 1.
    out.push_back(std::to_string(row[0].u) + " " + row[1].s + " " + std::to_string(row[2].i) + " " + row[3].s + " " +
                  std::to_string(row[4].u & 1) + " " + std::to_string(row[5].u & 1));
  }
  return out;
}

class PersistentConnectionManagementTest : public ::testing::Test {
 protected:
  PersistentConnectionManagementTest() {
    // The management's records are static and shared by all tests, so they are cleared before each
    // test and again after it.
    Management::reset();
    store->setState(PersistInterface::RECOVERING);
    // Even the empty store goes through a recovery before a test adds its first connection.
    Management::recoverAllConnections();
  }
  // The body runs before the members are destroyed, so the records are cleared while the store
  // still exists.
  ~PersistentConnectionManagementTest() override { Management::reset(); }

  // A restart: the engine forgets everything and reads the store again.
  void restart() {
    // Only the static records are dropped and the store object stays the same, so the tests commit
    // their rows before they call this.
    Management::reset();
    Management::recoverAllConnections();
  }

  // Writes a row straight into the table, as an earlier engine life did.
  void storeRow(uint64_t id, const char* host, int port, const char* channel, bool slow, bool parallel) {
    // Goes past addConnection, so that the test picks the id itself and can store rows that
    // addConnection did not number. Host and channel may be null.
    auto table = Management::getTable();
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    // Five user columns, set as 0 to 4 below; the id is not among them and goes into the header.
    row.checkSize(5);
    row.setValue(0, STRING, cellOfText(host));
    row.setValue(1, INTEGER, cellOf(port));
    row.setValue(2, STRING, cellOfText(channel));
    row.setValue(3, BOOLEAN, cellOf(slow ? 1 : 0));
    row.setValue(4, BOOLEAN, cellOf(parallel ? 1 : 0));
    IndependentObjectHeader header(id);
    table->updateRow(header, std::move(row));
  }

  testsupport::TemporaryPersistence store;
  Management management;
};

TEST_F(PersistentConnectionManagementTest, EachChannelOfAConnectionIsARowOfItsOwnFromIdTwo) {
  // The two flags are disconnectSlow and then parallel, so true, false is stored as "1 0". One
  // call with two channels uses up two ids.
  management.addConnection("hostA", 15903, true, false, {"a", "b"});
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store), (std::vector<std::string>{"2 hostA 15903 a 1 0", "3 hostA 15903 b 1 0"}));
}

TEST_F(PersistentConnectionManagementTest, AKnownPairKeepsItsIdAndItsRowTakesTheNewFlags) {
  management.addConnection("h", 1, false, false, {"c"});
  // Differs from the first call in disconnectSlow only. That flag is not part of what identifies a
  // pair, so row 2 is overwritten and no row 3 appears.
  management.addConnection("h", 1, true, false, {"c"});
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store), std::vector<std::string>{"2 h 1 c 1 0"});
}

TEST_F(PersistentConnectionManagementTest, ParallelAndSharedConnectionsToOnePlaceAreDifferentPairs) {
  // The parallel flag does identify a pair, unlike disconnectSlow: same host, port and channel,
  // yet two rows.
  management.addConnection("h", 1, false, true, {"c"});
  management.addConnection("h", 1, false, false, {"c"});
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store), (std::vector<std::string>{"2 h 1 c 0 1", "3 h 1 c 0 0"}));
}

TEST_F(PersistentConnectionManagementTest, RemovingAChannelDropsItsRowAndAnUnknownOneMatchesNoRow) {
  management.addConnection("h", 1, false, false, {"a", "b"});
  store.snapshotAndCommit();
  management.removeConnection("h", 1, false, {"a"});
  // Removing what is not there is no error. The same holds for the next call, which names channel
  // "b" but with the parallel flag, while the stored "b" is shared.
  management.removeConnection("h", 1, false, {"never"});
  management.removeConnection("h", 1, true, {"b"});  // another pair: not the stored one
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store), std::vector<std::string>{"3 h 1 b 0 0"});
  // A removed pair that comes back gets a new id.
  management.addConnection("h", 1, false, false, {"a"});
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store), (std::vector<std::string>{"3 h 1 b 0 0", "4 h 1 a 0 0"}));
}

TEST_F(PersistentConnectionManagementTest, AfterARestartNewIdsLieAboveEveryRecoveredIdAndKnownPairsKeepTheirs) {
  // The ids leave a gap on purpose: the next new one has to be 10, above the highest, and neither
  // 8 nor the 2 that an empty store starts with.
  storeRow(7, "h", 1, "x", false, false);
  storeRow(9, "h", 2, "y", true, true);
  store.snapshotAndCommit();
  restart();
  const auto& recovered = Management::getRecoveredConnections();
  ASSERT_EQ(recovered.size(), 2u);
  EXPECT_EQ(recovered[0].host, "h");
  EXPECT_EQ(recovered[0].channel, "x");
  EXPECT_EQ(recovered[1].port, 2u);
  EXPECT_TRUE(recovered[1].disconnectSlow);
  EXPECT_TRUE(recovered[1].parallel);

  management.addConnection("h", 3, false, false, {"z"});
  // Recovered pairs are known to addConnection: this one finds row 7 and changes its flag instead
  // of taking id 11.
  management.addConnection("h", 1, true, false, {"x"});
  store.snapshotAndCommit();
  EXPECT_EQ(storedRows(store),
            (std::vector<std::string>{"7 h 1 x 1 0", "9 h 2 y 1 1", "10 h 3 z 0 0"}));
}

TEST_F(PersistentConnectionManagementTest, FinishingRecoveryHasTheEnvironmentAddEachRecoveredConnectionOnce) {
  storeRow(4, "hostB", 7, "ch1", false, false);
  storeRow(5, "hostB", 7, "ch2", false, false);
  store.snapshotAndCommit();
  restart();
  testsupport::RecordingEnvironment environment;
  // Makes one call for each stored row, so a connection with two channels is added twice, once per
  // channel. It also empties the recovered list, which is why the second call below adds nothing.
  Management::finishRecovery(&environment);
  EXPECT_EQ(environment.receiveConnectionCalls(),
            (std::vector<std::string>{"add hostB 7 ch1", "add hostB 7 ch2"}));
  EXPECT_TRUE(Management::getRecoveredConnections().empty());
  Management::finishRecovery(&environment);
  EXPECT_EQ(environment.receiveConnectionCalls().size(), 2u);
}

TEST_F(PersistentConnectionManagementTest, AStoreWrittenWithoutTheParallelFlagIsUpgradedToSharedConnections) {
  // A store of its own, holding the earlier layout of the table and its
  // rows.
  Management::reset();
  // The fixture's store stays alive beside this one, but from here on the management works on this
  // one, as the row read back below shows.
  testsupport::TemporaryPersistence earlier;
  earlier->setState(PersistInterface::RECOVERING);
  // The layout has four user columns and lacks the parallel flag, which the current one has last.
  Schema older(Management::kTableName, INDEPENDENT_OBJECT_HEADER);
  older.addUserColumn("+host", STRING);
  older.addUserColumn("+port", INTEGER);
  older.addUserColumn("+channel", STRING);
  older.addUserColumn("+disconnectSlow", BOOLEAN);
  {
    // Held in a block of its own, so that the handle with the old layout is gone before the
    // recovery opens the same table with the current one.
    auto table = earlier->openTable<IndependentObjectHeader>(older, {}, false);
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(4);
    row.setValue(0, STRING, cellOfText("old"));
    row.setValue(1, INTEGER, cellOf(9));
    row.setValue(2, STRING, cellOfText("ch"));
    row.setValue(3, BOOLEAN, cellOf(1));
    IndependentObjectHeader header(5);
    table->updateRow(header, std::move(row));
    earlier.snapshotAndCommit();
  }
  Management::recoverAllConnections();
  const auto& recovered = Management::getRecoveredConnections();
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].host, "old");
  EXPECT_TRUE(recovered[0].disconnectSlow);
  EXPECT_FALSE(recovered[0].parallel);
  // The row keeps its id 5 and its other columns, and the added flag reads 0.
  EXPECT_EQ(storedRows(earlier), std::vector<std::string>{"5 old 9 ch 1 0"});
  // Needed here as well as in the fixture: the local store is destroyed at the end of this test,
  // before the fixture's destructor runs.
  Management::reset();
}

TEST_F(PersistentConnectionManagementTest, AnEmptyTableRecreatesNothing) {
  testsupport::RecordingEnvironment environment;
  // The fixture has already recovered the empty table, so this finishes a recovery that found no
  // row.
  Management::finishRecovery(&environment);
  EXPECT_TRUE(environment.receiveConnectionCalls().empty());
}

TEST_F(PersistentConnectionManagementTest, ARowWithoutHostOrChannelFailsTheRecoveryNamingIt) {
  // The null is the missing channel; the host is present, so one of the two missing is enough to
  // fail.
  storeRow(6, "h", 1, nullptr, false, false);
  store.snapshotAndCommit();
  try {
    // The exception comes out of recoverAllConnections, after the old records have been cleared.
    restart();
    ADD_FAILURE() << "recovered a connection without channel";
  } catch (const PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find("Stored connection row 6 has no host or channel"), std::string::npos)
        << e.what();
  }
  // The failed recovery leaves no connection behind that a later finishRecovery could add.
  EXPECT_TRUE(Management::getRecoveredConnections().empty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
