/*
 * Checks how a schema description is validated, indexed and finalised, and what a Schema built
 * from one asks of the persistence host. The SchemaSpec and SchemaTraits tests work on plain
 * values and need no host. The SchemaTest fixture installs a test host in the static
 * RecordVaultPlugin::zavuvivivu, builds schemas against it, and judges them by thrown messages and
 * by the calls the host recorded, so exact texts and call order both matter.
 */
#include "Schema.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RecordVaultPlugin.h"
#include "StandInPluginHost.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::list_t;

list_t strings(const std::vector<const char*>& values) {
  list_t list;
  for (const char* value : values) list.emplace_back(value);
  return list;
}

// Leaves the in-memory view unexposed and the four view texts empty, so that a case varies just
// the fields and the two persistence flags.
Schema::Spec spec(const std::vector<const char*>& names, const std::vector<const char*>& types,
                  bool zavuvivivuPersistent = false, bool exposePersistent = false) {
  return Schema::Spec(strings(names), strings(types), false, exposePersistent, "", "", "", "", zavuvivivuPersistent);
}

// Turns the outcome of building a spec into text, either the exception's message or "accepted", so
// that a table of cases can compare one string. An exception that is not a std::runtime_error
// passes through and fails the test.
std::string specFailure(const std::vector<const char*>& names, const std::vector<const char*>& types,
                        bool zavuvivivuPersistent = false, bool exposePersistent = false) {
  try {
    spec(names, types, zavuvivivuPersistent, exposePersistent);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(SchemaSpec, RefusesIllFormedDescriptions) {
  struct Case {
    std::vector<const char*> names, types;
    bool zavuvivivuPersistent, exposePersistent;
    const char* failure;
  } cases[] = {
      {{"a"}, {}, false, false, "Number of names and types differ in Schema construction"},
      {{}, {}, true, true, "Cannot expose persistent view of zavuvivivu-persistent tables"},
      {{"Price", "price"}, {"float", "float"}, false, false, "Field name 'price' duplicated in Schema"},
      {{"a"}, {"Integer"}, false, false, "Unrecognised type 'Integer'"},
      {{"a", "a"}, {"integer", "text"}, false, false, "Unrecognised type 'text'"},  // type before name
      {{""}, {"string"}, false, false, "\"\" is not a valid field name in Schema"},
  };
  // The second case uses empty lists, which agree in length, so the clash of flags is all there is
  // to refuse. "Price" and "price" clash because field names ignore case, and the message quotes
  // the later spelling. Type names do not ignore case, hence the refusal of "Integer".
  for (const Case& c : cases) {
    EXPECT_EQ(specFailure(c.names, c.types, c.zavuvivivuPersistent, c.exposePersistent), c.failure) << c.failure;
  }
}

TEST(SchemaSpec, IndexesFieldsByNameAndByTypePosition) {
  Schema::Spec s = spec({"a", "B", "c", "d"}, {"integer", "string", "integer", "decimal"});
  // The two integers are counted in slot 0, the string and the decimal in the last two slots, and
  // the unused types stay at zero.
  EXPECT_EQ(s.countByType, (std::array<uint64_t, 5>{2, 0, 0, 1, 1}));
  // The pair holds the position among fields of the same type, then the type. "c" is the third
  // field but the second integer, so it gives 1, while "d" is the first decimal and gives 0. The
  // result of find is dereferenced, so the name must be in the spec.
  auto position = [&](const char* name) { return s.typeIndex.find(name)->second; };
  EXPECT_EQ(position("A"), (std::pair<size_t, FieldType>{0, kFieldInteger}));
  EXPECT_EQ(position("b"), (std::pair<size_t, FieldType>{0, kFieldString}));
  EXPECT_EQ(position("c"), (std::pair<size_t, FieldType>{1, kFieldInteger}));
  EXPECT_EQ(position("d"), (std::pair<size_t, FieldType>{0, kFieldDecimal}));
  std::vector<std::string> names;
  s.getFields(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "c", "d"}));
  Schema::Spec copy(s);
  // nameIndex counts over all fields, so "B" is 1 here although its position among strings is 0.
  // The copy must carry both the index and the traits.
  EXPECT_EQ(copy.nameIndex.find("b")->second, 1u);
  EXPECT_EQ(copy.traits, s.traits);
}

TEST(SchemaSpec, ZavuvivivuPersistentSpecsCarryAHiddenLastSlot) {
  Schema::Spec s = spec({"x", "y", "z"}, {"boolean", "float", "string"}, true);
  // Three fields give four traits. The extra one must come last, so that the positions of the
  // named fields do not shift, and getFields must not report it.
  ASSERT_EQ(s.traits.size(), 4u);
  EXPECT_EQ(s.traits.back(), &Schema::persistenceIdTraits);
  std::vector<std::string> names;
  s.getFields(names);
  EXPECT_EQ(names.size(), 3u);
}

TEST(SchemaSpec, RecoveryBuildsFieldByFieldAndNeedsEverySlot) {
  Schema::Spec s;
  s.addField(1, "second", "string");
  // Slot 0 is still empty, so finalising throws. The spec stays usable: once the slot is filled,
  // the same object finalises, with two fields plus the hidden slot making three traits.
  EXPECT_THROW(s.finalise(true), std::runtime_error);
  s.addField(0, "first", "integer");
  s.finalise(true);
  EXPECT_EQ(s.traits.size(), 3u);
  EXPECT_EQ(s.typeIndex.find("second")->second.second, kFieldString);
  Schema::Spec gap;
  gap.addField(1, "only", "string");
  try {
    // The check for gaps does not depend on the flag: it also applies without the hidden slot.
    gap.finalise(false);
    ADD_FAILURE() << "gap accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Missing field description in schema during recovery");
  }
}

TEST(SchemaSpec, ViewsCompareOnTextsOnlyWhenExposed) {
  Schema::Spec::View hidden{false, "a", "b"};
  Schema::Spec::View hiddenOther{false, "c", "d"};
  Schema::Spec::View shown{true, "a", "b"};
  Schema::Spec::View shownOther{true, "a", "x"};
  // Two hidden views are equal whatever their texts, a hidden and a shown one differ even with
  // equal texts, and two shown ones differ as soon as one text does.
  EXPECT_TRUE(hidden == hiddenOther);
  EXPECT_FALSE(hidden == shown);
  EXPECT_TRUE(shown == Schema::Spec::View(shown));
  EXPECT_FALSE(shown == shownOther);
}

TEST(SchemaTraits, TypeNamesAreExact) {
  EXPECT_EQ(findTraits("integer")->type, kFieldInteger);
  EXPECT_EQ(findTraits("decimal")->type, kFieldDecimal);
  EXPECT_STREQ(findTraits("float")->sqlType, "NUMERIC");
  EXPECT_STREQ(findTraits("boolean")->persistenceType, "Boolean");
  EXPECT_EQ(findTraits("String"), nullptr);
  EXPECT_EQ(findTraits(nullptr), nullptr);
}

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.persistent = true;
    RecordVaultPlugin::zavuvivivu.setHost(&host);
  }
  // The static pointer outlives the fixture, so it must be cleared before the host member is
  // destroyed.
  void TearDown() override { RecordVaultPlugin::zavuvivivu.setHost(nullptr); }

  std::vector<std::string> persistenceCalls() {
    std::vector<std::string> lines;
    for (const std::string& call : host.calls()) {
      // rfind with position 0 is a "starts with" test; other host calls are left out of the list.
      if (call.rfind("openTable", 0) == 0 || call.rfind("updateTableRow", 0) == 0) lines.push_back(call);
    }
    return lines;
  }

  zavuvivivu::testsupport::StandInPluginHost host;
  RecordVaultPlugin plugin{RecordVaultPlugin::kPartsOnly};
};

TEST_F(SchemaTest, PlainSchemaTouchesNoPersistence) {
  Schema schema(spec({"Price"}, {"float"}), plugin, 0);
  EXPECT_EQ(schema.getSchemaId(), 0);
  EXPECT_FALSE(schema.isZavuvivivuPersistent());
  EXPECT_EQ(schema.engineTable(), nullptr);
  EXPECT_EQ(schema.lookupName("PRICE"), 0u);
  // Id 0 and no engine table go with a host that was never called. This is checked before the
  // failing lookup below, so it covers construction and a successful lookup.
  EXPECT_TRUE(host.calls().empty());
  try {
    schema.lookupName("cost");
    ADD_FAILURE() << "unknown name found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Name 'cost' not found in Schema");
  }
}

TEST_F(SchemaTest, NewZavuvivivuPersistentSchemaWritesItsFieldsAndOpensItsTable) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  // Drops the calls made by openTables, so that the three counted below are the schema's own.
  host.clearCalls();
  Schema schema(spec({"n", "s"}, {"integer", "string"}, true), plugin, 0);
  EXPECT_EQ(schema.getSchemaId(), 1000);
  ASSERT_NE(schema.engineTable(), nullptr);
  std::vector<std::string> calls = persistenceCalls();
  ASSERT_EQ(calls.size(), 3u);
  // The schema takes id 1000 and its field rows take 1001 and 1002. The space at the end of the
  // prefix keeps a longer id, such as 10010, from matching. The table is opened after the rows,
  // under a name that carries the schema id.
  EXPECT_EQ(calls[0].substr(0, 20), "updateTableRow 1001 ");
  EXPECT_NE(calls[0].find("1000"), std::string::npos);
  EXPECT_NE(calls[0].find("integer"), std::string::npos);
  EXPECT_EQ(calls[1].substr(0, 20), "updateTableRow 1002 ");
  EXPECT_NE(calls[1].find("string"), std::string::npos);
  EXPECT_EQ(calls[2].substr(0, 26), "openTable SchemaId:1000 [n");
  EXPECT_NE(calls[2].find("Integer"), std::string::npos);
}

TEST_F(SchemaTest, RebuiltSchemaWritesNoRowsAndReopensItsTable) {
  // A non-zero id marks a schema that already exists: it keeps that id and writes no field rows,
  // unlike id 0 above, which makes a new one.
  Schema schema(spec({}, {}, true), plugin, 42);
  EXPECT_EQ(schema.getSchemaId(), 42);
  std::vector<std::string> calls = persistenceCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 21), "openTable SchemaId:42");
}

TEST_F(SchemaTest, RefusedRowOrTableFailsTheSchema) {
  plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  // Set after openTables, so that the plugin's own tables open normally and the first call to fail
  // is the schema's field row.
  host.failAll = true;
  try {
    Schema schema(spec({"n"}, {"integer"}, true), plugin, 0);
    ADD_FAILURE() << "schema without its field row";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to update row");
  }
  try {  // a rebuilt schema only opens its table
    Schema schema(spec({"n"}, {"integer"}, true), plugin, 7);
    ADD_FAILURE() << "schema without table";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to open table");
  }
}

TEST_F(SchemaTest, StringColumnsOnly) {
  Schema schema(spec({"k", "n"}, {"string", "integer"}), plugin, 0);
  // The type is checked when the Column is constructed, not when a value is read, and the name
  // lookup ignores case.
  EXPECT_EQ(Column<com::veloq::SQLite::OurString>(schema, "K").index(), 0u);
  try {
    Column<com::veloq::SQLite::OurString> column(schema, "n");
    ADD_FAILURE() << "integer column read as string";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incompatible column type");
  }
}

}  // namespace
}  // namespace com::veloq::storage_plugin
