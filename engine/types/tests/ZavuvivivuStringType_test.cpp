/*
 * Checks the string type's conversions: quoted text in and out, connectivity data in and out,
 * ranges, reflection and interning. The helpers parse, write, fromData and volume turn each
 * operation into a std::string, and the two reading helpers return a refusal as "! " plus its
 * message, so that tests can compare plain text. Interned strings live in one process-wide table
 * shared by the tests, so its size is compared with an earlier reading and not with a fixed
 * number.
 */
#include "types/ZavuvivivuStringType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engineclient/StringBuffer.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/CMStringIntern.h"
#include "types/InternedStrings.h"
#include "persistence/PersistInterface.h"
#include "runtime/Schema.h"
#include "runtime/StringKeyHeader.h"
#include "testsupport/TemporaryPersistence.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"

namespace com::veloq::zavuvivivu {
namespace {

// Parses text as a string value; returns its content (or the failure).
std::string parse(const char* text, const char** rest = nullptr) {
  // The parser moves this pointer forward through its address, while text keeps the start for the
  // check after a failure.
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
  ZavuvivivuValue v;
  try {
    ZavuvivivuType::stringType->parse(v, args);
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ParseException");
    // A failed parse must leave the cursor where it was.
    EXPECT_EQ(cursor, text);
    return std::string("! ") + e.what();
  }
  std::string content = static_cast<ZavuvivivuString*>(v.o)->getText();
  // Static strings such as the empty one are not the caller's to delete. Other results must have
  // been entered once in the aliases, and are deleted after their content has been copied out.
  if (!v.o->isStaticallyAllocated()) {
    EXPECT_EQ(aliases.count(), 1u);
    v.o->deepDelete();
  }
  if (rest != nullptr) *rest = cursor;
  return content;
}

// Writes the quoted form. The buffer holds its own bytes, so the string can go before the text is
// read. terminate() is needed because the returned std::string is built from a C string.
std::string write(const char* content) {
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(ZavuvivivuString::create(content, ZavuvivivuObjectBase::nullArgs, false));
  StringBuffer out;
  ZavuvivivuType::stringType->toString(v, out, true, nullptr);
  v.o->deepDelete();
  out.terminate();
  return out.data;
}

TEST(ZavuvivivuStringTypeTest, ReadsQuotedStrings) {
  const char* rest = nullptr;
  // The two leading blanks are skipped, the five escapes are decoded, and the cursor stops right
  // after the closing quote, which leaves " x".
  EXPECT_EQ(parse("  \"a\\tb\\n\\r\\\"\\\\\" x", &rest), "a\tb\n\r\"\\");
  EXPECT_STREQ(rest, " x");
  EXPECT_EQ(parse("\"\""), "");
}

TEST(ZavuvivivuStringTypeTest, RefusesMalformedStrings) {
  EXPECT_EQ(parse("abc"), "! Unable to parse string: missing opening quote");
  EXPECT_EQ(parse("\"abc"), "! Unable to parse string: missing closing quote");
  // A backslash as the last character counts as a missing closing quote, not as an invalid escape.
  EXPECT_EQ(parse("\"abc\\"), "! Unable to parse string: missing closing quote");
  EXPECT_EQ(parse("\"a\\qb\""), "! Unable to parse string: invalid escape sequence");
}

TEST(ZavuvivivuStringTypeTest, WritesTheFiveEscapes) {
  EXPECT_EQ(write("a\tb"), "\"a\\tb\"");
  // The byte 0x01 has no escape of its own and is written as it is.
  EXPECT_EQ(write("q\"\\\n\r\x01"), "\"q\\\"\\\\\\n\\r\x01\"");
}

TEST(ZavuvivivuStringTypeTest, PrintedFormReadsBack) {
  std::string printed = write("\"\\");
  EXPECT_EQ(printed, "\"\\\"\\\\\"");
  // A quote and a backslash take two bytes each, and the enclosing quotes add two: 2 * 2 + 2 = 6.
  EXPECT_EQ(printed.size(), 6u);
  EXPECT_EQ(parse(printed.c_str()), "\"\\");
}

// Compares pointers, not text: parsing an interned text must give the existing static object. The
// parse also has to work without an alias vector, which is null here.
TEST(ZavuvivivuStringTypeTest, ParsedInternedTextsAreTheInternedString) {
  const char* cursor = "\"true\"";
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue v;
  ZavuvivivuType::stringType->parse(v, args);
  EXPECT_EQ(v.o, ZavuvivivuStringStatic::trueStr);
  ZavuvivivuValue empty;
  ZavuvivivuType::stringType->initialise(empty, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(empty.o, ZavuvivivuStringStatic::empty);
  EXPECT_EQ(ZavuvivivuType::stringType->hashImpl(empty), 574111u);
}

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

// With emptyIsDefault an empty datum gives the type's default value; with coerce, data that is not
// plain text, such as lists and maps, is turned into text instead of being refused.
std::string fromData(const data_t& datum, bool emptyIsDefault = false, bool coerce = false) {
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
  args.coerceToString = coerce;
  ZavuvivivuValue v;
  try {
    ZavuvivivuType::stringType->parse(v, args);
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "ParseException");
    return std::string("! ") + e.what();
  }
  std::string text = static_cast<ZavuvivivuString*>(v.o)->getText();
  if (!v.o->isStaticallyAllocated()) v.o->deepDelete();
  return text;
}

TEST(ZavuvivivuStringTypeTest, ConvertsConnectivityData) {
  EXPECT_EQ(fromData(data_t(int64_t{42})), "42");
  // The platform's shortest double text.
  EXPECT_EQ(fromData(data_t(0.1)), ".1");
  EXPECT_EQ(fromData(data_t(true)), "true");
  EXPECT_EQ(fromData(data_t("text")), "text");
  // An empty datum has three outcomes: the default value, coercion to an empty text, or a refusal
  // when neither flag is set.
  EXPECT_EQ(fromData(data_t(), true), "");
  EXPECT_EQ(fromData(data_t(), false, true), "");
  EXPECT_EQ(fromData(data_t()), "! Unable to parse string from the empty '(null)': Cannot cast empty to string ");
  list_t list;
  list.push_back(data_t(int64_t{1}));
  list.push_back(data_t("a\"b"));
  data_t listDatum(std::move(list));
  std::string refused = fromData(listDatum);
  EXPECT_EQ(refused.rfind("! Unable to parse string from the list '", 0), 0u) << refused;
  // The middle of the message shows the datum itself, so only its start and its last 43
  // characters, the length of the expected ending, are compared.
  EXPECT_EQ(refused.substr(refused.size() - 43), "Invalid datatype, could not cast to string ");
  // Coercion quotes each element, so the number 1 becomes "1" and the quote inside a"b is escaped.
  EXPECT_EQ(fromData(listDatum, false, true), "[\"1\",\"a\\\"b\"]");
  map_t map;
  map.maybe_insert(std::pair<data_t, data_t>(data_t("b"), data_t(int64_t{2})));
  map.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t(true)));
  // The keys come out in order, a before b, although b was inserted first.
  EXPECT_EQ(fromData(data_t(std::move(map)), false, true), "{\"a\":\"true\",\"b\":\"2\"}");
}

TEST(ZavuvivivuStringTypeTest, DeeplyNestedCoercionIsRefused) {
  data_t nested("leaf");
  // Each round wraps the previous datum in a new list, which gives 1100 levels around one leaf.
  // Coercion must refuse this with a ParseException instead of recursing to the bottom. The exact
  // limit is not pinned down, only that 1100 exceeds it.
  for (int i = 0; i < 1100; ++i) {
    list_t outer;
    outer.push_back(std::move(nested));
    nested = data_t(std::move(outer));
  }
  std::string result = fromData(nested, false, true);
  EXPECT_NE(result.find("nested too deeply"), std::string::npos) << result.substr(0, 80);
}

TEST(ZavuvivivuStringTypeTest, WritesOwnedOrBorrowedData) {
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(ZavuvivivuString::create("abc", ZavuvivivuObjectBase::nullArgs, false));
  ZavuvivivuType::DataSerialiseArgs args;
  data_t owned = ZavuvivivuType::stringType->toData(v, nullptr, args);
  args.borrowStrings = true;
  data_t borrowed = ZavuvivivuType::stringType->toData(v, nullptr, args);
  // The type codes tell the two apart: 5 for a datum with its own copy, 10 for a borrowed one. The
  // borrowed datum depends on the string, so v is deleted only after the checks.
  EXPECT_EQ(owned.type(), 5u);
  EXPECT_EQ(borrowed.type(), 10u);
  v.o->deepDelete();
}

// Applies one expression to a fresh hypervolume and returns its printed form, whose first and last
// characters show whether each bound is inclusive.
std::string volume(const std::function<void(HyperVolume&)>& apply) {
  HyperTree tree{0, 0, 0, 1};
  HyperVolume hv(&tree, false);
  apply(hv);
  StringBuffer out;
  hv.toString(out, {false});
  out.terminate();
  return out.data;
}

TEST(ZavuvivivuStringTypeTest, RangesKeepEachFlagWithItsValue) {
  ZavuvivivuType* t = ZavuvivivuType::stringType;
  ZavuvivivuValue a = ZavuvivivuValue::fromObject(ZavuvivivuString::create("a", ZavuvivivuObjectBase::nullArgs, false));
  ZavuvivivuValue b = ZavuvivivuValue::fromObject(ZavuvivivuString::create("b", ZavuvivivuObjectBase::nullArgs, false));
  // The bounds are given in descending order, b then a, with b exclusive and a inclusive. Sorted,
  // a becomes the lower bound, so the print must start with '[' and end with ')'. If the values
  // were swapped without their flags, the brackets would come out reversed.
  std::string descendingFirstExclusive = volume([&](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, b, a, false, true); });
  std::string descendingSecondExclusive = volume([&](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, b, a, true, false); });
  EXPECT_EQ(descendingFirstExclusive.front(), '[') << descendingFirstExclusive;
  EXPECT_EQ(descendingFirstExclusive.back(), ')') << descendingFirstExclusive;
  EXPECT_EQ(descendingSecondExclusive.front(), '(') << descendingSecondExclusive;
  EXPECT_EQ(descendingSecondExclusive.back(), ']') << descendingSecondExclusive;
  a.o->deepDelete();
  b.o->deepDelete();
}

// A string shows itself as a single entry under the key "value". The key is case sensitive, the
// entry is the very same object, and setting it is refused.
TEST(ZavuvivivuStringTypeTest, ReflectionShowsOneValueEntry) {
  ZavuvivivuType* t = ZavuvivivuType::stringType;
  ZavuvivivuValue s = ZavuvivivuValue::fromObject(ZavuvivivuString::create("x", ZavuvivivuObjectBase::nullArgs, false));
  ZavuvivivuValue key = ZavuvivivuValue::fromObject(ZavuvivivuString::create("value", ZavuvivivuObjectBase::nullArgs, false));
  ZavuvivivuValue other = ZavuvivivuValue::fromObject(ZavuvivivuString::create("Value", ZavuvivivuObjectBase::nullArgs, false));
  EXPECT_TRUE(t->supportsGetEntries());
  EXPECT_EQ(t->getEntry(s, key, ZavuvivivuObjectBase::nullArgs).o, s.o);
  try {
    t->getEntry(s, other, ZavuvivivuObjectBase::nullArgs);
    ADD_FAILURE();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Cannot find key 'Value'");
  }
  EXPECT_THROW(t->setEntry(s, key, s, ZavuvivivuObjectBase::nullArgs), ZavuvivivuException);
  for (ZavuvivivuValue v : {s, key, other}) v.o->deepDelete();
}

// Looks a text up in the process-wide table; null means that it has not been interned.
ZavuvivivuString* interned(const char* text) {
  return InternedStrings::instance.getInterned(text, strlen(text), ZavuvivivuObjectBase::nullArgs);
}

TEST(ZavuvivivuStringTypeTest, InternMethodInternsOnce) {
  CMStringIntern intern(static_cast<ZavuvivivuStringType*>(ZavuvivivuType::stringType));
  ZavuvivivuValue receiver[1] = {
      ZavuvivivuValue::fromObject(ZavuvivivuString::create("intern me please", ZavuvivivuObjectBase::nullArgs, false))};
  // This holds only while no other test interns the same text, because the table outlives each
  // test.
  EXPECT_EQ(interned("intern me please"), nullptr);
  ZavuvivivuValue first = intern.methodImplementation(nullptr, receiver).second;
  EXPECT_TRUE(first.o->isStaticallyAllocated());
  EXPECT_EQ(interned("intern me please"), first.o);
  // The receiver is still the ordinary string, so the second call has to find the interned one by
  // its text.
  EXPECT_EQ(intern.methodImplementation(nullptr, receiver).second.o, first.o);
  receiver[0].o->deepDelete();
}

// Recovery interns every recorded text; later static strings write rows.
TEST(ZavuvivivuStringTypeTest, RecoversAndRecordsInternedStrings) {
  testsupport::TemporaryPersistence store;
  {
    persistence::Schema schema("+InternedStrings", persistence::STRING_KEY_HEADER);
    auto table = store->openTable<persistence::StringKeyHeader>(schema, {}, false);
    // One text is new to the process and the other is already a static string, so recovery meets
    // both cases.
    for (const char* text : {"recovered one", "true"}) {
      persistence::StringKeyHeader header(text);
      table->updateRow(header, persistence::TypedValuesImpl<8, 1>(nullptr));
    }
    store.snapshotAndCommit();
  }
  uint64_t before = InternedStrings::instance.size();
  ZavuvivivuStringType::recoverAll();
  EXPECT_NE(interned("recovered one"), nullptr);
  EXPECT_EQ(interned("true"), ZavuvivivuStringStatic::trueStr);
  // Only "recovered one" adds an entry; "true" resolves to the static string that was there
  // before.
  EXPECT_EQ(InternedStrings::instance.size(), before + 1);
  ZavuvivivuStringStatic::create("made after recovery");
  store.snapshotAndCommit();
  // Two recovered rows plus the one written for the string made after recovery.
  EXPECT_EQ(store.rows("+InternedStrings").size(), 3u);  // one row per text
  // The table is let go while the store is still open, since the store closes at the end of this
  // scope.
  ZavuvivivuStringType::releaseInternedTable();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
