/*
 * Checks the description of a table's columns: the key columns that a header kind brings, the user
 * columns added after them, and the text, lookup and comparison built on both. Comparison comes in
 * two strengths: equality wants the same kinds, while equivalence accepts compatible kinds and
 * depends on which side asks. The later tests cover how built-in types map to column kinds, the
 * refusal of duplicate names, and the texts of the exceptions. Column positions count from the
 * first header column throughout, so user columns start at headerCount.
 */
#include "runtime/Schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValues.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

// One expected header: its kind and its key columns as name and kind pairs, in stored order.
struct HeaderCase {
  HeaderType header;
  std::vector<std::pair<std::string, TypeDisc>> columns;
};

// Every header kind with its persisted key columns.
const std::vector<HeaderCase> kHeaderCases = {
    {OBJECT_HEADER, {{"+mThreadId", REFERENCE}, {"+objId", REFERENCE}}},
    {CONTEXT_HEADER, {{"+contextId", REFERENCE}}},
    {MTHREAD_HEADER, {{"+ctxId", REFERENCE}, {"+mthreadId", REFERENCE}}},
    {CONTEXT_INDEX_HEADER, {{"+ctxId", REFERENCE}, {"+index", INTEGER}}},
    {MTHREAD_INDEX_HEADER, {{"+mthreadId", REFERENCE}, {"+index", INTEGER}}},
    {INDEPENDENT_OBJECT_HEADER, {{"+objId", REFERENCE}}},
    {OBJECT_INDEX_HEADER, {{"+objId", REFERENCE}, {"+index", INTEGER}}},
    {OBJECT_STRING_HEADER, {{"+objId", REFERENCE}, {"+key", STRING}}},
    {DICTIONARY_HEADER, {{"+objId", REFERENCE}, {"+key", ANY}}},
    {CONTEXT_STRING_HEADER, {{"+ctxId", REFERENCE}, {"+name", STRING}}},
    {CODE_SOURCE_UID_HEADER, {{"+uid", INTEGER}}},
    {CODE_SOURCE_MANIFEST_HEADER, {{"+name", STRING}}},
    {CD_PACKAGE_UID_HEADER, {{"+uid", INTEGER}}},
    {STREAMS_ITEM_HEADER, {{"+queryId", REFERENCE}, {"+itemId", INTEGER}}},
    {JOINED_ITEM_HEADER, {{"+queryId", REFERENCE}, {"+leftItemId", INTEGER}, {"+rightItemId", INTEGER}}},
    {STREAMS_GROUP_HEADER, {{"+queryId", REFERENCE}, {"+keyObj", REFERENCE}}},
    {STREAMS_INTEGER_MIN_MAX_HEADER, {{"+objId", REFERENCE}, {"+value", INTEGER}}},
    {STREAMS_FLOAT_MIN_MAX_HEADER, {{"+objId", REFERENCE}, {"+value", FLOAT}}},
    {STREAMS_DECIMAL_MIN_MAX_HEADER, {{"+objId", REFERENCE}, {"+value", DECIMAL}}},
    {MTHREAD_CHANNEL_HEADER, {{"+mthreadId", REFERENCE}, {"+channelName", STRING}}},
    {STRING_KEY_HEADER, {{"+key", STRING}}},
};

TEST(SchemaTest, HeaderKindsGiveTheirKeyColumns) {
  // Has to hold before the loop, which indexes the expected list by header number; a new header
  // kind without an entry stops the test here.
  ASSERT_EQ(kHeaderCases.size(), NUM_HEADER_TYPES);
  for (unsigned i = 0; i < NUM_HEADER_TYPES; ++i) {
    const HeaderCase& c = kHeaderCases[i];
    // HeaderInfo::infos is indexed by the number of the header kind, so the expected list must
    // stand in the same order as the enum.
    ASSERT_EQ(c.header, static_cast<HeaderType>(i));
    const HeaderInfo* info = HeaderInfo::infos[i];
    ASSERT_EQ(info->count, c.columns.size()) << i;
    Schema schema("t", c.header);
    ASSERT_EQ(schema.columnCount(), c.columns.size()) << i;
    // Without user columns the header is the whole schema, so both counts agree.
    EXPECT_EQ(schema.headerCount(), c.columns.size()) << i;
    for (size_t k = 0; k < c.columns.size(); ++k) {
      EXPECT_EQ(info->names[k], c.columns[k].first) << i;
      EXPECT_EQ(info->types[k], c.columns[k].second) << i;
      EXPECT_EQ(schema.getNames()[k], c.columns[k].first) << i;
      EXPECT_EQ(schema.getTypes()[k], c.columns[k].second) << i;
    }
  }
}

TEST(SchemaTest, AnyTypeNamesInOrder) {
  // These positions are a numbering of their own and not that of the column kinds: Decimal is 7
  // here but kind 8 in the texts below, and 5 is None here but Type there.
  const char* expected[] = {"String", "Float", "Integer", "Boolean", "Reference", "None", "Null", "Decimal"};
  for (unsigned i = 0; i < 8; ++i) EXPECT_STREQ(ANY_TYPE_NAMES[i], expected[i]);
}

TEST(SchemaTest, KindTexts) {
  // A number without a name, such as the gap at 7, 10 past the end or -1, is shown as the number
  // itself instead of failing.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "String"}, {1, "Float"},   {2, "Integer"},           {3, "Boolean"}, {4, "Reference"}, {5, "Type"},
      {6, "Any"},    {7, "7"},       {8, "Decimal"},           {9, "ReferenceOrString"},         {10, "10"},
      {-1, "-1"}};
  for (const auto& [kind, text] : cases) EXPECT_EQ(Schema::typeDiscToString(static_cast<TypeDisc>(kind)), text);
}

TEST(SchemaTest, UserColumnsFollowTheHeaderAndShowInTheText) {
  // Names are passed both as std::string and as literals, so both forms of the constructor and of
  // addUserColumn are used.
  Schema schema(std::string("+integer.incrementCounter"), OBJECT_HEADER);
  schema.addUserColumn("+count", INTEGER);
  schema.addUserColumn(std::string("+label"), STRING);
  EXPECT_EQ(schema.columnCount(), 4u);
  EXPECT_EQ(schema.userColumnCount(), 2u);
  // userTypes leaves out the header, so index 0 is "+count", while findColumn counts from the
  // header: two key columns put "+label" at 3.
  EXPECT_EQ(schema.userTypes()[0], INTEGER);
  EXPECT_EQ(schema.findColumn("+label"), 3);
  EXPECT_EQ(schema.findColumn("+missing"), -1);
  EXPECT_EQ(schema.toString(),
            "+integer.incrementCounter : +mThreadId:Reference, +objId:Reference, +count:Integer, +label:String");

  Schema copy(schema);
  EXPECT_TRUE(copy == schema);
  Schema renamed("other", OBJECT_HEADER);
  // The columns match those of schema exactly, so the name alone causes the difference.
  renamed.addUserColumn("+count", INTEGER);
  renamed.addUserColumn("+label", STRING);
  EXPECT_FALSE(renamed == schema);
  // Equivalence compares the table names too.
  EXPECT_FALSE(renamed.equivalent(schema));
  Schema same("+integer.incrementCounter", OBJECT_HEADER);
  same.addUserColumn("+count", INTEGER);
  same.addUserColumn("+label", STRING);
  EXPECT_TRUE(same.equivalent(schema));
  // An extra column on one side breaks equivalence, although the columns before it still match.
  same.addUserColumn("+more", FLOAT);
  EXPECT_FALSE(same.equivalent(schema));
}

TEST(SchemaTest, HeaderZeroAloneHasItsTwoReferenceColumns) {
  Schema schema("T", OBJECT_HEADER);
  EXPECT_EQ(schema.columnCount(), 2u);
  EXPECT_EQ(schema.toString(), "T : +mThreadId:Reference, +objId:Reference");
}

TEST(SchemaTest, FindColumnByKindUsesCompatibilityOfTheRequestedKind) {
  struct Case {
    TypeDisc stored;
    TypeDisc requested;
    bool found;
  };
  // The request decides what fits: INTEGER is served by stored BOOLEAN, ANY and REFERENCE columns
  // but not by FLOAT or STRING, and ANY is served by the STRING and FLOAT columns tried here.
  const Case cases[] = {
      {BOOLEAN, INTEGER, true}, {ANY, INTEGER, true},    {REFERENCE, INTEGER, true}, {FLOAT, INTEGER, false},
      {STRING, INTEGER, false}, {STRING, ANY, true},     {FLOAT, ANY, true},         {INTEGER, STRING, false},
      {DECIMAL, DECIMAL, true}, {DECIMAL, FLOAT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Schema::typeDiscToString(c.stored) + " asked as " + Schema::typeDiscToString(c.requested));
    Schema schema("t", OBJECT_HEADER);
    // An INTEGER column under another name sits in front, so a lookup that matched the kind
    // without the name would return 2 instead of 3 or -1.
    schema.addUserColumn("y", INTEGER);
    schema.addUserColumn("x", c.stored);
    EXPECT_EQ(schema.findColumn("x", c.requested), c.found ? 3 : -1);
  }
  Schema schema("t", OBJECT_HEADER);
  schema.addUserColumn("x", FLOAT);
  schema.addUserColumn("x", INTEGER);
  // The first column of that name whose kind serves the request.
  EXPECT_EQ(schema.findColumn("x", INTEGER), 3);
  // FLOAT at 2 already serves ANY, so the search stops there, while the INTEGER request above has
  // to pass it and finds 3.
  EXPECT_EQ(schema.findColumn("x", ANY), 2);
  EXPECT_EQ(schema.findColumn("+objId", REFERENCE), 1);
}

TEST(SchemaTest, StoredColumnsConstructorTakesThePairsAsGiven) {
  // This constructor adds no header columns by itself; the stored names already include them.
  // Names and kinds are paired up to the shorter list, so "c" has no kind and is dropped, and
  // below one kind without names gives no column.
  Schema schema("stored", OBJECT_HEADER, {"a", "b", "c"}, {INTEGER, STRING});
  EXPECT_EQ(schema.columnCount(), 2u);
  EXPECT_EQ(schema.toString(), "stored : a:Integer, b:String");
  EXPECT_EQ(schema.getHeaderType(), OBJECT_HEADER);
  Schema none("empty", CONTEXT_HEADER, {}, {INTEGER});
  EXPECT_EQ(none.columnCount(), 0u);
}

TEST(SchemaTest, KindListsAreEquivalentPairwiseAndInOneDirection) {
  // INTEGER accepts BOOLEAN and ANY accepts STRING. Turned round, the second pair fails, since
  // STRING does not accept ANY, and one failing pair is enough.
  EXPECT_TRUE(Schema::typesEquivalent({INTEGER, ANY}, {BOOLEAN, STRING}));
  EXPECT_FALSE(Schema::typesEquivalent({BOOLEAN, STRING}, {INTEGER, ANY}));
  EXPECT_FALSE(Schema::typesEquivalent({INTEGER}, {INTEGER, INTEGER}));
  EXPECT_TRUE(Schema::typesEquivalent({}, {}));
}

TEST(SchemaTest, StoredAnyServesAnExpectedStringButNotTheReverse) {
  Schema stored("t", INDEPENDENT_OBJECT_HEADER);
  stored.addUserColumn("v", ANY);
  Schema expected("t", INDEPENDENT_OBJECT_HEADER);
  expected.addUserColumn("v", STRING);
  // The schema that is asked is the stored one and the argument the expected one; swapping them
  // changes the answer.
  EXPECT_TRUE(stored.equivalent(expected));
  EXPECT_FALSE(expected.equivalent(stored));
}

TEST(SchemaTest, IntegerAndBooleanColumnsAreEquivalentButNotEqual) {
  Schema a("t", INDEPENDENT_OBJECT_HEADER);
  a.addUserColumn("v", INTEGER);
  Schema b("t", INDEPENDENT_OBJECT_HEADER);
  b.addUserColumn("v", BOOLEAN);
  EXPECT_TRUE(a.equivalent(b));
  EXPECT_TRUE(b.equivalent(a));
  // Equality compares the exact kinds, so code that needs interchangeable columns has to ask for
  // equivalence instead.
  EXPECT_FALSE(a == b);
}

TEST(SchemaTest, CopiesAreIndependentValues) {
  Schema a("t", INDEPENDENT_OBJECT_HEADER);
  Schema b = a;
  b.addUserColumn("v", INTEGER);
  // Only the "+objId" header column: the column added to b must not show up in a.
  EXPECT_EQ(a.columnCount(), 1u);
  a = b;
  EXPECT_TRUE(a == b);
}

TEST(SchemaTest, EquivalenceAcceptsCompatibleKindsInOneDirection) {
  struct Case {
    TypeDisc mine;
    TypeDisc theirs;
    bool equivalent;
  };
  const Case cases[] = {
      {REFERENCE, INTEGER, true}, {INTEGER, BOOLEAN, true}, {BOOLEAN, ANY, true},   {ANY, STRING, true},
      {STRING, ANY, false},       {STRING, INTEGER, false}, {FLOAT, INTEGER, false}, {INTEGER, FLOAT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Schema::typeDiscToString(c.mine) + " vs " + Schema::typeDiscToString(c.theirs));
    Schema mine("t", OBJECT_HEADER);
    mine.addUserColumn("+c", c.mine);
    Schema theirs("t", OBJECT_HEADER);
    theirs.addUserColumn("+c", c.theirs);
    EXPECT_EQ(c.equivalent, mine.equivalent(theirs));
    // The kinds differ in each case of the table, so the schemas are unequal even where they are
    // equivalent.
    EXPECT_EQ(c.mine == c.theirs, mine == theirs);
  }
}

// getType tells the built-in types apart by identity only.
TEST(SchemaTest, RozTypesMapToKinds) {
  // Pointers to the static type pointers, so that the loops can replace what they point to and
  // later put it back.
  ZavuvivivuType** builtins[] = {&ZavuvivivuType::stringType, &ZavuvivivuType::floatType,
                                 &ZavuvivivuType::integerType, &ZavuvivivuType::boolType,
                                 &ZavuvivivuType::decimalType, &ZavuvivivuType::anyType};
  const TypeDisc expected[] = {STRING, FLOAT, INTEGER, BOOLEAN, DECIMAL, REFERENCE_OR_STRING};
  ZavuvivivuType* saved[6];
  // Seven distinct addresses: six for the built-in types and a last one that matches none of them.
  // Their content is not looked at, since getType compares pointers.
  alignas(8) static char stand_ins[7][8];
  for (int i = 0; i < 6; ++i) {
    saved[i] = *builtins[i];
    *builtins[i] = reinterpret_cast<ZavuvivivuType*>(stand_ins[i]);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Schema::getType(*builtins[i]), expected[i]) << i;
  // A type that is none of the built-in ones is stored as a reference.
  EXPECT_EQ(Schema::getType(reinterpret_cast<ZavuvivivuType*>(stand_ins[6])), REFERENCE);
  Schema schema("t", INDEPENDENT_OBJECT_HEADER);
  // Has to come before the restore, because the kind is worked out from the type pointer at the
  // time of the call.
  schema.addUserColumn("+v", ZavuvivivuType::decimalType);
  EXPECT_EQ(schema.userTypes()[0], DECIMAL);
  // The type pointers are static and shared by the whole test program, so later tests need the old
  // values back.
  for (int i = 0; i < 6; ++i) *builtins[i] = saved[i];
}

TEST(SchemaTest, DuplicateNamesThrowFromTheSchemaItself) {
  Schema schema("h0", OBJECT_HEADER);
  schema.addUserColumn("+count", INTEGER);
  EXPECT_NO_THROW(schema.checkDuplicateNames());
  // addUserColumn accepts a name that is already taken; the clash with the header column is found
  // when the check runs.
  schema.addUserColumn("+objId", REFERENCE);
  try {
    schema.checkDuplicateNames();
    FAIL() << "no exception";
  } catch (const PersistenceException& e) {
    EXPECT_STREQ(e.what(),
                 "Duplicate column names (for schema h0 : +mThreadId:Reference, +objId:Reference, +count:Integer, "
                 "+objId:Reference)");
  }
}

TEST(SchemaTest, CheckSchemaRefusesDuplicateColumnNames) {
  Schema schema("dup", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+a", INTEGER);
  EXPECT_NO_THROW(PersistInterface::checkSchema(schema, INDEPENDENT_OBJECT_HEADER));
  // The kind differs from that of the header's "+objId"; names alone decide a clash.
  schema.addUserColumn("+objId", INTEGER);  // clashes with the header column
  try {
    PersistInterface::checkSchema(schema, INDEPENDENT_OBJECT_HEADER);
    FAIL() << "no exception";
  } catch (const PersistenceException& e) {
    EXPECT_STREQ(e.what(), "Duplicate column names (for schema dup : +objId:Reference, +a:Integer, +objId:Integer)");
    EXPECT_STREQ(e.getType(), "PersistenceException");
  }
}

TEST(SchemaTest, ExceptionMessagesNameTheRowOrSchema) {
  Schema schema("tbl", INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+n", INTEGER);
  UserValues row(schema.userTypes());
  row.setValue(0, INTEGER, cellOf(3));
  // The three calls show what is added to the text: nothing without a schema, the row's named
  // values when it has some, and the schema's columns when the row is empty.
  EXPECT_EQ(PersistenceException::makeMessage("bad", row, nullptr), "bad");
  EXPECT_EQ(PersistenceException::makeMessage("bad", row, &schema), "bad (for row in tbl : +n = 3)");
  EXPECT_EQ(PersistenceException::makeMessage("bad", UserValues(), &schema),
            "bad (for schema tbl : +objId:Reference, +n:Integer)");
  EXPECT_STREQ(PersistenceException("plain").what(), "plain");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
