// The field and kind methods of `any` (getFieldNames, getField,
// getFieldString, setField, getFieldValues, hasField, valueToString,
// getTypeName, empty, isSequence, isDictionary, isEvent and the declared
// type names), called through the method objects the any type registers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/AnyReflectionCalls.h"
#include "testsupport/GraphNode.h"
#include "types/AnyReflectionVisitors.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::AnyReflectionCalls;
using testsupport::Thrown;

// Expected when the any holds nothing. getFieldValues and hasField do not raise it, and
// getDeclaredKeyType answers an empty any with a text of its own.
const char* const kEmptyAny = "This action cannot be invoked on 'any' type with empty value";
// Expected when the held value has no fields to reach by name: a sequence, a dictionary keyed by
// integers, or a plain object.
const char* const kEventOrDictionary = "This action can only be invoked on an event or dictionary with string key";

// The types are made once and shared through the static pointers, while the values are made anew
// in each test through calls.
class CMAnyFieldsTest : public ::testing::Test {
 protected:
  // The static flag keeps the types from being made twice when gtest repeats the suite in one
  // process. prepare is built before the flag is looked at, so its construction happens on each
  // repeat.
  static void SetUpTestSuite() {
    AnyReflectionCalls prepare;
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    otherType = testsupport::makeNodeType("AnyFieldsOtherNode");
    // Held until the function returns, so it covers the members, the activation and both
    // dictionary types. makeNodeType has already run when it is taken.
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("AnyFieldsEvent", NameStore::root);
    // The order of these four members fixes the slot numbers that event() and the tests use: count
    // 0, name 1, tags 2, extra 3.
    type->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("name", ZavuvivivuType::stringType));
    type->addMember(new ZavuvivivuMember("tags", ZavuvivivuType::seqStringType));
    type->addMember(new ZavuvivivuMember("extra", ZavuvivivuType::anyType));
    // A constant belongs to the type but is no field: hasField("LIMIT") has to be false and
    // getField("LIMIT") has to fail.
    type->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "LIMIT");
    // Activation follows the last member and constant, and eventType is set only afterwards, so
    // event() makes instances of a finished type.
    type->activate();
    eventType = type;
    // The two dictionary types differ in what matters to the field methods: string keys can act as
    // field names, integer keys cannot.
    stringToInteger = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType,
                                                                  ZavuvivivuType::integerType, nullptr);
    integerToString = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType,
                                                                  ZavuvivivuType::stringType, nullptr);
  }

  // Fills slots 0 to 2 and leaves extra as make() gives it. The tests rely on that last slot
  // reading as an empty any.
  ZavuvivivuEvent* event() {
    auto* e = static_cast<ZavuvivivuEvent*>(calls.make(eventType).o);
    // An integer field keeps the bare number in its slot, with no box around it, so the tests can
    // read slot(0).i directly.
    e->slot(0) = ZavuvivivuValue::fromInt(42);
    e->slot(1) = calls.text("plain");
    // The sequence starts with no entries and gets its one string through append, which makes the
    // field's text ["t"].
    auto* tags = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, calls.args(), 0, false);
    tags->append(calls.text("t"), &calls.instance);
    e->slot(2) = ZavuvivivuValue::fromObject(tags);
    return e;
  }
  // Hands back a dictionary without entries; a test that needs some calls set itself.
  ZavuvivivuDictionary* dictionary(ZavuvivivuDictionaryType* type) {
    return ZavuvivivuDictionary::make(type, calls.args());
  }
  std::string text(ZavuvivivuValue v) { return AnyReflectionCalls::textOf(v); }
  static ZavuvivivuValue object(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

  // Null until SetUpTestSuite has run. Being static, these four pointers outlive the fixture
  // objects, of which gtest makes one per test.
  static inline ZavuvivivuEventType* eventType = nullptr;
  static inline ZavuvivivuDictionaryType* stringToInteger = nullptr;
  static inline ZavuvivivuDictionaryType* integerToString = nullptr;
  static inline ZavuvivivuType* otherType = nullptr;
  // Its instance is also what the direct append, set and get calls on containers are given.
  AnyReflectionCalls calls;
};

TEST_F(CMAnyFieldsTest, AnEmptyAny) {
  // A default-constructed value is how these tests write an any that holds nothing.
  const ZavuvivivuValue empty;
  // One argument list serves all five methods. It is as long as setField needs: the any, the name
  // and the new value.
  for (const char* refusing : {"getFieldNames", "getField", "getFieldString", "setField", "getDeclaredElementType"}) {
    Thrown thrown = calls.failure(refusing, {empty, calls.text("x"), calls.boxInt(1)});
    EXPECT_EQ(kEmptyAny, thrown.message) << refusing;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << refusing;
  }
  // An empty any gets the same text here as a held value that is no dictionary, not kEmptyAny.
  EXPECT_EQ("this action can only be invoked on a dictionary type",
            calls.failure("getDeclaredKeyType", {empty}).message);
  // These two do not refuse an empty any: the list of values has no entries and no field is found.
  EXPECT_EQ(0u, AnyReflectionCalls::sequenceOf(calls.call("getFieldValues", {empty}))->size());
  EXPECT_FALSE(calls.call("hasField", {empty, calls.text("value")}).b);
  EXPECT_EQ("empty", text(calls.call("getTypeName", {empty})));
  EXPECT_EQ("empty", text(calls.call("valueToString", {empty})));
  EXPECT_TRUE(calls.call("empty", {empty}).b);
  for (const char* kind : {"isSequence", "isDictionary", "isEvent"}) EXPECT_FALSE(calls.call(kind, {empty}).b) << kind;
}

TEST_F(CMAnyFieldsTest, TheKindOfTheHeldValue) {
  struct Case {
    ZavuvivivuValue held;
    const char* typeName;
    bool isSequence, isDictionary, isEvent;
  };
  const Case cases[] = {
      {calls.boxInt(5), "integer", false, false, false},
      {calls.boxFloat(0.5), "float", false, false, false},
      {calls.make(ZavuvivivuType::locationType), "location", false, false, false},
      {object(event()), "AnyFieldsEvent", false, false, true},
      {object(calls.integers({1})), "sequence<integer>", true, false, false},
      {object(dictionary(stringToInteger)), "dictionary<string,integer>", false, true, false},
      {calls.text("s"), "string", false, false, false},
  };
  for (const Case& c : cases) {
    // Puts the type name into each failure message, since all cases run through the same
    // expectations.
    SCOPED_TRACE(c.typeName);
    EXPECT_EQ(c.typeName, text(calls.call("getTypeName", {c.held})));
    // empty asks whether the any holds something, not whether a container has entries: the
    // dictionary case has none and still gives false.
    EXPECT_FALSE(calls.call("empty", {c.held}).b);
    EXPECT_EQ(c.isSequence, calls.call("isSequence", {c.held}).b);
    EXPECT_EQ(c.isDictionary, calls.call("isDictionary", {c.held}).b);
    EXPECT_EQ(c.isEvent, calls.call("isEvent", {c.held}).b);
  }
}

TEST_F(CMAnyFieldsTest, DeclaredTypeNames) {
  const ZavuvivivuValue numbers = object(calls.integers({10, 20}));
  const ZavuvivivuValue names = object(dictionary(integerToString));
  EXPECT_EQ("integer", text(calls.call("getDeclaredElementType", {numbers})));
  // For a dictionary the element type is the type of its values. Integer keys with string values
  // keep the two answers apart, so a mix-up of key and value type would show.
  EXPECT_EQ("string", text(calls.call("getDeclaredElementType", {names})));
  EXPECT_EQ("integer", text(calls.call("getDeclaredKeyType", {names})));
  for (ZavuvivivuValue notContainer : {calls.boxInt(1), object(event())}) {
    EXPECT_EQ("this action can only be invoked on a sequence or dictionary type",
              calls.failure("getDeclaredElementType", {notContainer}).message);
  }
  // A sequence passes getDeclaredElementType but has no keys, so here it is refused along with the
  // event.
  for (ZavuvivivuValue notDictionary : {numbers, object(event())}) {
    Thrown thrown = calls.failure("getDeclaredKeyType", {notDictionary});
    EXPECT_EQ("this action can only be invoked on a dictionary type", thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
}

TEST_F(CMAnyFieldsTest, AnEventsFieldsByName) {
  ZavuvivivuEvent* e = event();
  const ZavuvivivuValue held = object(e);
  // The names come in the order the members were added, and the constant LIMIT is not among them.
  EXPECT_EQ((std::vector<std::string>{"count", "name", "tags", "extra"}),
            AnyReflectionCalls::texts(calls.call("getFieldNames", {held})));
  // The slot holds a bare 42 and getField returns an any, so the number arrives boxed and has to
  // be unboxed. The tags sequence is an object already and comes back as the same pointer.
  EXPECT_EQ(42, AnyReflectionCalls::unbox(calls.call("getField", {held, calls.text("count")})).i);
  EXPECT_EQ(e->slot(2).o, calls.call("getField", {held, calls.text("tags")}).o);
  EXPECT_TRUE(calls.call("hasField", {held, calls.text("name")}).b);
  EXPECT_FALSE(calls.call("hasField", {held, calls.text("LIMIT")}).b);

  // getFieldString: a string field as itself, others as their text.
  EXPECT_EQ("42", text(calls.call("getFieldString", {held, calls.text("count")})));
  // Comparing pointers shows that the field's own string object is returned, not a copy with the
  // same text.
  EXPECT_EQ(e->slot(1).o, calls.call("getFieldString", {held, calls.text("name")}).o);
  EXPECT_EQ("[\"t\"]", text(calls.call("getFieldString", {held, calls.text("tags")})));
  // Nothing has been stored in extra yet. getFieldString calls that "empty", while getFieldValues
  // below writes the same field as "any()".
  EXPECT_EQ("empty", text(calls.call("getFieldString", {held, calls.text("extra")})));

  // getFieldValues: a string field is not quoted, a string inside a
  // container is.
  ZavuvivivuValue values = calls.call("getFieldValues", {held});
  EXPECT_EQ((std::vector<std::string>{"42", "plain", "[\"t\"]", "any()"}), AnyReflectionCalls::texts(values));
  EXPECT_EQ(e->slot(1).o, (*AnyReflectionCalls::sequenceOf(values))[1].o);

  // Only setField needs the third argument. LIMIT does exist on the type as a constant, so the
  // failure shows that the lookup goes through fields alone.
  for (const char* method : {"getField", "getFieldString", "setField"}) {
    Thrown thrown = calls.failure(method, {held, calls.text("LIMIT"), calls.boxInt(1)});
    EXPECT_EQ("Cannot find event field 'LIMIT'", thrown.message) << method;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << method;
  }

  // The boxed 5 is unwrapped on the way in, because count is declared integer: slot 0 then holds
  // the bare number.
  calls.call("setField", {held, calls.text("count"), calls.boxInt(5)});
  EXPECT_EQ(5, e->slot(0).i);
  // A field of declared type any stores the any itself.
  ZavuvivivuValue box = calls.boxFloat(1.5);
  calls.call("setField", {held, calls.text("extra"), box});
  EXPECT_EQ(box.o, e->slot(3).o);
  // The text is that of the number inside the box, so a stored any does not show up as a wrapper.
  EXPECT_EQ("1.5", text(calls.call("getFieldString", {held, calls.text("extra")})));
}

TEST_F(CMAnyFieldsTest, ABoxedPrimitiveHasTheOneFieldValue) {
  const ZavuvivivuValue five = calls.boxInt(5);
  EXPECT_EQ(std::vector<std::string>{"value"}, AnyReflectionCalls::texts(calls.call("getFieldNames", {five})));
  EXPECT_EQ("5", text(calls.call("getFieldString", {five, calls.text("value")})));
  // A boxed primitive words a missing name in its own way: an event says "Cannot find event
  // field", a dictionary "Cannot find dictionary key".
  EXPECT_EQ("Cannot find key 'other'", calls.failure("getField", {five, calls.text("other")}).message);
  EXPECT_EQ("5", text(calls.call("valueToString", {five})));
  EXPECT_EQ(std::vector<std::string>{"5"}, AnyReflectionCalls::texts(calls.call("getFieldValues", {five})));
}

TEST_F(CMAnyFieldsTest, ADictionaryWithStringKeys) {
  ZavuvivivuDictionary* byName = dictionary(stringToInteger);
  // The keys go in as b, then a, but no test line counts on either order; the expected order is
  // read from the dictionary itself.
  byName->set(calls.text("b"), ZavuvivivuValue::fromInt(2), &calls.instance);
  byName->set(calls.text("a"), ZavuvivivuValue::fromInt(1), &calls.instance);
  const ZavuvivivuValue held = object(byName);

  std::vector<ZavuvivivuObjectBase*> storedKeys;
  std::vector<std::string> slotValues;
  // Walks the entries directly and notes key objects and value texts. This gives the reference
  // that getFieldNames and getFieldValues are held against.
  anyreflection::forEachEntry(byName, [&](ZavuvivivuDictionary::DictionaryEntry* e) {
    storedKeys.push_back(e->key.o);
    slotValues.push_back(std::to_string(e->value.i));
  });
  ZavuvivivuSequence* names = AnyReflectionCalls::sequenceOf(calls.call("getFieldNames", {held}));
  // Has to stop the test on a wrong size, since the loop below indexes both entries.
  ASSERT_EQ(2u, names->size());
  for (uint64_t i = 0; i < 2; ++i) EXPECT_EQ(storedKeys[i], (*names)[i].o) << "the stored key strings, in slot order";
  // Names and values follow the same slot order, so entry i of one list belongs to entry i of the
  // other.
  EXPECT_EQ(slotValues, AnyReflectionCalls::texts(calls.call("getFieldValues", {held})));

  EXPECT_EQ(2, AnyReflectionCalls::unbox(calls.call("getField", {held, calls.text("b")})).i);
  EXPECT_EQ("1", text(calls.call("getFieldString", {held, calls.text("a")})));
  Thrown missing = calls.failure("getField", {held, calls.text("abc")});
  // The key is printed as a quoted string inside the single quotes of the message, so abc becomes
  // '"abc"'.
  EXPECT_EQ("Cannot find dictionary key '\"abc\"'", missing.message);
  EXPECT_EQ("IllegalArgumentException", missing.type);
  EXPECT_FALSE(calls.call("hasField", {held, calls.text("abc")}).b);

  // On a dictionary setField adds a missing key, where an event refuses an unknown name. The
  // dictionary grows from two entries to three.
  calls.call("setField", {held, calls.text("abc"), calls.boxInt(3)});
  EXPECT_TRUE(calls.call("hasField", {held, calls.text("abc")}).b);
  EXPECT_EQ(3, byName->get(calls.text("abc"), &calls.instance).i);
  // The text "3" is not parsed into a number: the value has to fit the declared integer type.
  EXPECT_EQ("Type mismatch: string value cannot be converted to integer",
            calls.failure("setField", {held, calls.text("c"), calls.text("3")}).message);
  // Still b, a and abc: the refused setField has not left an entry for c behind.
  EXPECT_EQ(3u, byName->size());
}

TEST_F(CMAnyFieldsTest, SequencesAndDictionariesWithoutStringKeysHaveNoFields) {
  ZavuvivivuDictionary* byNumber = dictionary(integerToString);
  byNumber->set(ZavuvivivuValue::fromInt(1), calls.text("one"), &calls.instance);
  // An object that is neither event, sequence nor dictionary.
  ZavuvivivuValue other = object(testsupport::GraphNode::make(otherType, calls.args(), 1));
  for (ZavuvivivuValue held : {object(calls.integers({10, 20})), object(byNumber), other}) {
    SCOPED_TRACE(held.o->getType()->getFullName());
    for (const char* method : {"getFieldNames", "getField", "getFieldString", "setField"}) {
      Thrown thrown = calls.failure(method, {held, calls.text("value"), calls.boxInt(1)});
      EXPECT_EQ(kEventOrDictionary, thrown.message) << method;
      EXPECT_EQ("IllegalArgumentException", thrown.type) << method;
    }
    // hasField answers for the plain object instead of refusing it; its two answers are checked at
    // the end of the test.
    if (held.o != other.o) {
      EXPECT_EQ(kEventOrDictionary, calls.failure("hasField", {held, calls.text("value")}).message);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"10", "20"}),
            AnyReflectionCalls::texts(calls.call("getFieldValues", {object(calls.integers({10, 20}))})));
  // The dictionary's string values are handed out as they are.
  ZavuvivivuValue values = calls.call("getFieldValues", {object(byNumber)});
  EXPECT_EQ(byNumber->get(ZavuvivivuValue::fromInt(1), &calls.instance).o,
            (*AnyReflectionCalls::sequenceOf(values))[0].o);
  // getFieldValues does not refuse the plain object either. It gives a sequence without entries,
  // as for an empty any.
  EXPECT_EQ(0u, AnyReflectionCalls::sequenceOf(calls.call("getFieldValues", {other}))->size());
  // The loop above has getField("value") refused for this same object, so a true from hasField
  // does not promise that getField will work.
  EXPECT_TRUE(calls.call("hasField", {other, calls.text("value")}).b);
  EXPECT_FALSE(calls.call("hasField", {other, calls.text("x")}).b);
}

TEST_F(CMAnyFieldsTest, SelfReflectingValuesAnswerThroughTheirType) {
  const ZavuvivivuValue held = calls.text("hello");
  EXPECT_EQ(held.o, calls.call("valueToString", {held}).o) << "a held string is its own text";
  // The single field "value" of a string is the string itself, returned as the same object with no
  // copy.
  EXPECT_EQ(held.o, calls.call("getField", {held, calls.text("value")}).o);
  EXPECT_EQ(held.o, calls.call("getFieldString", {held, calls.text("value")}).o);
  EXPECT_EQ(std::vector<std::string>{"value"}, AnyReflectionCalls::texts(calls.call("getFieldNames", {held})));
  EXPECT_TRUE(calls.call("hasField", {held, calls.text("value")}).b);
  EXPECT_FALSE(calls.call("hasField", {held, calls.text("other")}).b);
  // Even the existing field "value" cannot be set on a string, and the message differs from the
  // one for a missing name.
  Thrown refused = calls.failure("setField", {held, calls.text("value"), calls.text("x")});
  EXPECT_EQ("Cannot set entries of this type via setEntry or setField method", refused.message);

  // A named variable is needed because the factory takes its argument by address.
  ZavuvivivuValue seven = ZavuvivivuValue::fromInt(7);
  ZavuvivivuValue optional = object(ZavuvivivuOptional::factory(
      &seven, ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr), &calls.instance));
  // Reading "value" looks inside the optional and gives the boxed 7, while getTypeName below still
  // names the optional around it.
  EXPECT_EQ(7, AnyReflectionCalls::unbox(calls.call("getField", {optional, calls.text("value")})).i);
  EXPECT_TRUE(calls.call("hasField", {optional, calls.text("value")}).b);
  EXPECT_EQ("optional<integer>", text(calls.call("getTypeName", {optional})));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
