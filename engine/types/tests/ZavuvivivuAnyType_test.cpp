/*
 * Tests the any type, which holds either nothing or a value together with its type: primitives are
 * wrapped in box events, while objects are held as they are. The fixture registers a few named
 * types once, and its helpers box values, parse text or connectivity data, and print the result.
 * Checks often go through the printed form, since any(type,value) shows held type and contents at
 * once. Values get the fixture's MThread as owner, except in the leak test, where a failed parse
 * has to free its own partial result.
 */
#include "types/ZavuvivivuAnyType.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/buffer_t.h"
#include "connectivity/custom_t.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "types/EventParserException.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/NameStoreInfo.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::Thrown;
using testsupport::thrownBy;

// Asking again for the same element type gives the same type object; tests rely on this when they
// compare held types by pointer.
ZavuvivivuSequenceType* sequenceOf(ZavuvivivuType* element) {
  NameStore::Locker lock;
  return ZavuvivivuSequenceType::getSequenceType(element, nullptr);
}

ZavuvivivuType* dictionaryOf(ZavuvivivuType* key, ZavuvivivuType* value) {
  NameStore::Locker lock;
  return ZavuvivivuDictionaryType::getDictionaryType(key, value, nullptr);
}

// The name decides how a map is read as an any: ".any" announces an explicit type and value, any
// other name is looked up as a type, and a map without a name becomes a dictionary.
conn::map_t namedMap(const char* name) {
  conn::map_t map;
  map.set_name(name);
  return map;
}

class ZavuvivivuAnyTypeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    // The names below go into a store shared by the whole process, so they must not be registered
    // again when the suite is set up a second time, as happens when tests are repeated.
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    static_cast<ZavuvivivuAnyType*>(ZavuvivivuType::anyType)->initialiseMethods();
    NameStore::Locker locked;
    auto* event = new ZavuvivivuEventType("AnyTestEvent", NameStore::root);
    eventType = event;
    event->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    event->activate();
    auto* dying = new ZavuvivivuEventType("AnyTestDying", NameStore::root);
    dying->activate();
    // Cleared after activation, so that the name is still found but parsing refuses the type as
    // one being deleted.
    dying->parsableState = 0;
    // A name that resolves to something other than a type, for the "is not a valid type" message.
    new NameSpace("anytestns");
  }

  ZavuvivivuValue box(ZavuvivivuValue v, ZavuvivivuType* type) {
    return ZavuvivivuAnyType::boxIfNeeded(v, type, args());
  }
  ZavuvivivuValue boxInt(int64_t v) { return box(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType); }
  ZavuvivivuValue boxFloat(double v) { return box(ZavuvivivuValue::fromFloat(v), ZavuvivivuType::floatType); }
  ZavuvivivuValue string(const char* text) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args(), false));
  }
  ZavuvivivuSequence* integers(std::vector<int64_t> values) {
    ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqIntegerType, args(), 0, false);
    for (int64_t v : values) s->append(ZavuvivivuValue::fromInt(v), &instance);
    return s;
  }

  // Makes the fixture's instance the owner of new objects, so tests need not delete them.
  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(&instance); }

  // Parses text as an any; the unread rest goes to rest.
  ZavuvivivuValue parse(const char* text, ZavuvivivuType::StringParseArgs::AliasVector* aliases = nullptr) {
    const char* cursor = text;
    NameStoreReadLock lock(false, false);
    ZavuvivivuType::StringParseArgs parseArgs(&cursor, args(), aliases, &lock);
    ZavuvivivuValue out;
    // Starts from an empty slot, so that a null result can be told from leftover bits.
    out.u = 0;
    any()->parse(out, parseArgs);
    rest = cursor;
    return out;
  }

  // Reads connectivity data as the engine's locked conversion does.
  ZavuvivivuValue parseData(const conn::data_t& datum, bool withinEngine = false, const char* typeName = nullptr) {
    NameStoreReadLock lock(false);
    // The parse arguments keep a reference to the owner's arguments.
    const CorrObjBaseConstructorArgs ownerArgs = args();
    ZavuvivivuType::DataParseArgs parseArgs(datum, ownerArgs, false);
    // Decides what happens to a custom_t: dropped when true, refused when false.
    parseArgs.withinEngine = withinEngine;
    ZavuvivivuValue out;
    out.u = 0;
    if (typeName == nullptr) {
      any()->parse(out, parseArgs);
    } else {
      // The caller names the type here, so it is not worked out from the kind of data.
      static_cast<ZavuvivivuAnyType*>(any())->parseWithType(out, parseArgs, typeName);
    }
    return out;
  }

  // Plain printing without numbering, so a shared object would be written out in full at each
  // place.
  static std::string text(ZavuvivivuValue v) {
    StringBuffer out;
    any()->toString(v, out, false, nullptr);
    out.terminate();
    return out.data;
  }
  static ZavuvivivuType* any() { return ZavuvivivuType::anyType; }
  static ZavuvivivuType* held(ZavuvivivuValue v) { return ZavuvivivuAnyType::heldType(v.o); }

  static inline ZavuvivivuType* eventType = nullptr;
  MThread instance{nullptr, nullptr, false};
  std::string rest;
};

TEST_F(ZavuvivivuAnyTypeTest, TheAnyTypeIsMadeAtStartUp) {
  ASSERT_NE(nullptr, dynamic_cast<ZavuvivivuAnyType*>(any()));
  EXPECT_EQ("any", any()->getFullName());
  EXPECT_EQ(any(), NameStore::lookup("any", false));
  // Begins with a slot that is not empty, so that initialise has to clear it.
  ZavuvivivuValue v = ZavuvivivuValue::fromInt(9);
  any()->initialise(v, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(nullptr, v.o);
  for (const char* method : {"parse", "canParse", "toString", "hash", "clone"}) {
    EXPECT_NE(nullptr, any()->getRoutine(method)) << method;
  }
}

TEST_F(ZavuvivivuAnyTypeTest, TheGenericMethodsWorkOnAnys) {
  auto call = [this](const char* name, ZavuvivivuValue arg) {
    // Calls the native implementation directly; the value returned is the second half of its
    // result.
    auto* method = dynamic_cast<ZavuvivivuMethod*>(any()->getRoutine(name));
    EXPECT_NE(nullptr, method) << name;
    return method->methodImplementation(&instance, &arg).second;
  };
  ZavuvivivuValue printed = call("toString", ZavuvivivuValue::fromObject(integers({1, 2})));
  EXPECT_STREQ("any(sequence<integer>,[1,2])", static_cast<ZavuvivivuString*>(printed.o)->getText());
  EXPECT_EQ("any(integer,5)", text(call("parse", string("any(integer,5)"))));
  EXPECT_TRUE(call("canParse", string(" any()")).b);
  // The same text makes canParse answer false and parse throw, and the method puts its own prefix
  // before the parser's message.
  EXPECT_FALSE(call("canParse", string("any(integer 5)")).b);
  Thrown thrown = thrownBy([&] { call("parse", string("any(integer 5)")); });
  EXPECT_EQ("Error in parse() method: Unable to find ',': Expecting any(<type>, <value>) or any()", thrown.message);
  EXPECT_EQ("ParseException", thrown.type);
}

TEST_F(ZavuvivivuAnyTypeTest, BoxingWrapsOnlyPrimitives) {
  // No type means no value: the 5 is ignored and the result is the empty any.
  EXPECT_EQ(nullptr, box(ZavuvivivuValue::fromInt(5), nullptr).o);

  ZavuvivivuValue s = string("held as itself");
  // An object knows its own type, so it needs no wrapper and the very same pointer comes back.
  EXPECT_EQ(s.o, box(s, ZavuvivivuType::stringType).o);

  struct Case {
    ZavuvivivuType* primitive;
    ZavuvivivuType* boxType;
    ZavuvivivuValue value;
  };
  for (const Case& c :
       {Case{ZavuvivivuType::integerType, ZavuvivivuType::boxedIntegerType, ZavuvivivuValue::fromInt(5)},
        Case{ZavuvivivuType::floatType, ZavuvivivuType::boxedFloatType, ZavuvivivuValue::fromFloat(2.5)},
        Case{ZavuvivivuType::boolType, ZavuvivivuType::boxedBooleanType, ZavuvivivuValue::fromBool(true)}}) {
    SCOPED_TRACE(c.primitive->getFullName());
    ZavuvivivuValue boxed = box(c.value, c.primitive);
    ASSERT_NE(nullptr, boxed.o);
    EXPECT_EQ(c.boxType, boxed.o->getType());
    // The box has one slot with the primitive's bits unchanged. Comparing them as u covers
    // integer, float and boolean alike.
    EXPECT_EQ(c.value.u, static_cast<ZavuvivivuEvent*>(boxed.o)->slot(0).u);
    // Reports the primitive type, although the object's own type is the box type checked above.
    EXPECT_EQ(c.primitive, held(boxed));
  }
}

TEST_F(ZavuvivivuAnyTypeTest, EveryBoxIsFreshYetEqualBoxesHashAlike) {
  ZavuvivivuValue a = boxInt(5);
  ZavuvivivuValue b = boxInt(5);
  // Boxes are not shared, so equality and hashing have to look inside them and cannot rely on the
  // pointer.
  EXPECT_NE(a.o, b.o);
  EXPECT_TRUE(any()->equalImpl(a, b));
  EXPECT_EQ(any()->hashImpl(a), any()->hashImpl(b));
  EXPECT_EQ(0, any()->compareImpl(a, b));
}

TEST_F(ZavuvivivuAnyTypeTest, EqualityAndOrderFollowTheHeldTypes) {
  ZavuvivivuValue empty;
  ZavuvivivuValue one = boxInt(1);
  ZavuvivivuValue oneFloat = boxFloat(1.0);
  ZavuvivivuValue two = boxInt(2);
  ZavuvivivuValue ten = boxInt(10);

  EXPECT_TRUE(any()->equalImpl(empty, ZavuvivivuValue()));
  EXPECT_FALSE(any()->equalImpl(empty, one));
  // Equality does not convert between number types: the held types differ, so 1 and 1.0 are
  // unequal.
  EXPECT_FALSE(any()->equalImpl(one, oneFloat));
  EXPECT_FALSE(any()->equalImpl(string("1"), one));
  EXPECT_EQ(0u, any()->hashImpl(empty));

  EXPECT_EQ(0, any()->compareImpl(empty, ZavuvivivuValue()));
  // The empty any sorts before a held value, and the result changes sign when the arguments are
  // swapped.
  EXPECT_LT(any()->compareImpl(empty, one), 0);
  EXPECT_GT(any()->compareImpl(one, empty), 0);
  // Different held types sort by name: "float" before "integer".
  EXPECT_LT(any()->compareImpl(oneFloat, one), 0);
  EXPECT_GT(any()->compareImpl(one, oneFloat), 0);
  // Values of one held type use that type's own order. As text, "10" would come before "2".
  EXPECT_LT(any()->compareImpl(two, ten), 0);

  // Distinct but equal sequences are equal through the sequence type.
  ZavuvivivuValue s1 = ZavuvivivuValue::fromObject(integers({1, 2}));
  ZavuvivivuValue s2 = ZavuvivivuValue::fromObject(integers({1, 2}));
  EXPECT_TRUE(any()->equalImpl(s1, s1));
  EXPECT_TRUE(any()->equalImpl(s1, s2));
  EXPECT_EQ(any()->hashImpl(s1), any()->hashImpl(s2));
}

TEST_F(ZavuvivivuAnyTypeTest, ConversionOutOfAnAnyIsByTypeIdentityOnly) {
  ZavuvivivuValue five = boxInt(5);
  ZavuvivivuValue s = string("x");
  ZavuvivivuValue empty;

  // With any as the target the value is passed through, and even the empty one is accepted; for
  // another target an empty any is an error.
  EXPECT_EQ(nullptr, ZavuvivivuAnyType::convertAnyToOrThrow(empty, any(), " value").o);
  EXPECT_EQ(five.o, ZavuvivivuAnyType::convertAnyToOrThrow(five, any(), "").o);
  EXPECT_EQ(s.o, ZavuvivivuAnyType::convertAnyToOrThrow(s, ZavuvivivuType::stringType, " key").o);
  // A primitive target gets the bare value out of the box, not the box object.
  EXPECT_EQ(5, ZavuvivivuAnyType::convertAnyToOrThrow(five, ZavuvivivuType::integerType, "").i);

  // The role is inserted right after the held type's name, so it carries its own leading blank:
  // "integer" and " key" give "integer key", and an empty role leaves no gap.
  struct Failure {
    ZavuvivivuValue value;
    ZavuvivivuType* target;
    const char* role;
    const char* message;
  };
  for (const Failure& f : {
           Failure{empty, ZavuvivivuType::floatType, " value", "Type mismatch: empty value cannot be converted to float"},
           Failure{five, ZavuvivivuType::stringType, " key", "Type mismatch: integer key cannot be converted to string"},
           Failure{five, ZavuvivivuType::floatType, "", "Type mismatch: integer cannot be converted to float"},
           Failure{s, ZavuvivivuType::integerType, " value", "Type mismatch: string value cannot be converted to integer"},
       }) {
    Thrown thrown = thrownBy([&] { ZavuvivivuAnyType::convertAnyToOrThrow(f.value, f.target, f.role); });
    EXPECT_EQ(f.message, thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  // Checks the C++ class as well, since callers catch by class and not by the type name in the
  // message.
  EXPECT_THROW(ZavuvivivuAnyType::convertAnyToOrThrow(empty, ZavuvivivuType::floatType, ""), MethodRuntimeError);
}

TEST_F(ZavuvivivuAnyTypeTest, TextNamesTheHeldType) {
  EXPECT_EQ("any()", text(ZavuvivivuValue()));
  EXPECT_EQ("any(integer,5)", text(boxInt(5)));
  EXPECT_EQ("any(float,1.5)", text(boxFloat(1.5)));
  EXPECT_EQ("any(boolean,false)", text(box(ZavuvivivuValue::fromBool(false), ZavuvivivuType::boolType)));
  EXPECT_EQ("any(sequence<integer>,[1,2])", text(ZavuvivivuValue::fromObject(integers({1, 2}))));
}

// Inside a numbered walk an object met a second time is "@n"; the first
// meeting writes it whole.
TEST_F(ZavuvivivuAnyTypeTest, ASharedObjectIsWrittenOnceThenByNumberAndReadBack) {
  ZavuvivivuSequence* outer = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args(), 0, false);
  ZavuvivivuValue inner = ZavuvivivuValue::fromObject(integers({7}));
  outer->append(inner, &instance);
  outer->append(inner, &instance);
  StringBuffer out;
  ZavuvivivuType::seqAnyType->toStringGraph(ZavuvivivuValue::fromObject(outer), out, false);
  out.terminate();
  const std::string written = out.data;
  // The outer sequence is number 0 and the inner one 1, so its second use is @1. The any around an
  // element takes no number of its own.
  EXPECT_EQ("[any(sequence<integer>,[7]),@1]", written);

  // Wrapping the text in an any does not shift the numbers: the outer sequence is again entry 0,
  // so @1 still names the inner one.
  const std::string asAny = "any(sequence<any>," + written + ")";
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuValue back = parse(asAny.c_str(), &aliases);
  ASSERT_NE(nullptr, back.o);
  auto& read = *static_cast<ZavuvivivuSequence*>(back.o);
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(read[0].o, read[1].o);
  EXPECT_TRUE(any()->equalImpl(back, ZavuvivivuValue::fromObject(outer)));
}

TEST_F(ZavuvivivuAnyTypeTest, DataIsEmptyOrTheHeldValue) {
  EXPECT_TRUE(any()->toData(ZavuvivivuValue(), nullptr, {}).empty());
  // A held primitive turns into plain data without its type name or box, so any(integer,5) gives
  // just the integer 5.
  EXPECT_TRUE(ZavuvivivuType::data_t(static_cast<int64_t>(5)) == any()->toData(boxInt(5), nullptr, {}));
}

TEST_F(ZavuvivivuAnyTypeTest, TypeNamesAreLookedUpInTheirCanonicalForm) {
  struct Case {
    const char* written;
    const char* canonical;
  };
  // Blanks are dropped everywhere except between two closing angle brackets, where one is
  // required: sequence<sequence<integer>> becomes "sequence<sequence<integer> >". Full type names
  // are spelt that way, so without this step a nested type written differently would not be found.
  for (const Case& c : {Case{"integer", "integer"}, Case{" sequence < sequence<integer>> ", "sequence<sequence<integer> >"},
                        Case{"dictionary<string, sequence<sequence<float>>>",
                             "dictionary<string,sequence<sequence<float> > >"}}) {
    EXPECT_EQ(c.canonical, ZavuvivivuAnyType::canonicalTypeName(c.written, c.written + std::strlen(c.written)));
  }
}

TEST_F(ZavuvivivuAnyTypeTest, TextIsReadBack) {
  ZavuvivivuType* nested = sequenceOf(ZavuvivivuType::seqIntegerType);
  ZavuvivivuType* dict = dictionaryOf(ZavuvivivuType::stringType, ZavuvivivuType::integerType);
  struct Case {
    const char* text;
    ZavuvivivuType* heldType;  // null: the empty any
    const char* written;
    const char* rest;
  };
  // The rest column shows that reading stops right after the closing bracket, so trailing blanks
  // and text are left to the caller. An any inside an any is not kept as a layer:
  // any(any,any(integer,4)) is read as any(integer,4).
  for (const Case& c : {
           Case{"any()", nullptr, "any()", ""},
           Case{"  any ( )  tail", nullptr, "any()", "  tail"},
           Case{"any(integer,5)", ZavuvivivuType::integerType, "any(integer,5)", ""},
           Case{"any( integer ,5)", ZavuvivivuType::integerType, "any(integer,5)", ""},
           Case{"any(float, 2.5 ) ", ZavuvivivuType::floatType, "any(float,2.5)", " "},
           Case{"any(string,\"hi\")", ZavuvivivuType::stringType, "any(string,\"hi\")", ""},
           Case{"any(sequence<sequence<integer>>,[[1]])", nested, "any(sequence<sequence<integer> >,[[1]])", ""},
           Case{"any(dictionary<string,integer>,{\"a\":1})", dict, "any(dictionary<string,integer>,{\"a\":1})", ""},
           Case{"any(AnyTestEvent,AnyTestEvent(3))", eventType, "any(AnyTestEvent,AnyTestEvent(3))", ""},
           Case{"any(any,any(integer,4))", ZavuvivivuType::integerType, "any(integer,4)", ""},
       }) {
    SCOPED_TRACE(c.text);
    ZavuvivivuValue v = parse(c.text);
    if (c.heldType == nullptr) {
      EXPECT_EQ(nullptr, v.o);
    } else {
      ASSERT_NE(nullptr, v.o);
      EXPECT_EQ(c.heldType, held(v));
    }
    EXPECT_EQ(c.written, text(v));
    EXPECT_EQ(c.rest, rest);
  }
}

TEST_F(ZavuvivivuAnyTypeTest, ALongTypeNameReadsLikeAShortOne) {
  ZavuvivivuType* type = ZavuvivivuType::integerType;
  // The innermost level gives the 17 characters of sequence<integer>, and each of the other 19
  // adds 11, counting the blank between closing brackets. That makes 226, well past the length
  // asserted below.
  for (int i = 0; i < 20; ++i) type = sequenceOf(type);
  ASSERT_GT(type->getFullName().size(), 100u);
  const std::string written = "any(" + type->getFullName() + ",[])";
  ZavuvivivuValue v = parse(written.c_str());
  ASSERT_NE(nullptr, v.o);
  EXPECT_EQ(type, held(v));
  EXPECT_EQ(written, text(v));
}

TEST_F(ZavuvivivuAnyTypeTest, BadTextFailsWithItsMessage) {
  struct Case {
    const char* text;
    const char* message;
    const char* type;
  };
  // In sequence<integer,[1]) the comma lies inside an open angle bracket and so does not end the
  // type name. The scan runs on to the end of the text, which is why the message quotes all of it.
  for (const Case& c : {
           Case{"xny()", "Unable to find 'any' at start of string", "ParseException"},
           Case{"any[]", "Unable to find starting bracket '('", "ParseException"},
           Case{"any(", "Unable to find terminating bracket ')'", "ParseException"},
           Case{"any(integer,5", "Unable to find terminating bracket ')'", "ParseException"},
           Case{"any(integer 5)", "Unable to find ',': Expecting any(<type>, <value>) or any()", "ParseException"},
           Case{"any(sequence<integer,[1])",
                "Unable to match angle brackets while parsing type name sequence<integer,[1])", "ParseException"},
           Case{"any(nosuchtype,1)", "Unable to find type 'nosuchtype'", "IllegalArgumentException"},
           Case{"any(anytestns,1)", "'anytestns' is not a valid type", "IllegalArgumentException"},
           Case{"any(AnyTestDying,AnyTestDying())", "Event type AnyTestDying is in the process of being deleted",
                "IllegalArgumentException"},
           Case{"any(integer,abc)", "Unable to parse an integer from the beginning of this string: \"abc)\"",
                "ParseException"},
       }) {
    SCOPED_TRACE(c.text);
    Thrown thrown = thrownBy([&] { parse(c.text); });
    EXPECT_EQ(c.message, thrown.message);
    EXPECT_EQ(c.type, thrown.type);
  }
  // Type operations fail as ZavuvivivuException, which event-parse callers
  // catch.
  EXPECT_THROW(parse("any(AnyTestDying,AnyTestDying())"), ZavuvivivuException);
}

TEST_F(ZavuvivivuAnyTypeTest, AFieldFailureNamesItsOffsetFromTheAnyAndTheExpectedFormat) {
  // "x" stands 30 bytes after the start of the any's text.
  try {
    // "any(AnyTestEvent," is 17 characters and "AnyTestEvent(" another 13, which makes 30. Counted
    // from the event's own text the offset would be 13, so the any has to add its part.
    parse("any(AnyTestEvent,AnyTestEvent(x))");
    FAIL() << "no exception";
  } catch (const EventParserException& e) {
    EXPECT_STREQ(
        "Unable to parse an integer from the beginning of this string: \"x))\" at offset 30 (member count): "
        "Expecting AnyTestEvent(integer)",
        e.what());
  }
}

TEST_F(ZavuvivivuAnyTypeTest, DeeplyNestedTextFailsCleanly) {
  std::string deep;
  // Runs one step past the limit, so the nesting check has to stop the recursion with a
  // ParseException before the stack runs out.
  for (unsigned i = 0; i <= ZavuvivivuType::StringParseArgs::kMaxNesting; ++i) deep += "any(any,";
  deep += "any()";
  Thrown thrown = thrownBy([&] { parse(deep.c_str()); });
  EXPECT_NE(std::string::npos, thrown.message.find("nested deeper than")) << thrown.message;
  EXPECT_EQ("ParseException", thrown.type);
}

// Heap bytes in use (0 where the allocator does not say, as under the
// sanitizers, whose leak check then stands in).
size_t heapInUse() { return mallinfo2().uordblks; }

// Found by fuzzing: a held value of an object type whose text or data fails
// part way (here a sequence's third element) was dropped by the any, and
// every such failure leaked the partly read object. Read without an owner,
// as event text and connectivity data are, repeated failures leave the heap
// as they found it.
TEST_F(ZavuvivivuAnyTypeTest, AHeldValueThatFailsPartWayIsFreed) {
  conn::map_t special = namedMap(".any");
  special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("type"), conn::data_t("sequence<integer>")));
  conn::list_t elements;
  elements.push_back(conn::data_t(int64_t{1}));
  elements.push_back(conn::data_t(int64_t{2}));
  // An empty list cannot be read as an integer, so the failure comes when the sequence already
  // holds two elements.
  elements.push_back(conn::data_t(conn::list_t()));
  special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("value"), conn::data_t(std::move(elements))));
  const conn::data_t datum(std::move(special));
  auto failBoth = [&] {
    NameStoreReadLock lock(false, false);
    const char* cursor = "any(sequence<integer>,[1,2,x])";
    // No owner is given, so no instance would free the partial sequence later; the failing parse
    // has to do it.
    ZavuvivivuType::StringParseArgs textArgs(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, &lock);
    ZavuvivivuValue out;
    out.u = 0;
    EXPECT_ANY_THROW(any()->parse(out, textArgs));
    EXPECT_EQ(nullptr, out.o) << "freed, not handed up";
    ZavuvivivuType::DataParseArgs dataArgs(datum, ZavuvivivuObjectBase::nullArgs, false);
    // Cleared again, so that the null check after the second failure says something about that
    // parse alone.
    out.u = 0;
    EXPECT_ANY_THROW(any()->parse(out, dataArgs));
    EXPECT_EQ(nullptr, out.o) << "freed, not handed up";
  };
  for (int i = 0; i < 10; ++i) failBoth();  // the pools and caches fill up
  const size_t before = heapInUse();
  for (int i = 0; i < 1000; ++i) failBoth();
  const size_t after = heapInUse();
  // The 1000 rounds contain 2000 failures, so the allowance of 16384 bytes is about 8 bytes for
  // each, too little to hide a leaked sequence. Where both readings are 0 the comparison simply
  // passes.
  EXPECT_LT(after, before + 16 * 1024) << "bytes left behind: " << (after - before);
}

TEST_F(ZavuvivivuAnyTypeTest, DataIsReadByItsKind) {
  EXPECT_EQ(nullptr, parseData(conn::data_t()).o);

  struct Case {
    conn::data_t datum;
    ZavuvivivuType* heldType;
    const char* written;
  };
  std::vector<Case> cases;
  cases.push_back({conn::data_t(true), ZavuvivivuType::boolType, "any(boolean,true)"});
  cases.push_back({conn::data_t(2.5), ZavuvivivuType::floatType, "any(float,2.5)"});
  cases.push_back({conn::data_t(static_cast<int64_t>(7)), ZavuvivivuType::integerType, "any(integer,7)"});
  cases.push_back({conn::data_t("s"), ZavuvivivuType::stringType, "any(string,\"s\")"});
  conn::list_t list;
  list.push_back(conn::data_t(static_cast<int64_t>(1)));
  list.push_back(conn::data_t(static_cast<int64_t>(2)));
  // Plain data does not name an element type, so the list becomes a sequence of anys and each
  // element is typed by its own kind.
  cases.push_back({conn::data_t(std::move(list)), ZavuvivivuType::seqAnyType,
                   "any(sequence<any>,[any(integer,1),any(integer,2)])"});
  conn::map_t map;
  map.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("k"), conn::data_t(static_cast<int64_t>(1))));
  // Keys and values are both anys here, so the string key is printed with its type as well.
  cases.push_back({conn::data_t(std::move(map)), ZavuvivivuType::dictAnyAnyType,
                   "any(dictionary<any,any>,{any(string,\"k\"):any(integer,1)})"});
  conn::map_t special = namedMap(".any");
  special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("type"), conn::data_t("sequence<integer>")));
  conn::list_t values;
  values.push_back(conn::data_t(static_cast<int64_t>(3)));
  special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("value"), conn::data_t(std::move(values))));
  // The same kind of list as above, but the map names its type, so the element is a bare integer
  // and not an any.
  cases.push_back({conn::data_t(std::move(special)), ZavuvivivuType::seqIntegerType, "any(sequence<integer>,[3])"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ZavuvivivuValue v = parseData(c.datum);
    ASSERT_NE(nullptr, v.o);
    EXPECT_EQ(c.heldType, held(v));
    EXPECT_EQ(c.written, text(v));
  }
}

TEST_F(ZavuvivivuAnyTypeTest, DataWithAGivenTypeIsReadAsThatType) {
  conn::list_t list;
  list.push_back(conn::data_t(static_cast<int64_t>(4)));
  // Without the type name this list would become a sequence<any>, as in the test before.
  ZavuvivivuValue v = parseData(conn::data_t(std::move(list)), false, "sequence<integer>");
  ASSERT_NE(nullptr, v.o);
  EXPECT_EQ("any(sequence<integer>,[4])", text(v));
  Thrown thrown = thrownBy([&] { parseData(conn::data_t(true), false, "nosuchtype"); });
  EXPECT_EQ("Unable to find type 'nosuchtype'", thrown.message);
}

TEST_F(ZavuvivivuAnyTypeTest, BadDataFailsWithItsMessage) {
  // Fills in only one of the two required keys, so giving "value" tests the missing type and
  // giving "type" the missing value.
  auto specialWith = [](const char* key) {
    conn::map_t map = namedMap(".any");
    map.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(key), conn::data_t("integer")));
    return conn::data_t(std::move(map));
  };
  conn::map_t wrongTypeKind = namedMap(".any");
  wrongTypeKind.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("type"), conn::data_t(true)));
  wrongTypeKind.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("value"), conn::data_t(true)));

  struct Case {
    conn::data_t datum;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({specialWith("value"), "Unable to find type when parsing special '.any' map_t"});
  cases.push_back({specialWith("type"), "Unable to find value when parsing special '.any' map_t"});
  cases.push_back({conn::data_t(conn::buffer_t(4)), "Unable to parse a buffer_t into an any type"});
  cases.push_back({conn::data_t(namedMap("NoSuchEventType")), "Unable to find type 'NoSuchEventType'"});
  // An empty message means that the exact wording is left open: the loop then only asks for a
  // failure that has some message and a type more specific than std::exception.
  cases.push_back({conn::data_t(std::move(wrongTypeKind)), ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Thrown thrown = thrownBy([&] { parseData(c.datum); });
    EXPECT_FALSE(thrown.message.empty());
    if (*c.message != '\0') {
      EXPECT_EQ(c.message, thrown.message);
    }
    EXPECT_NE("std::exception", thrown.type);
  }
}

// A plug-in's own object means nothing to ROZ: the engine's own conversions
// drop it, a plug-in's conversion is refused.
TEST_F(ZavuvivivuAnyTypeTest, ACustomValueIsEmptyOnlyInsideTheEngine) {
  conn::data_t custom(conn::custom_t<int>(new int(3)));
  EXPECT_EQ(nullptr, parseData(custom, true).o);
  Thrown thrown = thrownBy([&] { parseData(custom, false); });
  EXPECT_EQ("Unable to parse a custom_t into an any type", thrown.message);
  EXPECT_EQ("ParseException", thrown.type);
}

TEST_F(ZavuvivivuAnyTypeTest, DeeplyNestedDataFailsCleanly) {
  conn::data_t datum(static_cast<int64_t>(1));
  // Builds from the inside out: each round moves the value so far into a new ".any" map, ending
  // one level beyond the limit that text parsing uses too.
  for (unsigned i = 0; i <= ZavuvivivuType::StringParseArgs::kMaxNesting; ++i) {
    conn::map_t special = namedMap(".any");
    special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("type"), conn::data_t("any")));
    special.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t("value"), std::move(datum)));
    datum = conn::data_t(std::move(special));
  }
  Thrown thrown = thrownBy([&] { parseData(datum); });
  EXPECT_NE(std::string::npos, thrown.message.find("nested deeper than")) << thrown.message;
  EXPECT_EQ("ParseException", thrown.type);
}

TEST_F(ZavuvivivuAnyTypeTest, TheListingNamesTheAnyType) {
  NameStoreInfo info;
  static_cast<ZavuvivivuAnyType*>(any())->listContents(info);
  ASSERT_EQ(1u, info.eventTypes.count());
  // The any type belongs to no package, and the listing gives an empty string for that, not null.
  EXPECT_STREQ("", info.eventTypes[0].packageName);
  EXPECT_STREQ("any", info.eventTypes[0].name);
  // The names in the listing are allocated separately and left to the receiver, who releases them
  // with free and not delete.
  std::free(info.eventTypes[0].packageName);
  std::free(info.eventTypes[0].name);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
