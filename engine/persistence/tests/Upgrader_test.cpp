/*
 * Checks what upgrade strategies share: announcing an upgrade with a single backup, the defaults
 * of the base class, and copying a row between two versions of a schema. The announcement reaches
 * the database through the global PersistInterface::dbinterface, which the first test swaps for a
 * recorder and puts back. The other tests work on schemas and rows alone and need no database.
 */
#include "persistence/Upgrader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/LoggingService.h"
#include "persistence/DatabaseInterface.h"
#include "persistence/PersistInterface.h"
#include "runtime/TableInterface.h"
#include "runtime/Schema.h"
#include "server/ZavuvivivuVersion.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using Row = TypedValuesImpl<8, 3>;

// A database that only records the backups asked of it.
class BackupRecorder : public DatabaseInterface {
 public:
  void backup(std::string suffix) override { suffixes.push_back(std::move(suffix)); }
  void initialise(const ZavuvivivuPersistenceConfig&) override {}
  // No tables are offered, so code run against this recorder has to get by without one.
  std::shared_ptr<TableInterface> verifyTable(Schema) override { return nullptr; }
  bool holdsTable(const std::string&) override { return false; }
  std::shared_ptr<TableInterface> openTable(Schema) override { return nullptr; }
  void deleteTable(const char*) override {}
  void adviseSize(uint64_t) override {}
  void commit() override {}
  void commitTablesAhead(const std::vector<std::string>&) override {}
  std::vector<std::string> suffixes;
};

class Named : public Upgrader {
 public:
  // The one override; whatever else the tests call on it is the base class's behaviour.
  std::string toString() const override { return "named strategy"; }
};

TEST(UpgraderTest, TheFirstUpgradeOfAProcessBacksTheDatabaseUpOnce) {
  LogLineRecorder log(LoggingService::DEBUG);
  BackupRecorder db;
  DatabaseInterface* previous = PersistInterface::dbinterface;
  PersistInterface::dbinterface = &db;
  Named upgrader;
  // The calls are static and the backup is due once per process, so this test relies on no earlier
  // upgrade having run in the same process. Two calls name a table and a third does not, and one
  // suffix is expected from them together.
  Upgrader::logUpgrading(Schema("first", OBJECT_HEADER), &upgrader);
  Upgrader::logUpgrading(Schema("second", OBJECT_HEADER), &upgrader);
  Upgrader::doingUpgrade();
  // db is a local, so the global must let go of it before the test returns.
  PersistInterface::dbinterface = previous;

  const std::string suffix = std::string("-backup-upgrade-to-") + PRODUCT_VERSION + "." + VQ_BUILD_ID;
  EXPECT_EQ(db.suffixes, std::vector<std::string>{suffix});
  EXPECT_EQ(log.linesAt(LoggingService::FORCE),
            (std::vector<std::string>{"Upgrading persistent database. (details logged at info level)",
                                      "Taking backup of database: storing backup with suffix " + suffix}));
  EXPECT_EQ(log.linesAt(LoggingService::INFO),
            (std::vector<std::string>{"Upgrading table first with upgrade strategy: named strategy",
                                      "Upgrading table second with upgrade strategy: named strategy"}));
}

TEST(UpgraderTest, TheBaseStrategyAppliesToNothingAndKeepsTheSchema) {
  Named upgrader;
  Schema schema("t", OBJECT_HEADER);
  schema.addUserColumn("a", INTEGER);
  EXPECT_FALSE(upgrader.preOpenCheck(schema));
  EXPECT_FALSE(upgrader.applies(schema, schema));
  EXPECT_TRUE(upgrader.upgradeSchemaFrom(schema) == schema);
}

TEST(UpgraderTest, MatchingColumnsAreCopiedInOrderByNameAndCompatibleKind) {
  Schema from("t", OBJECT_HEADER);
  from.addUserColumn("a", INTEGER);
  from.addUserColumn("gone", STRING);
  from.addUserColumn("b", BOOLEAN);
  from.addUserColumn("c", STRING);
  Schema to("t", OBJECT_HEADER);
  to.addUserColumn("b", INTEGER);
  to.addUserColumn("a", INTEGER);
  to.addUserColumn("c", INTEGER);
  to.addUserColumn("new", STRING);

  // Slot 1 is the header. The old row has a, gone, b, c in slots 2 to 5; the new one has b, a, c,
  // new in slots 2 to 5. Matching moves forwards only: old a lands in slot 3, after which slot 2
  // is behind and old b finds no place.
  Row old(from.getTypes().data());
  old.checkSize(from.columnCount());
  old.setValue(1, INTEGER, cellOf(9));
  old.setValue(2, INTEGER, cellOf(1));
  old.setValue(3, STRING, cellOfText("x"));
  old.setValue(4, BOOLEAN, cellOf(1));
  // Text that reads as a number, so the 0 expected in the new c shows that it is not parsed.
  old.setValue(5, STRING, cellOfText("7"));
  Row fresh(to.getTypes().data());
  fresh.checkSize(to.columnCount());
  Upgrader::copyMatchingColumns(from, to, old, fresh);
  EXPECT_EQ(fresh[1].i, 9) << "header kept";
  EXPECT_EQ(fresh[3].i, 1) << "a found past b";
  EXPECT_EQ(fresh[2].i, 0) << "b's place lies before the matched count, so b is dropped";
  EXPECT_EQ(fresh[4].i, 0) << "c: String does not serve Integer";
  EXPECT_EQ(fresh[5].s, nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
