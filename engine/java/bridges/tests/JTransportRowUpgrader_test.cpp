// The move of bridge rows of the old one-table-per-direction layout into
// the best-effort and reliable bridge tables.
#include "java/bridges/JTransportRowUpgrader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "java/bridges/BridgeTables.h"
#include "runtime/IndependentObjectHeader.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

using namespace persistence;
using testsupport::LogLineRecorder;

// An old bridge row as the old layout stored it.
struct OldBridge {
  uint64_t key;
  const char* uniqueId;
  const char* config;
  // Goes into the column the caller names: the next message's number in an output table, the last
  // received one's in an input table.
  int64_t sequenceNo;
  bool deletePending;
  // Picks the new table, reliable when true and best-effort when false; the new rows have no cell
  // for it.
  bool persistent;
  bool isStatic;
};

// Each test queues old tables with storeOld(), has restart() write them into the store file and
// open it again, then runs the upgrade and reads the new tables back through rowsOf().
class JTransportRowUpgraderTest : public ::testing::Test {
 protected:
  // The old table as an older engine wrote it, made by SQL on the store
  // file, which restart() then opens again.
  void storeOld(const char* table, const char* direction, const char* sequenceColumn,
                const std::vector<OldBridge>& bridges) {
    // The column order here is the order of the VALUES below, which name no columns. The two must
    // change together.
    std::string sql = std::string("CREATE TABLE \"") + table + "\" (\"+obj^id\" INTEGER, \"+" + direction +
                      "^bridge^unique^id\" TEXT, \"+" + direction + "^bridge^config\" TEXT, \"" + sequenceColumn +
                      "\" INTEGER, \"+is^delete^pending\" BOOLEAN, \"+is^persistent\" BOOLEAN, \"+is^static\" BOOLEAN, "
                      " PRIMARY KEY (\"+obj^id\" ASC) ON CONFLICT REPLACE);";
    for (const OldBridge& b : bridges) {
      // std::to_string takes a bool as an int, so the three flags are written as 0 or 1.
      sql += std::string("INSERT INTO \"") + table + "\" VALUES (" + std::to_string(b.key) + ", '" + b.uniqueId +
             "', '" + b.config + "', " + std::to_string(b.sequenceNo) + ", " + std::to_string(b.deletePending) + ", " +
             std::to_string(b.persistent) + ", " + std::to_string(b.isStatic) + ");";
    }
    // Only queued: the store file has no such table until restart() runs the text.
    statements.push_back(sql);
  }

  void restart() {
    std::string sql;
    for (const std::string& text : statements) sql += text;
    // Emptied so that a second restart() would not run the same CREATE TABLE again, which fails on
    // a table that exists.
    statements.clear();
    store.reopenAfterSql(sql);
  }

  // "key id config static sequence deletePending" per row.
  std::vector<std::string> rowsOf(const char* table) {
    std::vector<std::string> out;
    // Rows come in the order the store gives them. The tests expect at most one row in a new
    // table, so that order does not matter to them.
    for (const auto& row : store.rows(table)) {
      // Only the lowest bit of a boolean cell is printed, so a flag always shows as 0 or 1.
      out.push_back(std::to_string(row[0].u) + " " + row[1].s + " " + row[2].s + " " + std::to_string(row[3].u & 1) +
                    " " + std::to_string(row[4].i) + " " + std::to_string(row[5].u & 1));
    }
    return out;
  }

  testsupport::TemporaryPersistence store;
  std::vector<std::string> statements;
};

TEST_F(JTransportRowUpgraderTest, OldRowsMoveByPersistenceWithTheirCellsAndTheOldTablesGo) {
  // In the file's spelling a ^ stands before a letter that is upper case in the engine's name:
  // this table is +JTransportOutputBridges in the checks below.
  storeOld("+^j^transport^output^bridges", "output", "+next^message^sequence^no",
           {{7, "s1", "cfg1", 41, false, false, true}, {9, "s2", "cfg2", 42, true, true, false}});
  storeOld("+^j^transport^input^bridges", "input", "+last^received^message^sequence^no",
           {{3, "r1", "cfg3", 13, false, true, true}, {4, "r2", "cfg4", 14, true, false, false}});
  restart();
  LogLineRecorder log(logging::LoggingService::INFO);
  upgradeLegacyBridges();
  EXPECT_EQ(rowsOf(kBestEffortOutputBridges), std::vector<std::string>{"7 s1 cfg1 1 41 0"});
  // Key 9 was stored as sequence 42, delete pending 1, persistent 1, static 0. Persistent sends it
  // to the reliable table, and the static flag now stands before the sequence number, giving "0 42
  // 1".
  EXPECT_EQ(rowsOf(kReliableOutputBridges), std::vector<std::string>{"9 s2 cfg2 0 42 1"});
  EXPECT_EQ(rowsOf(kReliableInputBridges), std::vector<std::string>{"3 r1 cfg3 1 13 0"});
  EXPECT_EQ(rowsOf(kBestEffortInputBridges), std::vector<std::string>{"4 r2 cfg4 0 14 1"});
  EXPECT_FALSE(store.storedSchema("+JTransportOutputBridges").has_value());
  EXPECT_FALSE(store.storedSchema("+JTransportInputBridges").has_value());
  EXPECT_TRUE(log.has("Upgrading table +JTransportOutputBridges with upgrade strategy: SplitTable upgrader"));
  EXPECT_TRUE(log.has("Upgrading table +JTransportInputBridges with upgrade strategy: SplitTable upgrader"));
  // The new tables are of the schema the bridges open them with.
  EXPECT_NO_THROW(store->openTable<IndependentObjectHeader>(bridgeSchema(kReliableOutputBridges), {}, false));
}

TEST_F(JTransportRowUpgraderTest, AStoreWithoutOldRowsIsLeftUnchanged) {
  // Covers two cases at once: the input table exists but is empty, and the output table does not
  // exist at all.
  storeOld("+^j^transport^input^bridges", "input", "+last^received^message^sequence^no", {});
  restart();
  // Made after restart(), so that the check for no lines is about the upgrade and not about
  // opening the store.
  LogLineRecorder log(logging::LoggingService::INFO);
  upgradeLegacyBridges();
  EXPECT_TRUE(log.lines().empty());
  for (const char* table :
       {kBestEffortOutputBridges, kReliableOutputBridges, kBestEffortInputBridges, kReliableInputBridges}) {
    EXPECT_FALSE(store.storedSchema(table).has_value()) << table;
  }
}

TEST_F(JTransportRowUpgraderTest, AKeyWrittenAsReferenceOrStringTextKeepsItsNumber) {
  // Both lists follow the column order of their layout. Old cell 6 (static) becomes new cell 3,
  // old 3 (sequence) becomes 4, old 4 (delete pending) becomes 5, and old 5 (persistent) has no
  // place in the new row.
  static const TypeDisc oldKinds[] = {REFERENCE_OR_STRING, STRING, STRING, INTEGER, BOOLEAN, BOOLEAN, BOOLEAN};
  static const TypeDisc newKinds[] = {REFERENCE, STRING, STRING, BOOLEAN, INTEGER, BOOLEAN};
  Upgrader::Row old(oldKinds);
  old.checkSize(7);
  // The key cell holds text here, not a number; the upgrader has to read 1234 out of "R:1234" for
  // the new reference cell.
  old.setValue(0, REFERENCE_OR_STRING, cellOfText("R:1234"));
  old.setValue(1, STRING, cellOfText("s"));
  old.setValue(2, STRING, cellOfText("c"));
  // Cell 5 is the persistent flag. For this persistent row the upgrader's call is expected to
  // return false, with the new row filled all the same.
  old.setValue(5, BOOLEAN, cellOf(1));
  Upgrader::Row fresh(newKinds);
  fresh.checkSize(6);
  EXPECT_FALSE(JTransportRowUpgrader()(old, fresh));
  EXPECT_EQ(fresh[0].i, 1234);
  EXPECT_STREQ(fresh[1].s, "s");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
