// The entry methods of `any` (getKeys, getTypes, getEntries, getEntry,
// setEntry, hasEntry, getGenericDictionary), called through the method
// objects the any type registers, over every kind of held value.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/AnyReflectionCalls.h"
#include "testsupport/GraphNode.h"
#include "types/AnyReflectionVisitors.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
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

// The tests compare these messages in full, so a change of wording in the any type has to be
// matched here.
const char* const kEmptyAny = "This action cannot be invoked on 'any' type with empty value";
const char* const kNotAContainer = "This action can only be invoked on an event, dictionary or sequence";
const char* const kOutOfBounds = "Out of bounds index passed to sequence";

// The types are built once and shared by the tests through static pointers, while values are made
// per test through calls. GoogleTest constructs a new fixture object for each test, so a value
// changed in one test is not seen through the fixture of the next.
class CMAnyEntriesTest : public ::testing::Test {
 protected:
  // GoogleTest runs this again on each repeat of the suite in one process. The static flag makes
  // later runs return early, so the same type names are not built twice and the pointers from the
  // first run stay in use.
  static void SetUpTestSuite() {
    AnyReflectionCalls prepare;
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    otherType = testsupport::makeNodeType("AnyEntriesOtherNode");
    // The lock is held until the function returns, so it covers building and activating both event
    // types as well as the dictionary and sequence type lookups.
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("AnyEntriesEvent", NameStore::root);
    // The order of these calls matters: event() fills count, name and items as slots 0, 1 and 2,
    // and the getKeys and getTypes tests expect the same order.
    type->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("name", ZavuvivivuType::stringType));
    type->addMember(new ZavuvivivuMember("items", ZavuvivivuType::seqIntegerType));
    vqtl::Vector<ZavuvivivuType*> params;
    params.add(type);
    vqtl::Vector<std::string> names;
    names.add("self");
    // The action and the constant exist so that a test can show that neither is listed or
    // reachable as an entry. params and names run in parallel: the one parameter is called self
    // and has the event's own type.
    type->addAction(new ZavuvivivuAction(type, "reset", nullptr, params, names, false, false));
    type->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "LIMIT");
    type->activate();
    eventType = type;
    stringToInteger = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType,
                                                                  ZavuvivivuType::integerType, nullptr);
    // A one-field event used as a dictionary key. Its slot can be written after insertion, which
    // the test of copied keys depends on.
    auto* key = new ZavuvivivuEventType("AnyEntriesKey", NameStore::root);
    key->addMember(new ZavuvivivuMember("id", ZavuvivivuType::integerType));
    key->activate();
    keyType = key;
    eventToInteger = ZavuvivivuDictionaryType::getDictionaryType(key, ZavuvivivuType::integerType, nullptr);
    sequenceOfAny = ZavuvivivuSequenceType::getSequenceType(ZavuvivivuType::anyType, nullptr);
  }

  // An event of AnyEntriesEvent with count, name and items.
  ZavuvivivuEvent* event(int64_t count, const char* name) {
    // The slots take the count as a plain integer but the name and the sequence as objects. That
    // difference shows later: entries for count come back boxed, the other two as the same object.
    auto* e = static_cast<ZavuvivivuEvent*>(calls.make(eventType).o);
    e->slot(0) = ZavuvivivuValue::fromInt(count);
    e->slot(1) = calls.text(name);
    e->slot(2) = ZavuvivivuValue::fromObject(calls.integers({1, 2}));
    return e;
  }
  ZavuvivivuDictionary* dictionary(ZavuvivivuDictionaryType* type) {
    return ZavuvivivuDictionary::make(type, calls.args());
  }
  // The keys of dictionary in the order of its table slots.
  static std::vector<ZavuvivivuValue> slotOrder(ZavuvivivuDictionary* d, bool values) {
    std::vector<ZavuvivivuValue> out;
    // One walk serves both uses, with values choosing which half of each entry is collected.
    // Calling it twice on an unchanged dictionary gives keys and values that match position by
    // position.
    anyreflection::forEachEntry(d, [&](ZavuvivivuDictionary::DictionaryEntry* e) {
      out.push_back(values ? e->value : e->key);
    });
    return out;
  }
  static ZavuvivivuValue object(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }

  // These are static because SetUpTestSuite is static and has no fixture object to write to. They
  // are null until it has run.
  static inline ZavuvivivuEventType* eventType = nullptr;
  static inline ZavuvivivuEventType* keyType = nullptr;
  static inline ZavuvivivuDictionaryType* stringToInteger = nullptr;
  static inline ZavuvivivuDictionaryType* eventToInteger = nullptr;
  static inline ZavuvivivuSequenceType* sequenceOfAny = nullptr;
  static inline ZavuvivivuType* otherType = nullptr;
  AnyReflectionCalls calls;
};

TEST_F(CMAnyEntriesTest, AnEmptyAnyListsNothingAndRefusesSingleEntries) {
  // A default-constructed value stands for an any that holds nothing.
  const ZavuvivivuValue empty;
  for (const char* listing : {"getKeys", "getTypes", "getFieldTypes", "getEntries", "getFields"}) {
    SCOPED_TRACE(listing);
    ZavuvivivuValue result = calls.call(listing, {empty});
    // Checked before the result is used: the listing must be an empty sequence, not a null one.
    ASSERT_NE(nullptr, result.o);
    EXPECT_EQ(0u, AnyReflectionCalls::sequenceOf(result)->size());
  }
  EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(calls.call("getGenericDictionary", {empty}).o)->size());
  // Both methods get the same three arguments, so one loop covers them. The key is one that a
  // boxed integer would accept, which leaves the empty any as the reason for the failure.
  for (const char* single : {"getEntry", "setEntry"}) {
    Thrown thrown = calls.failure(single, {empty, calls.text("value"), calls.boxInt(1)});
    EXPECT_EQ(kEmptyAny, thrown.message) << single;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << single;
  }
  // Asking about an entry of an empty any answers false, where reading or writing one throws.
  EXPECT_FALSE(calls.call("hasEntry", {empty, calls.text("value")}).b);
}

TEST_F(CMAnyEntriesTest, ABoxedIntegerIsAnEventWithTheOneFieldValue) {
  const ZavuvivivuValue five = calls.boxInt(5);
  EXPECT_EQ(std::vector<std::string>{"value"}, AnyReflectionCalls::texts(calls.call("getKeys", {five})));
  EXPECT_EQ(std::vector<std::string>{"integer"}, AnyReflectionCalls::texts(calls.call("getTypes", {five})));

  ZavuvivivuValue entries = calls.call("getEntries", {five});
  ASSERT_EQ(1u, AnyReflectionCalls::sequenceOf(entries)->size());
  ZavuvivivuValue entry = (*AnyReflectionCalls::sequenceOf(entries))[0];
  // Compares object identity, not the number: the entry must be a different box that holds the
  // same 5.
  EXPECT_NE(five.o, entry.o) << "a primitive is handed out in a fresh box";
  EXPECT_EQ(5, AnyReflectionCalls::unbox(entry).i);

  ZavuvivivuValue value = calls.call("getEntry", {five, calls.text("value")});
  EXPECT_NE(five.o, value.o);
  EXPECT_EQ(ZavuvivivuType::boxedIntegerType, value.o->getType());
  EXPECT_EQ(5, AnyReflectionCalls::unbox(value).i);

  Thrown missing = calls.failure("getEntry", {five, calls.text("other")});
  EXPECT_EQ("Cannot find key 'other'", missing.message);
  EXPECT_EQ("IllegalArgumentException", missing.type);

  // Reads hand out a new box, but a store goes into the held box itself. The const on five covers
  // only the reference, so its content goes from 5 to 7 and is seen through the same variable.
  calls.call("setEntry", {five, calls.text("value"), calls.boxInt(7)});
  EXPECT_EQ(7, AnyReflectionCalls::unbox(five).i);
  EXPECT_TRUE(calls.call("hasEntry", {five, calls.text("value")}).b);
}

TEST_F(CMAnyEntriesTest, ASequenceIsKeyedByIndexWithinItsSize) {
  ZavuvivivuSequence* numbers = calls.integers({10, 20});
  const ZavuvivivuValue held = object(numbers);
  // Keys are the boxed indexes from 0 up to size minus one, here 0 and 1.
  EXPECT_EQ((std::vector<int64_t>{0, 1}), AnyReflectionCalls::boxedIntegers(calls.call("getKeys", {held})));
  EXPECT_EQ((std::vector<std::string>{"integer", "integer"}),
            AnyReflectionCalls::texts(calls.call("getTypes", {held})));
  EXPECT_EQ((std::vector<int64_t>{10, 20}), AnyReflectionCalls::boxedIntegers(calls.call("getEntries", {held})));
  EXPECT_EQ(20, AnyReflectionCalls::unbox(calls.call("getEntry", {held, calls.boxInt(1)})).i);

  // With two elements, 2 is the first index past the end. INT64_MIN has 32 zero low bits, so an
  // index narrowed to 32 bits before the range check would become 0 and be wrongly accepted.
  for (int64_t outside : {int64_t{2}, int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(outside);
    Thrown thrown = calls.failure("getEntry", {held, calls.boxInt(outside)});
    EXPECT_EQ(kOutOfBounds, thrown.message);
    EXPECT_EQ("IndexOutOfBoundsException", thrown.type);
    // The same index that makes getEntry throw gives a plain false here.
    EXPECT_FALSE(calls.call("hasEntry", {held, calls.boxInt(outside)}).b);
    // Storing never grows the sequence.
    EXPECT_EQ(kOutOfBounds, calls.failure("setEntry", {held, calls.boxInt(outside), calls.boxInt(3)}).message);
    EXPECT_EQ(2u, numbers->size());
  }

  // The value arrives boxed and is stored as the plain integer the element type calls for, so it
  // is read back directly with i.
  calls.call("setEntry", {held, calls.boxInt(0), calls.boxInt(11)});
  EXPECT_EQ(11, (*numbers)[0].i);
}

// Conversions are strict: the texts "0" and "9" are not parsed as numbers and 1.5 is not cut down
// to 1. A key of the wrong type also makes hasEntry throw instead of answering false.
TEST_F(CMAnyEntriesTest, KeysAndValuesOfTheWrongTypeFailAsConversions) {
  ZavuvivivuSequence* numbers = calls.integers({10, 20});
  ZavuvivivuDictionary* byName = dictionary(stringToInteger);
  byName->set(calls.text("a"), ZavuvivivuValue::fromInt(1), &calls.instance);
  // value stays empty in the rows for getEntry and hasEntry, which are about the key alone.
  struct Case {
    const char* method;
    ZavuvivivuValue held;
    ZavuvivivuValue key;
    ZavuvivivuValue value;
    const char* message;
  };
  // The setEntry rows use a key of the right type and a bad value, so the message must speak of
  // the value. The other rows use a bad key. The last row shows that a held string takes string
  // keys.
  const Case cases[] = {
      {"getEntry", object(numbers), calls.text("0"), {}, "Type mismatch: string key cannot be converted to integer"},
      {"hasEntry", object(numbers), calls.text("0"), {}, "Type mismatch: string key cannot be converted to integer"},
      {"setEntry", object(numbers), calls.boxInt(0), calls.text("x"),
       "Type mismatch: string value cannot be converted to integer"},
      {"getEntry", object(byName), calls.boxInt(1), {}, "Type mismatch: integer key cannot be converted to string"},
      {"setEntry", object(byName), calls.text("b"), calls.boxFloat(1.5),
       "Type mismatch: float value cannot be converted to integer"},
      {"getEntry", object(event(1, "e")), calls.boxInt(1), {},
       "Type mismatch: integer key cannot be converted to string"},
      {"setEntry", object(event(1, "e")), calls.text("count"), calls.text("9"),
       "Type mismatch: string value cannot be converted to integer"},
      {"hasEntry", calls.text("held string"), calls.boxInt(1), {},
       "Type mismatch: integer key cannot be converted to string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.message);
    Thrown thrown = calls.failure(c.method, {c.held, c.key, c.value});
    EXPECT_EQ(c.message, thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  // The failed stores changed nothing.
  EXPECT_EQ(10, (*numbers)[0].i);
  // Still one entry, so "b" was not inserted before its value failed to convert.
  EXPECT_EQ(1u, byName->size());
}

TEST_F(CMAnyEntriesTest, AnyElementsAreDescribedByTheDeclaredType) {
  ZavuvivivuSequence* mixed = ZavuvivivuSequence::factory(sequenceOfAny, calls.args(), 0, false);
  // One element holds a boxed float and the next holds nothing, yet both must be described as any.
  mixed->append(calls.boxFloat(2.5), &calls.instance);
  mixed->append(ZavuvivivuValue(), &calls.instance);
  EXPECT_EQ((std::vector<std::string>{"any", "any"}), AnyReflectionCalls::texts(calls.call("getTypes", {object(mixed)})));
  ZavuvivivuValue entries = calls.call("getEntries", {object(mixed)});
  EXPECT_EQ((*mixed)[0].o, (*AnyReflectionCalls::sequenceOf(entries))[0].o) << "an any element is handed out as it is";
  // Index 1 is in range, so an empty element is a valid result and not a missing entry.
  EXPECT_EQ(nullptr, calls.call("getEntry", {object(mixed), calls.boxInt(1)}).o) << "an empty element stays empty";
}

TEST_F(CMAnyEntriesTest, ADictionaryIsWalkedInSlotOrderWithKeysAndValuesInStep) {
  ZavuvivivuDictionary* byName = dictionary(stringToInteger);
  const char* names[] = {"delta", "alpha", "charlie", "bravo", "echo"};
  // Each value is the position of its name in the array: delta 0, alpha 1, charlie 2, bravo 3,
  // echo 4.
  for (int i = 0; i < 5; ++i) byName->set(calls.text(names[i]), ZavuvivivuValue::fromInt(i), &calls.instance);
  const ZavuvivivuValue held = object(byName);

  // The expected order is read from the table itself, so the test assumes neither insertion order
  // nor alphabetical order.
  std::vector<std::string> slotKeys;
  std::vector<int64_t> slotValues;
  for (ZavuvivivuValue k : slotOrder(byName, false)) slotKeys.push_back(AnyReflectionCalls::textOf(k));
  for (ZavuvivivuValue v : slotOrder(byName, true)) slotValues.push_back(v.i);
  EXPECT_EQ(slotKeys, AnyReflectionCalls::texts(calls.call("getKeys", {held})));
  EXPECT_EQ(slotValues, AnyReflectionCalls::boxedIntegers(calls.call("getEntries", {held})));
  EXPECT_EQ(std::vector<std::string>(5, "integer"), AnyReflectionCalls::texts(calls.call("getTypes", {held})));

  // bravo was inserted with its array position, 3.
  EXPECT_EQ(3, AnyReflectionCalls::unbox(calls.call("getEntry", {held, calls.text("bravo")})).i);
  Thrown missing = calls.failure("getEntry", {held, calls.text("abc")});
  // The string key appears in double quotes inside the single quotes, unlike the message for a
  // boxed integer or an event field.
  EXPECT_EQ("Cannot find dictionary key '\"abc\"'", missing.message);
  EXPECT_EQ("IllegalArgumentException", missing.type);
  EXPECT_EQ(5u, byName->size()) << "a read adds nothing";
  EXPECT_TRUE(calls.call("hasEntry", {held, calls.text("echo")}).b);
  EXPECT_FALSE(calls.call("hasEntry", {held, calls.text("abc")}).b);

  // Storing under an absent key inserts it and takes the size from 5 to 6. Sequences and events
  // refuse in the same situation.
  calls.call("setEntry", {held, calls.text("abc"), calls.boxInt(9)});
  EXPECT_EQ(6u, byName->size());
  EXPECT_EQ(9, byName->get(calls.text("abc"), &calls.instance).i);
}

TEST_F(CMAnyEntriesTest, MutableDictionaryKeysAreHandedOutAsCopies) {
  ZavuvivivuDictionary* byEvent = dictionary(eventToInteger);
  auto* key = static_cast<ZavuvivivuEvent*>(calls.make(keyType).o);
  key->slot(0) = ZavuvivivuValue::fromInt(1);
  byEvent->set(object(key), ZavuvivivuValue::fromInt(10), &calls.instance);
  // The key is taken from the table instead of reusing the local one, so the checks hold whether
  // or not set stores the object it was given.
  ZavuvivivuEvent* stored = static_cast<ZavuvivivuEvent*>(slotOrder(byEvent, false)[0].o);

  for (const char* method : {"getKeys", "getGenericDictionary"}) {
    SCOPED_TRACE(method);
    ZavuvivivuValue result = calls.call(method, {object(byEvent)});
    ZavuvivivuValue handedOut;
    // getKeys returns a sequence and getGenericDictionary a dictionary, so the key is fetched
    // differently. With a single entry, position 0 is that key in both.
    if (std::string(method) == "getKeys") {
      handedOut = (*AnyReflectionCalls::sequenceOf(result))[0];
    } else {
      handedOut = slotOrder(static_cast<ZavuvivivuDictionary*>(result.o), false)[0];
    }
    ASSERT_NE(nullptr, handedOut.o);
    EXPECT_NE(stored, handedOut.o);
    // Writes 99 into the key that was handed out. The stored key must still read 1, or a caller
    // could alter a key while it sits in the table.
    static_cast<ZavuvivivuEvent*>(handedOut.o)->slot(0) = ZavuvivivuValue::fromInt(99);
    EXPECT_EQ(1, stored->slot(0).i) << "changing the returned key leaves the dictionary's key";
  }
}

TEST_F(CMAnyEntriesTest, AnEventsEntriesAreItsFieldsNotItsActionsOrConstants) {
  ZavuvivivuEvent* e = event(4, "four");
  const ZavuvivivuValue held = object(e);
  EXPECT_EQ((std::vector<std::string>{"count", "name", "items"}),
            AnyReflectionCalls::texts(calls.call("getKeys", {held})));
  EXPECT_EQ((std::vector<std::string>{"integer", "string", "sequence<integer>"}),
            AnyReflectionCalls::texts(calls.call("getTypes", {held})));
  ZavuvivivuSequence* entries = AnyReflectionCalls::sequenceOf(calls.call("getEntries", {held}));
  ASSERT_EQ(3u, entries->size());
  // The integer field comes back boxed, so its number is compared. The string and the sequence are
  // compared by identity because they must be the very objects in the slots.
  EXPECT_EQ(4, AnyReflectionCalls::unbox((*entries)[0]).i);
  EXPECT_EQ(e->slot(1).o, (*entries)[1].o);
  EXPECT_EQ(e->slot(2).o, (*entries)[2].o);

  // An object field is shared: appending through the result changes the event.
  ZavuvivivuValue items = calls.call("getEntry", {held, calls.text("items")});
  EXPECT_EQ(e->slot(2).o, items.o);
  // The sequence starts as {1, 2}, so one append through the returned reference must leave three
  // elements in the event's own slot.
  AnyReflectionCalls::sequenceOf(items)->append(ZavuvivivuValue::fromInt(3), &calls.instance);
  EXPECT_EQ(3u, static_cast<ZavuvivivuSequence*>(e->slot(2).o)->size());

  // An action name, a constant name and an unknown name must fail alike, with the same message for
  // reading and storing.
  for (const char* notAField : {"reset", "LIMIT", "missing"}) {
    SCOPED_TRACE(notAField);
    Thrown thrown = calls.failure("getEntry", {held, calls.text(notAField)});
    EXPECT_EQ(std::string("Cannot find event field '") + notAField + "'", thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
    EXPECT_EQ(thrown.message, calls.failure("setEntry", {held, calls.text(notAField), calls.boxInt(1)}).message);
    EXPECT_FALSE(calls.call("hasEntry", {held, calls.text(notAField)}).b);
  }
  EXPECT_TRUE(calls.call("hasEntry", {held, calls.text("name")}).b);

  calls.call("setEntry", {held, calls.text("count"), calls.boxInt(8)});
  EXPECT_EQ(8, e->slot(0).i);
}

TEST_F(CMAnyEntriesTest, ALocationIsWalkedAsAnEventOfFourFloats) {
  ZavuvivivuValue location = calls.make(ZavuvivivuType::locationType);
  EXPECT_EQ((std::vector<std::string>{"x1", "y1", "x2", "y2"}),
            AnyReflectionCalls::texts(calls.call("getKeys", {location})));
  // Stores a field and reads it back through the same reflection calls. 2.5 has an exact binary
  // form, so comparing for equality is sound.
  calls.call("setEntry", {location, calls.text("y2"), calls.boxFloat(2.5)});
  ZavuvivivuValue y2 = calls.call("getEntry", {location, calls.text("y2")});
  EXPECT_EQ(2.5, AnyReflectionCalls::unbox(y2).f);
}

TEST_F(CMAnyEntriesTest, SelfReflectingAndOtherValuesHaveTheOneEntryValue) {
  ZavuvivivuValue five = ZavuvivivuValue::fromInt(5);
  ZavuvivivuValue optional = object(ZavuvivivuOptional::factory(
      &five, ZavuvivivuOptionalType::getOptionalType(ZavuvivivuType::integerType, nullptr), &calls.instance));
  ZavuvivivuValue other = object(testsupport::GraphNode::make(otherType, calls.args(), 1));
  // hasEntry answers true for "value" on all three, including the node type, whose getEntry throws
  // further down. A true answer therefore does not promise that the entry can be read.
  for (ZavuvivivuValue held : {calls.text("held"), optional, other}) {
    SCOPED_TRACE(held.o->getType()->getFullName());
    EXPECT_TRUE(calls.call("hasEntry", {held, calls.text("value")}).b);
    EXPECT_FALSE(calls.call("hasEntry", {held, calls.text("action")}).b);
  }
  // A self-reflecting type answers the lists and single entries itself.
  EXPECT_EQ(std::vector<std::string>{"value"}, AnyReflectionCalls::texts(calls.call("getKeys", {optional})));
  // The optional's entry is the integer it wraps, not the optional itself.
  EXPECT_EQ(5, AnyReflectionCalls::unbox(calls.call("getEntry", {optional, calls.text("value")})).i);
  auto* generic = static_cast<ZavuvivivuDictionary*>(calls.call("getGenericDictionary", {optional}).o);
  ASSERT_EQ(1u, generic->size());
  EXPECT_EQ(5, AnyReflectionCalls::unbox(generic->get(calls.text("value"), &calls.instance)).i);

  // Other values have no entries to list and refuse single ones.
  for (const char* listing : {"getKeys", "getTypes", "getEntries"}) {
    EXPECT_EQ(0u, AnyReflectionCalls::sequenceOf(calls.call(listing, {other}))->size()) << listing;
  }
  // A node that holds something is refused with a different message from the one for an empty any,
  // though the exception type is the same.
  for (const char* single : {"getEntry", "setEntry"}) {
    Thrown thrown = calls.failure(single, {other, calls.text("value"), calls.boxInt(1)});
    EXPECT_EQ(kNotAContainer, thrown.message) << single;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << single;
  }
}

TEST_F(CMAnyEntriesTest, TheGenericDictionaryPairsKeysWithEntries) {
  ZavuvivivuEvent* e = event(4, "four");
  auto* fields = static_cast<ZavuvivivuDictionary*>(calls.call("getGenericDictionary", {object(e)}).o);
  // Whatever the held value's own types are, the result is a dictionary from any to any, compared
  // here by type pointer.
  ASSERT_EQ(ZavuvivivuType::dictAnyAnyType, fields->getType());
  ASSERT_EQ(3u, fields->size());
  EXPECT_EQ(4, AnyReflectionCalls::unbox(fields->get(calls.text("count"), &calls.instance)).i);
  // Object values are shared with the event: this is the same sequence as in slot 2, not a copy.
  EXPECT_EQ(e->slot(2).o, fields->get(calls.text("items"), &calls.instance).o);

  // For a sequence the keys are its boxed indexes, so {7, 8} gives 0 to 7 and 1 to 8, and looking
  // up a boxed 1 finds 8.
  auto* indexes =
      static_cast<ZavuvivivuDictionary*>(calls.call("getGenericDictionary", {object(calls.integers({7, 8}))}).o);
  ASSERT_EQ(2u, indexes->size());
  EXPECT_EQ(8, AnyReflectionCalls::unbox(indexes->get(calls.boxInt(1), &calls.instance)).i);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
