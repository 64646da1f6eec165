/*
 * Checks how a Store decides on a prepare: which requests repeat an earlier one, which contradict
 * it, and which tables of a file can be used. Outcomes are read from the completion text that
 * prepare returns, and store->tables then shows whether a table was made. File tests first close a
 * writing store or a raw database, then open the same f.db anew, so what is seen was loaded from
 * the file. Scenario events are read from the texts the host recorded.
 */
#include "Store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileStoreFixture.h"
#include "ScenarioChunk.h"

namespace com::veloq::storage_plugin {
namespace {

using testing::finished;
using testing::Fields;
using Texts = std::vector<std::string>;

class StoreTest : public testing::FileStoreTest {
 protected:
  // The texts sent to context 3 (scenario events) since the last call.
  Texts scenarioTexts() {
    // The host's list of texts is not cleared here; seen marks how far earlier calls have read.
    // Texts and targets are parallel lists, so entry i of one belongs to entry i of the other.
    Texts sent;
    std::vector<std::string> texts = host.sentTexts();
    std::vector<std::string> targets = sendTargets();
    for (size_t i = seen; i < texts.size() && i < targets.size(); ++i) {
      if (targets[i] == "context=3") sent.push_back(texts[i]);
    }
    seen = texts.size();
    return sent;
  }
  // Keeps what stands before the first '(', so "com.veloq.scenario.Created(...)" becomes
  // "com.veloq.scenario.Created". A text without one is kept whole.
  static Texts typesOf(const Texts& texts) {
    Texts types;
    for (const std::string& text : texts) types.push_back(text.substr(0, text.find('(')));
    return types;
  }
  // Index of the first text that scenarioTexts has not looked at yet.
  size_t seen = 0;
};

TEST_F(StoreTest, PreparesAreDecidedByNameAndFields) {
  auto store = std::make_shared<Store>("s");
  // The inner catch checks the message and throws again, because EXPECT_THROW fails if the
  // exception does not leave the block.
  EXPECT_THROW(
      {
        try {
          prepare(store, "");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "\"\" is not a valid Table name");
          throw;
        }
      },
      std::runtime_error);
  // The completion carries the table name in escaped quotes, hence the doubled escapes in the
  // literal.
  EXPECT_NE(prepare(store, "Orders", {{"Price"}, {"integer"}}).find(",true,\"prepare(\\\"Orders\\\") completed\")"),
            std::string::npos);
  // The first case differs from the prepared table only in the case of its names, the timestamp
  // and the extra argument, and counts as the same table. The others change the number of fields,
  // a field's type or a further setting, and are refused. The refusal for "ORDERS" still says
  // "Orders", the spelling of the first prepare.
  struct Case {
    const char* name;
    Fields fields;
    double timestamp;
    const char* extra;
    const char* outcome;
  } cases[] = {
      {"orders", {{"price"}, {"integer"}}, 7.0, "other", ",true,\"Already prepared\")"},
      {"ORDERS", {{"Price", "x"}, {"integer", "string"}}, 0, "", ",false,\"prepare(\\\"Orders\\\") has already been called with contradictory parameters\")"},
      {"Orders", {{"Price"}, {"float"}}, 0, "", ",false,\"prepare(\\\"Orders\\\") has already been called with contradictory parameters\")"},
      {"Orders", {{"Price"}, {"integer"}, true}, 0, "", ",false,\"prepare(\\\"Orders\\\") has already been called with contradictory parameters\")"},
  };
  for (const Case& c : cases) {
    std::string outcome = prepare(store, c.name, c.fields, c.timestamp, c.extra);
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.name << ": " << outcome;
  }
  // Neither the repeated prepare nor the refused ones added a table.
  EXPECT_EQ(store->tables.values().size(), 1u);
}

TEST_F(StoreTest, APersistentViewNeedsAStoreThatWritesItsFile) {
  const std::string refused = ",false,\"Schema invalid, cannot expose persistent view on non-persistent table\")";
  Fields persistentView{.persistentView = true};
  // A store in memory is refused, a writable file is accepted. The accepted prepare also puts
  // table t into f.db, which the read-only store below needs in order to load it.
  EXPECT_NE(prepare(std::make_shared<Store>("m"), "t", persistentView).find(refused), std::string::npos);
  EXPECT_NE(prepare(fileStore("f.db"), "t", persistentView).find(",true,"), std::string::npos);
  auto readOnly = fileStore("f.db", SQLITE_OPEN_READONLY);
  EXPECT_NE(prepare(readOnly, "t", persistentView).find(refused), std::string::npos);
  // The refused prepare must leave no entry, or the plain prepare after it would be compared with
  // it.
  EXPECT_FALSE(readOnly->tables.has("t"));
  EXPECT_NE(prepare(readOnly, "t").find(",true,"), std::string::npos);  // read-only: loaded, never written
}

TEST_F(StoreTest, AFileStoreTableHoldsItsRowsAndAnnouncesThemWhenPrepared) {
  {
    // The writer only creates the SQL table; its store is closed at the end of the block, before
    // rows are inserted behind it.
    auto writer = fileStore("f.db");
    ASSERT_NE(prepare(writer, "t").find(",true,"), std::string::npos);
  }
  query("f.db", "INSERT INTO t VALUES ('b', 2, 'two'), ('a', 1, 'one')");
  RecordVaultPlugin::emitter_context = 3;
  // Called for its side effect: it moves seen past the texts sent so far.
  scenarioTexts();
  auto store = fileStore("f.db");
  ASSERT_NE(prepare(store, "t", {.memoryView = true}).find(",true,"), std::string::npos);
  // The rows are in the table straight after the prepare, without another request. Index 1 is the
  // field s, so key "a" gives "one".
  Table& t = tableOf(store, "t");
  EXPECT_EQ(t.size(), 2u);
  EXPECT_STREQ((*t.find("a").getRowPtr())[1].string.c_str(), "one");
  Texts announced = scenarioTexts();
  // One Scenario, then a Created and an Update for each of the two rows: 1 + 2 * 2 = 5 texts.
  EXPECT_EQ(typesOf(announced), (Texts{"com.veloq.scenario.Scenario", "com.veloq.scenario.Created",
                                       "com.veloq.scenario.Update", "com.veloq.scenario.Created",
                                       "com.veloq.scenario.Update"}));
  // Rows in key order; the completion follows the announcement.
  EXPECT_NE(announced[1].find("[\"1\",\"one\"]"), std::string::npos) << announced[1];
  EXPECT_EQ(host.sentTexts().back().rfind("com.veloq.zizuzurizir.Finished(", 0), 0u);

  // Asking again sends the definition alone; the rows are not announced a second time.
  store->sendScenario();
  EXPECT_EQ(typesOf(scenarioTexts()), Texts{"com.veloq.scenario.Scenario"});
  ScenarioChunk chunk;
  // Only the memory view was asked for, so the snapshot has one entry, whose id is put together
  // from the store name, the table name and the kind of view.
  store->scenarioSnapshot(chunk);
  ASSERT_EQ(chunk.count(), 1);
  EXPECT_EQ(chunk.getId(0), "DV_MEMST_s_t_memory");
}

TEST_F(StoreTest, AFileWhoseTableDoesNotMatchFailsThePrepareAndLeavesNoTable) {
  {
    auto writer = fileStore("f.db");
    ASSERT_NE(prepare(writer, "t").find(",true,"), std::string::npos);
  }
  auto store = fileStore("f.db");
  // The writer made t with the default fields n and s, so a schema with n alone finds one column
  // too many.
  std::string outcome = prepare(store, "t", {{"n"}, {"integer"}});
  EXPECT_NE(outcome.find(",false,\"Table \\\"t\\\" of store file f.db cannot be used: Wrong number of columns for "
                         "Schema in SQLite table\")"),
            std::string::npos)
      << outcome;
  EXPECT_FALSE(store->tables.has("t"));
}

// Every refusal of a table of a file store names the file and the table
// beside the check's own finding, which names a column at most; the table
// is not made and the file keeps what it held.
TEST_F(StoreTest, ARefusedFileTableNamesTheFileAndTheTable) {
  // The column that holds the row key in a store's SQL table. It is quoted because a bare SQL name
  // cannot contain asterisks.
  const std::string key = "\"*com*veloq*zizuzurizir_plugin*key\"";
  struct Case {
    const char* name;
    std::string sql;  // what f.db holds for table t (fields n integer, s string)
    const char* finding;
  };
  const Case cases[] = {
      {"a view named like the table", "CREATE VIEW t AS SELECT 1", "SQLite table \"t\" is a view where a table was expected."},
      {"a mistyped column", "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, n TEXT, s TEXT)",
       "Column 1 in SQLite table was of type TEXT where INTEGER was expected."},
      {"a missing column", "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, n INTEGER)",
       "Wrong number of columns for Schema in SQLite table"},
      {"an extra column", "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, n INTEGER, s TEXT, x TEXT)",
       "Wrong number of columns for Schema in SQLite table"},
      {"a misnamed column", "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, m INTEGER, s TEXT)",
       "Column 1 in SQLite table had name \"m\" where \"n\" was expected."},
      {"an INTEGER key", "CREATE TABLE t(" + key + " INTEGER PRIMARY KEY, n INTEGER, s TEXT)",
       "Column 0 in SQLite table was of type INTEGER where TEXT was expected."},
      {"a NULL key",
       "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, n INTEGER, s TEXT); INSERT INTO t VALUES (NULL, 1, 'one')",
       "Unexpected null value in database"},
      {"a NULL string", "CREATE TABLE t(" + key + " TEXT PRIMARY KEY, n INTEGER, s TEXT); INSERT INTO t VALUES ('a', 1, NULL)",
       "Unexpected null value in database"},
  };
  // The completion's text escapes quotes.
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      // A backslash goes before each quote and each backslash: Table "t" turns into Table \"t\".
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  // The checks must give the same answer whether or not the store may write, so every case runs in
  // both modes.
  for (const bool writable : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (writable ? ", writable" : ", read-only"));
      // Each round starts without a file, otherwise CREATE would meet the table left by the round
      // before.
      std::filesystem::remove(dir / "f.db");
      {
        // The block closes this connection before the store opens the file.
        com::veloq::SQLite::Database db((dir / "f.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Statement compiles the first statement in rest and moves rest behind it, so the loop
        // ends at the terminating zero. The case with a NULL key takes two rounds, one for CREATE
        // and one for INSERT.
        for (const char* rest = c.sql.c_str(); *rest != '\0';) com::veloq::SQLite::Statement(db, rest, &rest).step();
      }
      auto store = fileStore("f.db", writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
      const std::string outcome = prepare(store, "t");
      // The closing quote and bracket are part of the match, so the finding must be the end of the
      // message and nothing may follow it.
      EXPECT_NE(outcome.find(",false,\"" + escaped("Table \"t\" of store file f.db cannot be used: " + std::string(c.finding)) +
                             "\")"),
                std::string::npos)
          << outcome;
      EXPECT_FALSE(store->tables.has("t"));
    }
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
