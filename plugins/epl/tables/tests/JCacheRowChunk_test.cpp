/*
 * Exercises distributed row chunks through two chunks of one table name, each opened by a
 * different manager, so that what one side commits is read back through the other. Rows are
 * fetched by key, changed in memory and stored only by a successful commit. The cases cover typed
 * round trips, commits that meet a concurrent change, values shared between copies, and the type
 * rules of schema fields and extra fields. Refusals are compared by the text that errorOf returns,
 * which is "(no error)" when the call goes through.
 */
#include "JCacheRowChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DistributedTestSupport.h"
#include "TableChunk.h"
#include "connectivity/get.h"
#include "platform/Decimal64.h"

namespace com::veloq::storage_plugin {
namespace {

using com::tarnwell::connectivity10_11_1::get;
using logging::LoggingService;

// Data carries a decimal as its raw 64 bits, so the parsed value is wrapped by its bits;
// decimalText makes the reverse trip.
Data decimalOf(const char* text) { return Data(trw_underlying_decimal_t{decimal64::parse(text).bits()}); }

std::string decimalText(const Data& value) {
  char text[decimal64::kMaxTextSize];
  decimal64::fromBits(get<trw_underlying_decimal_t>(value).d).toString(text);
  return text;
}

// Gives each test two views of one table with six fields: `mine` opened through `manager`,
// `theirs` through `other`. The helpers return references into the Data values, so a Data must
// outlive the use of its reference.
class JCacheRowChunkTest : public testing::DistributedTest {
 protected:
  void SetUp() override {
    testing::DistributedTest::SetUp();
    // A skip in the base SetUp ends only that function, so without this check the tables would be
    // opened for a test that is not going to run.
    if (IsSkipped()) return;
    // Names and types pair up by index. There are two integer fields, n and m, so that a mix-up
    // between fields of one type would show.
    fields.names = {"n", "s", "f", "b", "d", "m"};
    fields.types = {"integer", "string", "float", "boolean", "decimal", "integer"};
    // Within one test, unique gives the same name for the same argument; both managers need that
    // one name to reach the same rows.
    name = unique("t");
    mine = openTable(*manager, name, fields);
    theirs = openTable(*other, name, fields);
  }

  BaseTableChunk& table() { return as<BaseTableChunk>(mine); }
  BaseTableChunk& otherTable() { return as<BaseTableChunk>(theirs); }
  static BaseRowChunk& row(const Data& value) { return as<BaseRowChunk>(value); }

  // Commits n under key through t.
  static void put(BaseTableChunk& t, const char* key, long n) {
    // The row is read afresh on each call, so its commit compares with the current stored value
    // and succeeds even after the other side has written.
    Data r = t.getRow(key);
    row(r).setInteger("n", Data(n));
    row(r).commit(0.0);
  }

  testing::Fields fields;
  std::string name;
  Data mine;
  Data theirs;
};

TEST_F(JCacheRowChunkTest, TypedSchemaFieldsRoundTripThroughTheCache) {
  Data written = table().addRow("k");
  // Schema names ignore case: this writes "N" and the test reads "n", while m is written in lower
  // case and read as "M".
  row(written).setInteger("N", Data(-5L));
  row(written).setInteger("m", Data(9L));
  row(written).setString("s", Data(""));
  row(written).setFloat("f", Data(2.5));
  row(written).setBoolean("b", Data(true));
  row(written).setDecimal("d", decimalOf("12.50"));
  row(written).commit(0.0);

  Data read = otherTable().getRow("k");
  EXPECT_EQ(get<long>(row(read).getInteger("n")), -5);
  EXPECT_EQ(get<long>(row(read).getInteger("M")), 9);
  EXPECT_EQ(get<std::string>(row(read).getString("s")), "");
  EXPECT_EQ(get<double>(row(read).getFloat("f")), 2.5);
  EXPECT_TRUE(get<bool>(row(read).getBoolean("b")));
  // Compared by value, not by bits: 12.50 and 12.5 are equal although a decimal can represent them
  // with different digits and exponents.
  EXPECT_TRUE(decimal64::fromBits(get<trw_underlying_decimal_t>(row(read).getDecimal("d")).d) == decimal64::parse("12.5"));
  EXPECT_EQ(row(read).getFieldType("D"), "decimal");
  EXPECT_EQ(row(read).getKey(), "k");
  EXPECT_TRUE(row(read).isDistributed());
  EXPECT_EQ(row(read).getTableName(), name);
  // This "s" is the store's name and has nothing to do with the field s.
  EXPECT_EQ(row(read).getStoreName(), "s");
  EXPECT_EQ(errorOf([&] { static_cast<JCacheRowChunk&>(row(read)).persist(plugin); }),
            "Function persist not implemented for distributed row");
}

TEST_F(JCacheRowChunkTest, DecimalsThatAreNotNumbersTravelAsDoubles) {
  // The last text has 16 digits at about 1e-383, far below the smallest positive double (about
  // 4.9e-324). As a double it would become zero, so its exact return shows that ordinary numbers
  // do not take that path. 0.001 has no exact double either.
  for (const char* text : {"NaN", "Inf", "-Inf", "0.001", "-1.234567890123456e-383"}) {
    Data r = table().getRow("k");
    row(r).setDecimal("d", decimalOf(text));
    row(r).forceCommit(0.0);
    Data read = otherTable().getRow("k");
    const decimal64 back = decimal64::fromBits(get<trw_underlying_decimal_t>(row(read).getDecimal("d")).d);
    const decimal64 given = decimal64::parse(text);
    // NaN compares unequal even to itself, so it needs its own check.
    if (given.isNaN()) {
      EXPECT_TRUE(back.isNaN()) << text;
    } else {
      // The top bit is the sign. It is checked separately because value equality would accept a
      // zero of the wrong sign.
      EXPECT_EQ(back.bits() >> 63, given.bits() >> 63) << text;
      EXPECT_TRUE(back == given) << text << " came back as " << decimalText(row(read).getDecimal("d"));
    }
  }
}

// The stored n goes 1, 2, 1 while `stale` still rests on the first 1. Equal contents are not
// enough for a commit: any write in between makes the row out of date.
TEST_F(JCacheRowChunkTest, AStaleCommitIsRefusedWhateverTheRowHoldsNow) {
  put(table(), "k", 1);
  Data stale = table().getRow("k");
  // Another engine changes the row away and back again.
  put(otherTable(), "k", 2);
  put(otherTable(), "k", 1);
  row(stale).setInteger("n", Data(3L));
  EXPECT_EQ(errorOf([&] { row(stale).commit(0.0); }), "Commit failed due to out-of-date row");
  EXPECT_FALSE(row(stale).tryCommit(0.0));
  // A refused tryCommit leaves the pending 3 in the row, so the caller can still see what it tried
  // to write.
  EXPECT_EQ(get<long>(row(stale).getInteger("n")), 3);
  // This call is refused too, but it also reloads the row: the pending 3 is lost and n reads 1,
  // the stored value. The following write of 4 then starts from the current state and commits.
  EXPECT_FALSE(row(stale).tryCommitOrUpdate(0.0));
  EXPECT_EQ(get<long>(row(stale).getInteger("n")), 1);
  row(stale).setInteger("n", Data(4L));
  EXPECT_TRUE(row(stale).tryCommit(0.0));
  EXPECT_EQ(get<long>(row(otherTable().getRow("k")).getInteger("n")), 4);
  EXPECT_FALSE(
      log.linesStartingWith("Distributed ZizuzuRizir JCacheRowChunk::commitCommon with row true and original true")
          .empty());
  EXPECT_FALSE(log.linesStartingWith("Distributed ZizuzuRizir JCacheRowChunk::commitCommon rv = false").empty());
}

TEST_F(JCacheRowChunkTest, InsertsAndRemovalsCompareWithWhatTheRowLastSaw) {
  // Both rows are read while the key is absent, so each commit expects absence. The first inserts
  // 1; the second then finds a row where it expected none and is refused.
  Data first = table().getRow("k");
  Data second = otherTable().getRow("k");
  row(first).setInteger("n", Data(1L));
  row(first).commit(0.0);
  row(second).setInteger("n", Data(2L));
  EXPECT_EQ(errorOf([&] { row(second).commit(0.0); }), "Commit failed due to out-of-date row");

  // A removal of a never-present row succeeds only while the key is absent.
  Data absent = table().getRow("gone");
  row(absent).remove();
  EXPECT_TRUE(row(absent).tryCommit(0.0));
  Data late = table().getRow("late");
  // The row was absent when read, and 5 is stored before the commit. The removal no longer matches
  // what the row saw, so the 5 stays.
  row(late).remove();
  put(otherTable(), "late", 5);
  EXPECT_FALSE(row(late).tryCommit(0.0));

  // A removal commits only while unchanged; then the row is a fresh value.
  Data removing = otherTable().getRow("k");
  // Removal is only marked in the chunk at first. Until the commit, both reads and writes of its
  // fields are refused.
  row(removing).remove();
  EXPECT_EQ(errorOf([&] { row(removing).getInteger("n"); }), "Attempt to read from a removed Row");
  EXPECT_EQ(errorOf([&] { row(removing).setInteger("n", Data(1L)); }), "Attempt to write to a removed Row");
  row(removing).commit(0.0);
  EXPECT_FALSE(row(removing).inTable());
  // After the committed removal the chunk can be used again and holds default values, hence 0 for
  // an integer.
  EXPECT_EQ(get<long>(row(removing).getInteger("n")), 0);
  EXPECT_FALSE(table().hasKey("k"));

  // forceCommit overwrites a concurrent change and removes whatever is stored.
  Data forced = table().getRow("late");
  put(otherTable(), "late", 6);
  // `forced` was read when "late" held 5, and the other side has since stored 6. A plain commit
  // would be refused here; forceCommit stores 7 regardless.
  row(forced).setInteger("n", Data(7L));
  row(forced).forceCommit(0.0);
  EXPECT_EQ(get<long>(row(otherTable().getRow("late")).getInteger("n")), 7);
  row(forced).remove();
  put(otherTable(), "late", 8);
  row(forced).forceCommit(0.0);
  EXPECT_FALSE(otherTable().hasKey("late"));
}

TEST_F(JCacheRowChunkTest, CopiesShareTheValueUntilTheirFirstWrite) {
  put(table(), "k", 1);
  Data original = table().getRow("k");
  Data copy = original.copy();  // the custom value's copier: the copy constructor
  EXPECT_TRUE(static_cast<JCacheRowChunk&>(row(original)).isShared());
  // The first write gives the copy its own value, so the original keeps 1 while the copy holds 2.
  row(copy).setInteger("n", Data(2L));
  EXPECT_EQ(get<long>(row(original).getInteger("n")), 1);
  EXPECT_EQ(get<long>(row(copy).getInteger("n")), 2);
  // A failed write still took the private clone.
  Data failing = table().getRow("k");
  EXPECT_EQ(errorOf([&] { row(failing).setString("n", Data("x")); }), "Attempt to read integer value from non-integer");
  EXPECT_FALSE(static_cast<JCacheRowChunk&>(row(failing)).isShared());

  // Takes over the other row's value, n = 2, in memory only. The commit that follows succeeds
  // because nobody has changed the stored row since it was read.
  row(original).copy(copy);
  EXPECT_EQ(get<long>(row(original).getInteger("n")), 2);
  EXPECT_TRUE(row(original).tryCommit(0.0));
  EXPECT_EQ(get<long>(row(table().getRow("k")).getInteger("n")), 2);
}

TEST_F(JCacheRowChunkTest, CopyingNeedsADistributedRowOfTheSameFields) {
  testing::Fields upper = fields;
  // These names differ from the fixture's only in case, which still counts as the same schema, so
  // a row of this table can be copied into `target`.
  upper.names = {"N", "S", "F", "B", "D", "M"};
  Data sameFields = openTable(*manager, unique("upper"), upper);
  testing::Fields otherTypes = fields;
  // Turns n from integer into float. One differing type is enough for a mismatch, even though all
  // names agree.
  otherTypes.types[0] = "float";
  Data different = openTable(*manager, unique("different"), otherTypes);

  Data target = table().getRow("k");
  Data source = as<BaseTableChunk>(sameFields).getRow("k");
  row(source).setInteger("N", Data(3L));
  row(target).copy(source);
  EXPECT_EQ(get<long>(row(target).getInteger("n")), 3);
  EXPECT_EQ(errorOf([&] { row(target).copy(as<BaseTableChunk>(different).getRow("k")); }), "Schema mismatch");
  std::shared_ptr<Store> local = storeWithTable();
  Data localRow = TableChunk(RecordVaultPlugin::zavuvivivu, com::veloq::IntrusivePtr<Table>(&tableOf(local, "t")))
                      .getRow("k");
  // Searched for as a part because the message may hold more than this phrase.
  EXPECT_NE(errorOf([&] { row(target).copy(localRow); }).find("Wrong type of chunk"), std::string::npos);
}

// One write through a member pointer to a setter, with the text it must produce. The value is a
// function, so each case builds its Data at the moment of the call.
struct WriteCase {
  const char* field;
  void (BaseRowChunk::*setter)(const char*, const Data&);
  std::function<Data()> value;
  const char* error;
};

// The declared type of the field decides, not the setter's name. setString on the integer field n
// complains about a non-integer, while setFloat on n accepts 3 because the value is an integer.
TEST_F(JCacheRowChunkTest, SchemaWritesTakeTheValueOfTheFieldsDeclaredType) {
  const std::vector<WriteCase> cases = {
      {"n", &BaseRowChunk::setString, [] { return Data("x"); }, "Attempt to read integer value from non-integer"},
      {"s", &BaseRowChunk::setInteger, [] { return Data(1L); }, "Attempt to read string value from non-string"},
      {"f", &BaseRowChunk::setFloat, [] { return Data(1L); }, "Attempt to read double value from non-double"},
      {"b", &BaseRowChunk::setBoolean, [] { return Data(); }, "Attempt to read boolean value from non-boolean"},
      {"d", &BaseRowChunk::setDecimal, [] { return Data(1.0); }, "Attempt to read decimal value from non-decimal"},
      {"n", &BaseRowChunk::setFloat, [] { return Data(3L); }, "(no error)"},
  };
  Data r = table().getRow("k");
  for (const WriteCase& c : cases) {
    EXPECT_EQ(errorOf([&] { (row(r).*c.setter)(c.field, c.value()); }), c.error) << c.field;
  }
  // The 3 comes from the last case, which also shows that the five refusals before it left the row
  // usable.
  EXPECT_EQ(get<long>(row(r).getInteger("n")), 3);
  EXPECT_EQ(errorOf([&] { row(r).setEmpty("n", Data()); }), "Cannot remove key n because it's a schema field");
}

TEST_F(JCacheRowChunkTest, WithoutExtraFieldsOnlySchemaNamesExist) {
  // The refusals below depend on this: a table with extra fields would accept the write to "x" as
  // a new field.
  ASSERT_FALSE(static_cast<JCacheTableChunk&>(table()).table().supportsExtraFields());
  Data r = table().getRow("k");
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { row(r).getInteger("x"); }, [&] { row(r).setInteger("x", Data(1L)); },
           [&] { row(r).setEmpty("x", Data()); }, [&] { row(r).getFieldType("x"); }}) {
    EXPECT_EQ(errorOf(call), "Name 'x' not found in Schema");
  }
  List keys = row(r).getKeys();
  EXPECT_EQ(keys.size(), fields.names.size());
}

TEST_F(JCacheRowChunkTest, ExtraFieldsAreTypedByTheirBoxes) {
  const std::string extras = unique("extras");
  Data mineExtra = openTable(*manager, extras, fields, "extraFields");
  Data theirsExtra = openTable(*other, extras, fields, "extraFields");
  // These locals hide the fixture's table() and otherTable(), which refer to a table without extra
  // fields.
  BaseTableChunk& table = as<BaseTableChunk>(mineExtra);
  BaseTableChunk& otherTable = as<BaseTableChunk>(theirsExtra);
  ASSERT_TRUE(static_cast<JCacheTableChunk&>(table).table().supportsExtraFields());
  Data r = table.getRow("k");
  // An extra field has no declared type; it takes that of the value written, so x becomes an
  // integer here.
  row(r).setInteger("x", Data(5L));
  row(r).setBoolean("flag", Data(true));
  row(r).setFloat("ratio", Data(0.5));
  row(r).setString("label", Data("hi"));
  // Decimals are the one type tried here that an extra field refuses. The commit below still
  // stores the other four.
  EXPECT_EQ(errorOf([&] { row(r).setDecimal("price", decimalOf("1")); }),
            "Attempt to write a decimal to a non-schema field");
  row(r).commit(0.0);

  Data read = otherTable.getRow("k");
  EXPECT_EQ(get<long>(row(read).getInteger("x")), 5);
  EXPECT_TRUE(get<bool>(row(read).getBoolean("flag")));
  EXPECT_EQ(get<double>(row(read).getFloat("ratio")), 0.5);
  EXPECT_EQ(get<std::string>(row(read).getString("label")), "hi");
  // Reads of extra fields check the stored value's type and do not convert, not even integer to
  // float. Their names are matched exactly: "X" is not found although "x" exists, unlike schema
  // names.
  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[&] { row(read).getFloat("x"); }, "Name 'x' wrong type: value is integer"},
      {[&] { row(read).getInteger("ratio"); }, "Name 'ratio' wrong type: value is double"},
      {[&] { row(read).getString("flag"); }, "Name 'flag' wrong type: value is boolean"},
      {[&] { row(read).getDecimal("label"); }, "Name 'label' wrong type: value is string"},
      {[&] { row(read).getInteger("X"); }, "Name 'X' not found in Schema"},
      {[&] { row(read).getFieldType("nowhere"); }, "Name 'nowhere' not found in Schema"},
  };
  for (const auto& [call, text] : refusals) EXPECT_EQ(errorOf(call), text);
  EXPECT_EQ(row(read).getFieldType("x"), "integer");
  EXPECT_EQ(row(read).getFieldType("flag"), "boolean");
  // The field type is called "float" here, while the error texts call the same value "double".
  EXPECT_EQ(row(read).getFieldType("ratio"), "float");
  EXPECT_EQ(row(read).getFieldType("label"), "string");

  List keys = row(read).getKeys();
  std::vector<std::string> names;
  for (size_t i = 0; i < keys.size(); ++i) names.push_back(get<std::string>(keys[i]));
  // Schema fields come first in declared order, then the extras sorted by name. The extras were
  // written as x, flag, ratio, label and are listed as flag, label, ratio, x.
  EXPECT_EQ(names, (std::vector<std::string>{"n", "s", "f", "b", "d", "m", "flag", "label", "ratio", "x"}));

  // An extra field can be emptied, which removes its name from the row, and emptying a name that
  // was never set is no error.
  row(read).setEmpty("x", Data());
  row(read).setEmpty("never", Data());
  EXPECT_EQ(errorOf([&] { row(read).getInteger("x"); }), "Name 'x' not found in Schema");
  // The removal of x was never committed, so a fresh read still finds 5.
  EXPECT_EQ(get<long>(row(otherTable.getRow("k")).getInteger("x")), 5);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
