// The entry visitors through which self-reflecting types answer the
// reflection operations, one entry at a time.

#include "types/EntryVisitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "testsupport/AnyReflectionCalls.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::AnyReflectionCalls;
using testsupport::Thrown;
using testsupport::thrownBy;

class EntryVisitorsTest : public ::testing::Test {
 protected:
  // Makes an empty sequence of the given sequence type for a visitor to append to.
  ZavuvivivuSequence* result(ZavuvivivuType* type) { return ZavuvivivuSequence::factory(type, args, 0, false); }
  static std::vector<std::string> texts(ZavuvivivuSequence* s) {
    return AnyReflectionCalls::texts(ZavuvivivuValue::fromObject(s));
  }

  // Members are initialised in the order they are declared. calls must stay first, since args, key
  // and word are made from it, and word must come before visited, which points at its object.
  AnyReflectionCalls calls;
  const CorrObjBaseConstructorArgs args = calls.args();
  const ZavuvivivuValue key = calls.text("value");
  const ZavuvivivuValue word = calls.text("word");
  // Passed to each visitor as the object being visited. A plain string is enough, because the
  // tests call setEntry themselves instead of walking an object's entries.
  ZavuvivivuObjectBase* const visited = word.o;
};

// The third argument of setEntry gives the entry's declared type, and the visitors go by it.
// Integer 5 is boxed to fit a sequence of any, while a string is already an object and is appended
// as the same pointer, without a copy.
TEST_F(EntryVisitorsTest, EachVisitorAppendsOneElementPerEntry) {
  ZavuvivivuSequence* entries = result(ZavuvivivuType::seqAnyType);
  visitors::GetEntries getEntries(visited, entries, args);
  getEntries.setEntry(key, ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  getEntries.setEntry(key, word, ZavuvivivuType::stringType);
  ASSERT_EQ(2u, entries->size());
  EXPECT_EQ(ZavuvivivuType::boxedIntegerType, (*entries)[0].o->getType()) << "a primitive is boxed";
  EXPECT_EQ(5, AnyReflectionCalls::unbox((*entries)[0]).i);
  EXPECT_EQ(word.o, (*entries)[1].o) << "an object is shared";

  ZavuvivivuSequence* keys = result(ZavuvivivuType::seqAnyType);
  visitors::GetKeys getKeys(visited, keys, args);
  getKeys.setEntry(key, ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  ASSERT_EQ(1u, keys->size());
  EXPECT_EQ(key.o, (*keys)[0].o);

  ZavuvivivuSequence* types = result(ZavuvivivuType::seqStringType);
  visitors::GetTypes getTypes(visited, types, args);
  getTypes.setEntry(key, ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  // The value is a string but is declared as sequence<integer>, and the declared type is the one
  // reported.
  getTypes.setEntry(key, word, ZavuvivivuType::seqIntegerType);
  EXPECT_EQ((std::vector<std::string>{"integer", "sequence<integer>"}), texts(types));

  ZavuvivivuSequence* names = result(ZavuvivivuType::seqStringType);
  visitors::GetFieldNames getFieldNames(visited, names, args);
  getFieldNames.setEntry(key, ZavuvivivuValue::fromInt(5), ZavuvivivuType::integerType);
  ASSERT_EQ(1u, names->size());
  EXPECT_EQ(key.o, (*names)[0].o);
}

TEST_F(EntryVisitorsTest, FieldNamesNeedStringKeys) {
  ZavuvivivuSequence* names = result(ZavuvivivuType::seqStringType);
  visitors::GetFieldNames getFieldNames(visited, names, args);
  // Covers a key of another type and an empty key. Both are refused before anything is appended,
  // so the sequence is still empty at the end.
  for (ZavuvivivuValue notAString : {calls.boxInt(1), ZavuvivivuValue()}) {
    Thrown thrown = thrownBy([&] { getFieldNames.setEntry(notAString, word, ZavuvivivuType::stringType); });
    EXPECT_EQ("This action can only be invoked with a string key", thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  EXPECT_EQ(0u, names->size());
}

// A string value is appended as the same object, so its text has no quotes added. Other values are
// turned into text by their type: 42 becomes "42", and an empty any becomes "any()" rather than
// being skipped or refused.
TEST_F(EntryVisitorsTest, FieldValuesAreStringsThemselvesOrTheirTexts) {
  ZavuvivivuSequence* values = result(ZavuvivivuType::seqStringType);
  visitors::GetFieldValues getFieldValues(visited, values, args);
  getFieldValues.setEntry(key, word, ZavuvivivuType::stringType);
  getFieldValues.setEntry(key, ZavuvivivuValue::fromInt(42), ZavuvivivuType::integerType);
  getFieldValues.setEntry(key, ZavuvivivuValue(), ZavuvivivuType::anyType);
  EXPECT_EQ(word.o, (*values)[0].o);
  EXPECT_EQ((std::vector<std::string>{"word", "42", "any()"}), texts(values));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
