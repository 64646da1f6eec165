/*
 * Covers the built-in stack trace element type: registration, text, comparison, reflection,
 * connectivity data and persistence. Printing and parsing use different forms: print gives
 * type.action() file:line, while parse reads the qualified type name with four arguments in
 * brackets. Tests work on the type object directly or, through call, on a method found by name.
 * Elements are made for the fixture's MThread, except in the persistence test, which uses
 * persistent owners of its own and follows an element into a snapshot row and back.
 */
#include "types/ZavuvivivuStackTraceElementType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::thrownBy;
using Element = ZavuvivivuStackTraceElement;

ZavuvivivuStackTraceElementType* elementType() {
  return static_cast<ZavuvivivuStackTraceElementType*>(ZavuvivivuType::stackTraceElementType);
}

// No check is made that v holds a string, so pass only string values.
std::string textOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

class StackTraceElementTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What ZavuvivivuType::initialiseTypes does at start-up.
    static bool methodsAdded = false;
    if (!methodsAdded) {
      elementType()->initialiseMethods();
      methodsAdded = true;
    }
  }

  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(&instance); }

  ZavuvivivuValue make(const char* type, const char* action, const char* file, unsigned line) {
    return ZavuvivivuValue::fromObject(Element::factory(type, action, file, line, args()));
  }

  ZavuvivivuValue parse(const char* text) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs parseArgs(&cursor, args(), nullptr, nullptr);
    ZavuvivivuValue out;
    elementType()->parse(out, parseArgs);
    return out;
  }

  static std::string print(ZavuvivivuValue v) {
    StringBuffer out;
    elementType()->toStringGraph(v, out, true);
    out.terminate();
    return out.data;
  }

  // The address of the by-value receiver acts as an argument list of length one, so only methods
  // without further arguments can be called this way.
  ZavuvivivuValue call(const char* name, ZavuvivivuValue receiver) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(elementType()->getRoutine(name));
    if (method == nullptr) throw std::runtime_error(std::string("no method ") + name);
    return method->methodImplementation(&instance, &receiver).second;
  }

  MThread instance{nullptr, nullptr, false};
};

TEST_F(StackTraceElementTest, BuiltInTypeInTheExceptionsNamespace) {
  ASSERT_NE(elementType(), nullptr);
  EXPECT_EQ(elementType()->getFullName(), "com.veloq.exceptions.StackTraceElement");
  EXPECT_TRUE(elementType()->isActive());
  EXPECT_TRUE(elementType()->isComparable);
  EXPECT_TRUE(elementType()->isParsable);
  EXPECT_TRUE(elementType()->isRoutable);
  EXPECT_FALSE(elementType()->mayContainAny);
  EXPECT_TRUE(elementType()->supportsGetEntries());
  ASSERT_NE(ZavuvivivuType::seqStackTraceElementType, nullptr);
  EXPECT_EQ(ZavuvivivuType::seqStackTraceElementType->getFullName(),
            "sequence<com.veloq.exceptions.StackTraceElement>");
  for (const char* name : {"hash", "toString", "clone", "getTypeName", "getActionName", "getFilename",
                           "getLineNumber"}) {
    EXPECT_NE(elementType()->getRoutine(name), nullptr) << name;
  }
  // Texts are parsed through the type object's own parse, as the fixture's helper does; no routine
  // of that name is offered, although isParsable is true.
  EXPECT_EQ(elementType()->getRoutine("parse"), nullptr);
}

TEST_F(StackTraceElementTest, WrittenForm) {
  EXPECT_EQ(print(make("Monitor1", "onload", "sample.mon", 12)), "Monitor1.onload() sample.mon:12");
  // An empty action name is enough to make an element print as <empty>, even though type, file and
  // line are set. A line of 0 does not have this effect.
  EXPECT_EQ(print(make("Monitor1", "", "sample.mon", 12)), "<empty>");
  EXPECT_EQ(print(make("T", "go", "f", 0)), "T.go() f:0");
  ZavuvivivuValue fresh;
  elementType()->initialise(fresh, args());
  EXPECT_EQ(print(fresh), "<empty>");
}

TEST_F(StackTraceElementTest, ParsedFormIsTheQualifiedOne) {
  ZavuvivivuValue parsed = parse("com.veloq.exceptions.StackTraceElement(\"M\", \"a\",\"f.mon\", 7)");
  EXPECT_EQ(textOf(call("getTypeName", parsed)), "M");
  EXPECT_EQ(textOf(call("getActionName", parsed)), "a");
  EXPECT_EQ(textOf(call("getFilename", parsed)), "f.mon");
  EXPECT_EQ(call("getLineNumber", parsed).i, 7);
  EXPECT_TRUE(elementType()->equalImpl(parsed, make("M", "a", "f.mon", 7)));

  EXPECT_EQ(thrownBy([&] { parse("M.a() f.mon:7"); }).type, "ParseException") << "the written form does not parse";
  // Too few arguments: the line number is missing. The next text has all four but lacks the
  // closing bracket.
  EXPECT_EQ(thrownBy([&] { parse("com.veloq.exceptions.StackTraceElement(\"M\",\"a\",\"f\")"); }).type,
            "ParseException");
  EXPECT_EQ(thrownBy([&] { parse("com.veloq.exceptions.StackTraceElement(\"M\",\"a\",\"f\",7"); }).type,
            "ParseException");
}

TEST_F(StackTraceElementTest, DefaultsAndGetters) {
  ZavuvivivuValue fresh;
  elementType()->initialise(fresh, args());
  EXPECT_EQ(call("getLineNumber", fresh).i, 0);
  EXPECT_EQ(textOf(call("getTypeName", fresh)), "");
  // 4000000000 lies above the signed 32-bit limit of 2147483647; read as signed it would come back
  // as -294967296.
  ZavuvivivuValue made = make("T", "a", "f", 4000000000u);
  EXPECT_EQ(call("getLineNumber", made).i, 4000000000) << "the unsigned line is widened";
}

TEST_F(StackTraceElementTest, EqualityOrderAndHash) {
  ZavuvivivuValue a7 = make("A", "x", "f", 7), a8 = make("A", "x", "f", 8), b1 = make("B", "x", "f", 1);
  EXPECT_FALSE(elementType()->equalImpl(a7, a8));
  EXPECT_TRUE(elementType()->equalImpl(a7, make("A", "x", "f", 7)));
  EXPECT_LT(elementType()->compareImpl(a7, a8), 0) << "same frame otherwise: by line";
  EXPECT_LT(elementType()->compareImpl(a8, b1), 0) << "the type name first";
  EXPECT_GT(elementType()->compareImpl(b1, a7), 0);

  ZavuvivivuType* string = ZavuvivivuType::stringType;
  auto h = [&](const char* s) { return string->hashImpl(ZavuvivivuValue::fromObject(ZavuvivivuString::create(s, args(), false))); };
  // The chain starts with the hash of the type name, not with a count as for sequences, and then
  // mixes in action, file and line in that order with the same two shifts. The line is hashed as
  // an integer.
  uint64_t expected = h("A");
  expected = ((expected << 13) | (expected >> 19)) ^ h("x");
  expected = ((expected << 13) | (expected >> 19)) ^ h("f");
  expected = ((expected << 13) | (expected >> 19)) ^ ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(7));
  EXPECT_EQ(elementType()->hashImpl(a7), expected);
}

TEST_F(StackTraceElementTest, ConnectivityData) {
  ZavuvivivuType::DataSerialiseArgs write;
  // The text sent is fixed and holds nothing of the element, so a fresh element gives the same
  // string.
  conn::data_t datum = elementType()->toDataGraph(make("T", "a", "f", 1), write);
  EXPECT_EQ(conn::get<std::string>(datum), "This was a stack trace");
  ZavuvivivuValue empty;
  elementType()->initialise(empty, args());
  EXPECT_EQ(conn::get<std::string>(elementType()->toDataGraph(empty, write)), "This was a stack trace");

  const CorrObjBaseConstructorArgs owner = args();
  ZavuvivivuType::DataParseArgs read(datum, owner, false);
  // out starts as a real element, so the null seen at the end shows that parse clears it before
  // throwing.
  ZavuvivivuValue out = make("T", "a", "f", 1);
  auto failure = thrownBy([&] { elementType()->parse(out, read); });
  EXPECT_EQ(failure.message, "Illegal to try to send a stack trace into a zavuvivivu");
  EXPECT_EQ(failure.type, "OtherInternalException");
  EXPECT_EQ(out.o, nullptr);
}

TEST_F(StackTraceElementTest, Reflection) {
  ZavuvivivuValue element = make("T", "a", "f.mon", 3);
  auto key = [&](const char* k) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(k, args(), false)); };

  // A single field read through getEntry keeps its kind: the line number comes back as a boxed
  // integer, while getFieldValues further down gives it as text.
  ZavuvivivuValue line = elementType()->getEntry(element, key("lineNumber"), args());
  ASSERT_NE(line.o, nullptr);
  EXPECT_EQ(line.o->getType(), ZavuvivivuType::boxedIntegerType);
  EXPECT_EQ(textOf(elementType()->getEntry(element, key("fileName"), args())), "f.mon");

  auto missing = thrownBy([&] { elementType()->getEntry(element, key("line"), args()); });
  EXPECT_EQ(missing.message, "Cannot find key 'line'");
  EXPECT_EQ(missing.type, "IllegalArgumentException");
  // The element is passed as its own key. It is not a string, which gives a different message from
  // an unknown field name.
  EXPECT_EQ(thrownBy([&] { elementType()->getEntry(element, element, args()); }).message,
            "Type mismatch: key cannot be converted to string");
  EXPECT_EQ(thrownBy([&] { elementType()->setField(element, key("typeName"), element, args()); }).message,
            "Cannot set entries of this type via setEntry or setField method");

  // The caller supplies the empty sequence and getKeys appends to it, in the fixed order checked
  // below. getFieldValues follows the same order, so key i belongs to value i.
  ZavuvivivuSequence* keys = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, false);
  elementType()->getKeys(element, keys, args());
  std::vector<std::string> names;
  for (uint64_t i = 0; i < keys->size(); ++i) names.push_back(textOf((*keys)[i]));
  EXPECT_EQ(names, (std::vector<std::string>{"typeName", "actionName", "fileName", "lineNumber"}));

  // Field values are strings, the line number included.
  ZavuvivivuSequence* values = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, false);
  elementType()->getFieldValues(element, values, args());
  std::vector<std::string> texts;
  for (uint64_t i = 0; i < values->size(); ++i) texts.push_back(textOf((*values)[i]));
  EXPECT_EQ(texts, (std::vector<std::string>{"T", "a", "f.mon", "3"}));
}

TEST_F(StackTraceElementTest, CloneCopiesTheStrings) {
  ZavuvivivuValue element = make("T", "a", "f", 9);
  ZavuvivivuValue copy = call("clone", element);
  EXPECT_NE(copy.o, element.o);
  EXPECT_TRUE(elementType()->equalImpl(copy, element));
  EXPECT_EQ(print(copy), "T.a() f:9");
  EXPECT_EQ(call("clone", ZavuvivivuValue()).o, nullptr);
}

TEST_F(StackTraceElementTest, PersistentElementWritesItsRowAndRecovers) {
  // Held by a static pointer and not deleted, so the one store lasts until the process ends, also
  // across repeated runs.
  static auto* store = new testsupport::SnapshotStore;
  elementType()->initPersistenceSchema();
  ASSERT_NE(elementType()->table, nullptr);

  MThread owner{nullptr, nullptr, true};
  owner.setObjId(Context::nextObjId.fetch_add(1));
  Element* element = Element::factory("M", "go", "m.mon", 5, MThread::getCorrObjConsArgs(&owner));
  // A persistent owner makes the factory return the persistent class, which supplies the object id
  // used to find the row.
  auto* persistent = dynamic_cast<Element::PersistentType*>(element);
  ASSERT_NE(persistent, nullptr);
  store->snapshot({&owner});
  unsigned mine = 0;
  for (auto& row : store->rows("com.veloq.exceptions.StackTraceElement")) {
    // The table may hold rows of other elements, so only a row with this element's id in column 1
    // counts, and there must be just one.
    if (row[1].u != persistent->getObjId()) continue;
    ++mine;
    EXPECT_STREQ(row[2].s, "M");
    EXPECT_STREQ(row[4].s, "m.mon");
    EXPECT_EQ(row[5].i, 5);
  }
  EXPECT_EQ(mine, 1u);

  MThread recovered{nullptr, nullptr, true};
  // Takes the stored owner's id, and addInstance maps that id to this instance before objects are
  // recovered. find comes last, after recoverObjectsImpl and phase2Objects have run.
  recovered.setObjId(owner.getObjId());
  MThreadRecoverer recoverer;
  recoverer.addInstance(owner.getObjId(), &recovered);
  elementType()->recoverObjectsImpl(recoverer);
  recoverer.phase2Objects();
  auto* back = dynamic_cast<Element*>(recoverer.find(persistent->getObjId()));
  ASSERT_NE(back, nullptr);
  // The printed form includes the action name go, which the row checks above leave out.
  EXPECT_EQ(print(ZavuvivivuValue::fromObject(back)), "M.go() m.mon:5");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
