/*
 * Covers the row container that keeps persisted values as typed cells, from raw writes through
 * copying, reading back and printing. A typical test gives a row an array of column kinds, writes
 * cells by index, then checks size, stored bits or text, and who owns the memory.
 * UserValues::getValue goes the other way, turning a cell into a runtime value, and a
 * RecoveredObjects map is what turns a stored id back into an object. The iterator tests run the
 * same conversions one cell at a time.
 */
#include "runtime/TypedValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/RecoveredObjects.h"
#include "platform/Decimal64.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/TypedValuesIterator.h"
#include "testsupport/FakePersistentValue.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

using testsupport::FakePersistentValue;

// Objects created with these arguments belong to the test, which is why the strings and fake
// objects below end with del(nullptr).
const CorrObjBaseConstructorArgs& noOwner() { return ZavuvivivuObjectBase::nullArgs; }

// The cast is unchecked, so use it only on a value already known to hold a string.
ZavuvivivuString* stringOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o); }

// Growth is exact, with no spare cells: capacity goes 8, 9, 10 as the row is asked for each size.
// The kinds array has ten entries, one for each index the test reaches.
TEST(TypedValuesTest, CheckSizeGrowsExactlyAndZeroesNewCells) {
  static const TypeDisc kinds[10] = {INTEGER, INTEGER, INTEGER, INTEGER, INTEGER,
                                     INTEGER, INTEGER, INTEGER, INTEGER, INTEGER};
  TypedValuesImpl<8, 1> row(kinds);
  row.checkSize(8);
  EXPECT_EQ(row.size(), 8u);
  EXPECT_EQ(row.capacity(), 8u);
  // Distinct nonzero contents make a cell that is lost or shifted during the move to the heap
  // visible below.
  for (unsigned i = 0; i < 8; ++i) row.setValue(i, INTEGER, cellOf(i + 1));

  row.checkSize(3);  // below the count: nothing changes
  EXPECT_EQ(row.size(), 8u);

  row.checkSize(9);  // inline to a heap array of exactly 9 cells
  EXPECT_EQ(row.size(), 9u);
  EXPECT_EQ(row.capacity(), 9u);
  EXPECT_EQ(row[8].i, 0);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(row[i].i, static_cast<int64_t>(i + 1));

  // This second growth goes from one heap array to another, unlike the step from 8 to 9, and must
  // also keep old cells and zero the new one.
  row.checkSize(10);
  EXPECT_EQ(row.capacity(), 10u);
  EXPECT_EQ(row[7].i, 8);
  EXPECT_EQ(row[9].i, 0);
}

TEST(TypedValuesTest, StringToTypeFollowsTheNameTable) {
  // "None" and "Null" share index 5, while 6 is the answer for an unknown name and for a null
  // pointer. The numbers are positions in the name table, so reordering that table breaks this
  // test.
  const std::vector<std::pair<const char*, unsigned>> cases = {
      {"String", 0}, {"Float", 1}, {"Integer", 2}, {"Boolean", 3}, {"Reference", 4},
      {"None", 5},   {"Null", 5},  {"Decimal", 7}, {"Bogus", 6},   {nullptr, 6}};
  for (const auto& [name, index] : cases) {
    EXPECT_EQ(UserValues::stringToType(name), index) << (name == nullptr ? "null" : name);
  }
}

// An ANY cell takes its kind from the TYPE cell before it.
TEST(TypedValuesTest, AnyCellKindFollowsItsTypeCell) {
  static const TypeDisc kinds[] = {TYPE, ANY};
  const uint64_t decimalBits = decimal64::parse("12.5").bits();
  {
    TypedValuesImpl<8, 1> row(kinds);
    row.setValue(0, TYPE, cellOfText("Decimal"));
    EXPECT_EQ(row.size(), 2u);  // the TYPE cell makes room for its value
    // A decimal travels as its 64 raw bits, so the cell is filled through the unsigned member and
    // must come back bit for bit.
    CellValue v;
    v.u = decimalBits;
    row.setValue(1, ANY, v);
    EXPECT_EQ(row[1].u, decimalBits);
    EXPECT_EQ(row.kindOf(1), DECIMAL);
  }
  // Only "String" names text here, yet the other three names also give the following ANY cell the
  // kind STRING. The row then has to copy the text, because it cannot rely on the caller's buffer.
  for (const char* name : {"None", "Null", "String", "Unknown"}) {
    TypedValuesImpl<8, 1> row(kinds);
    row.setValue(0, TYPE, cellOfText(name));
    char text[] = "payload";
    row.setValue(1, ANY, cellOfText(text));
    ASSERT_NE(row[1].s, nullptr) << name;
    EXPECT_NE(row[1].s, text) << name;  // a copy owned by the row
    EXPECT_STREQ(row[1].s, "payload") << name;
    EXPECT_EQ(row.kindOf(1), STRING) << name;
  }
}

// The kind passed in decides, not the column's: 10 is no kind, so the write leaves the row empty
// although column 0 is INTEGER. Reading with such a kind gives a null object instead of an
// exception.
TEST(TypedValuesTest, NumbersThatAreNotKindsAreIgnored) {
  static const TypeDisc kinds[] = {INTEGER};
  TypedValuesImpl<8, 1> row(kinds);
  row.setValue(0, static_cast<TypeDisc>(10), cellOf(5));
  EXPECT_EQ(row.size(), 0u);
  ZavuvivivuValue v = UserValues::getValue(cellOf(5), static_cast<TypeDisc>(10), noOwner(), nullptr);
  EXPECT_EQ(v.o, nullptr);
}

TEST(TypedValuesTest, CopiesAreDeepAndMovesTakeOwnership) {
  static const TypeDisc kinds[] = {STRING, TYPE, ANY, BLOB, INTEGER, STRING, STRING, STRING, STRING, STRING};
  TypedValuesImpl<8, 1> row(kinds);
  row.setValue(0, STRING, cellOfText("first"));
  row.setValue(1, TYPE, cellOfText("String"));
  row.setValue(2, ANY, cellOfText("any text"));
  unsigned char bytes[] = {1, 2, 3};
  Blob blob{bytes, 3};
  row.setBlob(3, &blob);
  row.setValue(4, INTEGER, cellOf(-7));
  // Writing index 9 takes the size to 10 and leaves cells 5 to 8 zeroed, so the copies below also
  // meet string cells that were never set.
  row.setValue(9, STRING, cellOfText("tenth"));  // heap storage
  ASSERT_EQ(row.size(), 10u);

  TypedValuesImpl<8, 1> copy(row);
  EXPECT_EQ(copy.size(), 10u);
  EXPECT_EQ(copy.getTypes(), row.getTypes());
  EXPECT_NE(copy[0].s, row[0].s);
  EXPECT_STREQ(copy[0].s, "first");
  EXPECT_NE(copy[2].s, row[2].s);
  EXPECT_STREQ(copy[2].s, "any text");
  // A blob has two levels to copy, the Blob record and the bytes it points to; sharing either
  // would tie the copy to the source row.
  ASSERT_NE(copy[3].blob, row[3].blob);
  EXPECT_NE(copy[3].blob->data, row[3].blob->data);
  EXPECT_EQ(copy[3].blob->length, 3u);
  EXPECT_EQ(copy[3].blob->data[2], 3);
  EXPECT_EQ(copy[4].i, -7);
  EXPECT_STREQ(copy[9].s, "tenth");

  TypedValuesImpl<1, 1> kept(row);  // a row of another role
  EXPECT_STREQ(kept[9].s, "tenth");

  // The move takes over the cells and leaves the source with size 0, so only one row still owns
  // the texts and the blob.
  TypedValuesImpl<8, 1> moved(std::move(copy));
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_STREQ(moved[9].s, "tenth");
  // Clearing the first row must not disturb the moved one, which came from a copy of it. A cleared
  // row reports capacity 0, not the 8 inline cells.
  row.clear();
  EXPECT_EQ(row.size(), 0u);
  EXPECT_EQ(row.capacity(), 0u);
  EXPECT_STREQ(moved[2].s, "any text");
}

TEST(TypedValuesTest, RozValuesBecomeCells) {
  static const TypeDisc kinds[] = {STRING, INTEGER, FLOAT, BOOLEAN, REFERENCE, STRING};
  TypedValuesImpl<8, 1> row(kinds);
  ZavuvivivuString* abc = ZavuvivivuString::create("abc", noOwner(), false);
  FakePersistentValue* object = new FakePersistentValue(42);
  object->setDirty();  // the mark never reaches a row

  row.checkSize(6);
  row.setValue(0, STRING, ZavuvivivuValue::fromObject(abc));
  row.setValue(1, INTEGER, ZavuvivivuValue::fromInt(-1));
  row.setValue(2, FLOAT, ZavuvivivuValue::fromFloat(2.5));
  ZavuvivivuValue boolWithJunk;
  // The value is 0xff01, and the cell must end up as 1: bits above the low byte of a boolean are
  // not stored.
  boolWithJunk.u = 0xff00 | 1;
  row.setValue(3, BOOLEAN, boolWithJunk);
  row.setValue(4, REFERENCE, ZavuvivivuValue::fromObject(object));
  row.setValue(5, STRING, ZavuvivivuValue::fromObject(nullptr));

  EXPECT_STREQ(row[0].s, "abc");
  EXPECT_EQ(row[1].i, -1);
  EXPECT_EQ(row[2].f, 2.5);
  EXPECT_EQ(row[3].u, 1u);
  // A reference cell holds the object's id, 42, not its address.
  EXPECT_EQ(row[4].u, 42u);
  EXPECT_EQ(row[5].s, nullptr);

  // A null String cell reads back as null without a string recoverer.
  EXPECT_EQ(UserValues::getValue(row[5], STRING, noOwner(), nullptr).o, nullptr);
  // getValue builds a new string object from the cell, and the caller has to release it.
  ZavuvivivuValue text = UserValues::getValue(row[0], STRING, noOwner(), nullptr);
  EXPECT_STREQ(stringOf(text)->v_getText(), "abc");
  stringOf(text)->del(nullptr);

  abc->del(nullptr);
  object->del(nullptr);
}

// A cell of this kind is text with a tag: "s:" before a string, "r:" before a decimal object id,
// and "r:0" for null. Reading "r:42" without a recoverer yields the bare id in the value's bits,
// and with one yields the object registered under 42. Id 0 reads as null and is not looked up as
// an unknown id.
TEST(TypedValuesTest, ReferenceOrStringTextsAndReadingThemBack) {
  static const TypeDisc kinds[] = {REFERENCE_OR_STRING, REFERENCE_OR_STRING, REFERENCE_OR_STRING};
  TypedValuesImpl<8, 1> row(kinds);
  ZavuvivivuString* abc = ZavuvivivuString::create("abc", noOwner(), false);
  FakePersistentValue* object = new FakePersistentValue(42);
  row.checkSize(3);
  row.setValue(0, REFERENCE_OR_STRING, ZavuvivivuValue::fromObject(abc));
  row.setValue(1, REFERENCE_OR_STRING, ZavuvivivuValue::fromObject(object));
  row.setValue(2, REFERENCE_OR_STRING, ZavuvivivuValue::fromObject(nullptr));
  EXPECT_STREQ(row[0].s, "s:abc");
  EXPECT_STREQ(row[1].s, "r:42");
  EXPECT_STREQ(row[2].s, "r:0");

  RecoveredObjects recovered;
  recovered.add(42, object);
  auto read = [&](unsigned i, RecoveredObjects* r) {
    return UserValues::getValue(row[i], REFERENCE_OR_STRING, noOwner(), r);
  };
  ZavuvivivuValue s = read(0, nullptr);
  EXPECT_STREQ(stringOf(s)->v_getText(), "abc");
  stringOf(s)->del(nullptr);
  EXPECT_EQ(read(1, nullptr).u, 42u);
  EXPECT_EQ(read(1, &recovered).o, static_cast<ZavuvivivuObjectBase*>(object));
  EXPECT_EQ(read(2, nullptr).u, 0u);
  EXPECT_EQ(read(2, &recovered).o, nullptr);

  abc->del(nullptr);
  object->del(nullptr);
}

// Recovered data is outside input: bad references are errors that name them.
TEST(TypedValuesTest, UnknownIdsAndMalformedTextsRaisePersistenceException) {
  // The map stays empty, so the nonzero ids 77 and 99 cannot be resolved.
  RecoveredObjects recovered;
  // Checks that reading throws and that the message contains the offending id or text, so a bad
  // record can be found from the error alone.
  auto expectError = [&](CellValue cell, TypeDisc kind, const std::string& named) {
    try {
      UserValues::getValue(cell, kind, noOwner(), &recovered);
      ADD_FAILURE() << "no exception for " << named;
    } catch (const PersistenceException& e) {
      EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
      EXPECT_STREQ(e.getType(), "PersistenceException");
    }
  };
  expectError(cellOf(77), REFERENCE, "77");
  char missing[] = "r:99";
  expectError(cellOfText(missing), REFERENCE_OR_STRING, "99");
  // The cases are an unknown tag, no tag, a tag without a number, text after the number, a number
  // too large for 64 bits, and a tag letter without its colon.
  for (const char* bad : {"x:1", "abc", "r:", "r:12a", "r:99999999999999999999999", "s"}) {
    std::vector<char> text(bad, bad + std::strlen(bad) + 1);
    expectError(cellOfText(text.data()), REFERENCE_OR_STRING, bad);
  }
}

TEST(TypedValuesTest, IteratorResolvesAnyCellsAndRefusesReadingPastTheRow) {
  static const TypeDisc kinds[] = {TYPE, ANY, BOOLEAN};
  TypedValuesImpl<8, 1> row(kinds);
  row.setValue(0, TYPE, cellOfText("Integer"));
  row.setValue(1, ANY, cellOf(-5));
  row.setValue(2, BOOLEAN, cellOf(1));
  // Starting at index 1 makes the iterator look back at cell 0 to learn that the ANY cell holds an
  // Integer. getValue does not advance, so the test moves the index itself; at 3, the row's size,
  // reading throws.
  TypedValuesIterator it{1, &row};
  EXPECT_EQ(it.getValue(noOwner(), nullptr).i, -5);
  ++it.index;
  EXPECT_TRUE(it.getValue(noOwner(), nullptr).asBool());
  ++it.index;
  EXPECT_THROW(it.getValue(noOwner(), nullptr), PersistenceException);
}

TEST(TypedValuesTest, AnIdGoesIntoAReferenceCellAsItIsAndNowhereElse) {
  static const TypeDisc kinds[] = {REFERENCE, INTEGER};
  TypedValuesImpl<8, 1> row(kinds);
  row.checkSize(2);
  TypedValuesIterator it{0, &row};
  // Unlike getValue, putId moves the index on by one after storing, so the next call meets the
  // Integer cell and is refused.
  it.putId(0x1c2);
  EXPECT_EQ(row[0].u, 0x1c2u);
  EXPECT_EQ(it.index, 1u);
  EXPECT_THROW(it.putId(7), PersistenceException) << "an Integer cell";
  it.index = 2;
  EXPECT_THROW(it.putId(7), PersistenceException) << "past the row";
}

// Integers print as unsigned, so -1 shows as 18446744073709551615. Cell 3 is never written and
// prints null, the type name "Null" prints as "None" because both share one table index, and an
// ANY cell prints as empty text even when it holds "hidden".
TEST(TypedValuesTest, RowTextShowsEveryKind) {
  Schema schema("tbl", INDEPENDENT_OBJECT_HEADER);
  for (auto [name, kind] : std::vector<std::pair<const char*, TypeDisc>>{{"+b", BOOLEAN},
                                                                         {"+i", INTEGER},
                                                                         {"+s", STRING},
                                                                         {"+n", STRING},
                                                                         {"+t", TYPE},
                                                                         {"+a", ANY},
                                                                         {"+blob", BLOB},
                                                                         {"+d", DECIMAL},
                                                                         {"+r", REFERENCE},
                                                                         {"+f", FLOAT},
                                                                         {"+ros", REFERENCE_OR_STRING}}) {
    schema.addUserColumn(name, kind);
  }
  TypedValuesImpl<8, 1> row(schema.userTypes());
  row.setValue(0, BOOLEAN, cellOf(1));
  row.setValue(1, INTEGER, cellOf(-1));
  row.setValue(2, STRING, cellOfText("text"));
  row.setValue(4, TYPE, cellOfText("Null"));
  row.setValue(5, ANY, cellOfText("hidden"));
  unsigned char byte = 7;
  Blob blob{&byte, 1};
  row.setBlob(6, &blob);
  CellValue d;
  d.u = decimal64::parse("1.5").bits();
  row.setValue(7, DECIMAL, d);
  row.setValue(8, REFERENCE, cellOf(42));
  CellValue f;
  f.f = 0.5;
  row.setValue(9, FLOAT, f);
  row.setValue(10, REFERENCE_OR_STRING, cellOfText("s:abc"));

  EXPECT_EQ(row.toString(&schema),
            "tbl : +b = true, +i = 18446744073709551615, +s = text, +n = null, +t = None, +a = , "
            "+blob = [binary blob], +d = 1.5, +r = 42, +f = 0.500000, +ros = s:abc");
  EXPECT_EQ(UserValues().toString(&schema), "tbl : ");
  EXPECT_EQ(UserValues().toString(nullptr), "");

  // Skipping four kinds makes cell 0 the TYPE column and cell 1 the ANY column. An unknown name
  // prints "Null", and the text ends in ", " because the empty ANY cell follows.
  TypedValuesImpl<8, 1> unknownType(schema.userTypes() + 4);
  unknownType.setValue(0, TYPE, cellOfText("Whatever"));
  EXPECT_EQ(unknownType.toString(nullptr), "Null, ");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu::persistence {
namespace {

// The kind name written for an `any` value's type makes room for the value.
TEST(TypedValuesTest, SetValueTypeNamesTheBuiltinKinds) {
  ZavuvivivuType** builtins[] = {&ZavuvivivuType::integerType, &ZavuvivivuType::floatType,
                                 &ZavuvivivuType::decimalType, &ZavuvivivuType::boolType,
                                 &ZavuvivivuType::stringType};
  const char* names[] = {"Integer", "Float", "Decimal", "Boolean", "String"};
  // The builtin type pointers are aimed at five distinct addresses that hold no type object, so
  // setValueType has to recognise a kind by comparing pointers, without reading through them.
  alignas(8) static char stand_ins[5][8];
  ZavuvivivuType* saved[5];
  for (int i = 0; i < 5; ++i) {
    saved[i] = *builtins[i];
    *builtins[i] = reinterpret_cast<ZavuvivivuType*>(stand_ins[i]);
  }
  static const TypeDisc kinds[] = {INTEGER, TYPE, ANY};
  // Use EXPECT, not ASSERT, in this loop: an early return would skip the restore below and leave
  // the shared static pointers changed for later tests. The size is 3 because writing the type in
  // cell 1 makes room for the value in cell 2.
  for (int i = 0; i < 5; ++i) {
    UserValues row(kinds);
    row.setValue(0, INTEGER, cellOf(1));
    row.setValueType(1, *builtins[i]);
    EXPECT_EQ(row.size(), 3u) << names[i];
    EXPECT_STREQ(row[1].s, names[i]);
  }
  for (int i = 0; i < 5; ++i) *builtins[i] = saved[i];
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
