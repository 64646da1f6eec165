/*
 * Tests a reference-counted row that is shared until someone writes to it. A sole holder writes to
 * the row itself, while one of several holders first gets a copy, so the others never see its
 * edits. With a persistent schema, persist() stores the row in the engine under an id, and the
 * release of the last holder removes it there. The fixture's host records these calls, and the
 * tests compare ids and calls to follow each version of a row from its first write to its removal.
 */
#include "Row.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordVaultPlugin.h"
#include "StandInPluginHost.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;

list_t strings(const std::vector<const char*>& values) {
  list_t list;
  for (const char* value : values) list.emplace_back(value);
  return list;
}

class RowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine is persistent in all the tests, so the flag given to schema() decides whether a
    // row is stored there.
    host.persistent = true;
    RecordVaultPlugin::zavuvivivu.setHost(&host);
  }
  // The plug-in's instance is static and outlives the fixture, so it must let go of the host
  // before that member is destroyed.
  void TearDown() override { RecordVaultPlugin::zavuvivivu.setHost(nullptr); }

  // One field of each type, in the slot order the tests index by: 0 n, 1 f, 2 b, 3 s, 4 d.
  com::veloq::IntrusivePtr<Schema> schema(bool zavuvivivuPersistent) {
    Schema::Spec spec(strings({"n", "f", "b", "s", "d"}), strings({"integer", "float", "boolean", "string", "decimal"}),
                      false, false, "", "", "", "", zavuvivivuPersistent);
    return com::veloq::IntrusivePtr<Schema>(new Schema(spec, plugin, 0));
  }

  // The host's calls that start with prefix.
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& call : host.calls()) {
      if (call.rfind(prefix, 0) == 0) lines.push_back(call);
    }
    return lines;
  }

  // Only for rows of a persistent schema, where a hidden id slot follows the five named ones (slot
  // 5 of 6). Without it the last slot is the decimal field.
  static int64_t idOf(const RowPtr& row) { return (*row)[row->slotCount() - 1].id.id; }

  zavuvivivu::testsupport::StandInPluginHost host;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
};

TEST_F(RowTest, NewRowIsZeroInEveryType) {
  auto s = schema(false);
  RowPtr row = Row::make(*s);
  ASSERT_EQ(row->slotCount(), 5u);
  EXPECT_EQ((*row)[0].integer, 0);
  EXPECT_EQ((*row)[1].floating, 0.0);
  EXPECT_FALSE((*row)[2].boolean);
  EXPECT_TRUE((*row)[3].string.empty());
  EXPECT_EQ((*row)[4].decimal, 0u);
  EXPECT_EQ(row->holders(), 1);
  EXPECT_EQ(&row->schema(), s.get());
}

TEST_F(RowTest, RowKeepsItsSchemaAlive) {
  RowPtr row;
  {
    auto s = schema(false);
    row = Row::make(*s);
  }
  // The schema's only other holder went with the block above, so this lookup works only because
  // the row holds it. "S" also shows that names match without regard to case.
  EXPECT_EQ(row->schema().lookupName("S"), 3u);
}

TEST_F(RowTest, WriteCopiesOnlyASharedRow) {
  auto s = schema(false);
  RowPtr mine = Row::make(*s);
  Row* original = &mine.write();
  EXPECT_EQ(original, mine.get());  // sole holder: the same row
  Field::SetFromVisitorDataT(kFieldString, (*original)[3], data_t("text"));
  (*original)[0].integer = 5;
  (*original)[2].boolean = true;
  (*original)[1].floating = 2.5;

  RowPtr tables = mine;  // the table holds it too
  EXPECT_EQ(mine->holders(), 2);
  // With two holders, write() copies the row and points mine at the copy. The original stays with
  // tables, so both counts drop from 2 to 1.
  Row& copy = mine.write();
  EXPECT_NE(&copy, tables.get());
  EXPECT_EQ(tables->holders(), 1);
  EXPECT_EQ(mine->holders(), 1);
  EXPECT_EQ(copy[0].integer, 5);
  EXPECT_TRUE(copy[2].boolean);
  EXPECT_EQ(copy[1].floating, 2.5);
  EXPECT_STREQ(copy[3].string.c_str(), "text");
  copy[0].integer = 6;
  // The text is changed as well as the number, to show that the copy has a string of its own.
  Field::SetFromVisitorDataT(kFieldString, copy[3], data_t("changed"));
  EXPECT_EQ((*tables)[0].integer, 5);  // unchanged until a commit
  EXPECT_STREQ((*tables)[3].string.c_str(), "text");
}

TEST_F(RowTest, WriteThroughNullPointerIsRefused) {
  RowPtr removed;
  try {
    // A null pointer stands for a removed row, so write() throws instead of making a new one.
    removed.write();
    ADD_FAILURE() << "wrote a removed row";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write to removed Row");
  }
}

TEST_F(RowTest, CopyAndAssignmentCountHolders) {
  auto s = schema(false);
  RowPtr a = Row::make(*s);
  RowPtr b = Row::make(*s);
  RowPtr c = a;
  c = c;  // self-assignment keeps the row
  EXPECT_EQ(a->holders(), 2);
  // Assignment lets go of one row and takes hold of the other: a's goes from 2 to 1, b's from 1 to
  // 2.
  c = b;
  EXPECT_EQ(a->holders(), 1);
  EXPECT_EQ(b->holders(), 2);
  // Swapping exchanges the pointers, so a now points at b's row and c at the one a had.
  a.swap(c);
  EXPECT_EQ(a, b);
  // A move hands the hold over: c becomes null and the count stays 1.
  RowPtr moved = std::move(c);
  EXPECT_FALSE(c);
  EXPECT_EQ(moved->holders(), 1);
}

TEST_F(RowTest, PersistedVersionsOfAZavuvivivuPersistentRow) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  auto s = schema(true);
  // Drops the calls made while setting up, so that only those for the rows are counted.
  host.clearCalls();
  RowPtr table = Row::make(*s);
  ASSERT_EQ(table->slotCount(), 6u);  // the hidden id slot
  {
    Row& row = table.write();
    row[0].integer = 12;
    Field::SetFromVisitorDataT(kFieldString, row[3], data_t("x"));
  }
  table->persist();
  int64_t first = idOf(table);
  EXPECT_NE(first, 0);
  std::vector<std::string> updates = calls("updateTableRow");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].rfind("updateTableRow " + std::to_string(first) + " ", 0), 0u) << updates[0];
  EXPECT_NE(updates[0].find("12"), std::string::npos);
  EXPECT_NE(updates[0].find("x"), std::string::npos);
  // The id is the key the host stores the row under, not one of its values: six slots give five
  // values.
  EXPECT_EQ(host.rows.at(first).size(), 5u);  // named fields only

  table->persist();  // the same id again
  EXPECT_EQ(idOf(table), first);

  // The copy made by write() takes the values but starts with id 0. If it kept the old id,
  // persisting it would overwrite the engine row that table still stands for.
  RowPtr writer = table;
  Row& copy = writer.write();
  EXPECT_EQ(copy[5].id.id, 0);  // a new version
  writer->persist();
  int64_t second = idOf(writer);
  EXPECT_NE(second, first);

  host.clearCalls();
  table = writer;  // the old version's last holder goes
  EXPECT_EQ(calls("removeTableRow"), std::vector<std::string>{"removeTableRow " + std::to_string(first)});
  EXPECT_EQ(host.rows.count(first), 0u);
  host.clearCalls();
  writer.reset();
  EXPECT_TRUE(calls("removeTableRow").empty());  // table still holds it
  table.reset();
  EXPECT_EQ(calls("removeTableRow"), std::vector<std::string>{"removeTableRow " + std::to_string(second)});
}

TEST_F(RowTest, NeverPersistedRowRemovesNothing) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  auto s = schema(true);
  host.clearCalls();
  // The row's id is still 0 when its last holder goes, so there is no engine row to remove.
  Row::make(*s).reset();
  EXPECT_TRUE(calls("removeTableRow").empty());
}

TEST_F(RowTest, RefusedPersistenceFailsOrIsLogged) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  auto s = schema(true);
  RowPtr row = Row::make(*s);
  // Persisted once while the host still accepts calls, so the row has an id and its release below
  // has something to remove.
  row->persist();
  host.failAll = true;
  // persist() passes the refusal on to its caller. The release below cannot, as it may run in a
  // destructor, so it makes its one attempt and carries on.
  EXPECT_THROW(row->persist(), std::runtime_error);
  host.clearCalls();
  row.reset();  // the refused removal does not end the process
  EXPECT_EQ(calls("removeTableRow").size(), 1u);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
