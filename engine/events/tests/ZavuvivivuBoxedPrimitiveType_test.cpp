/*
 * Checks the event types that wrap a single primitive value. Such a box is an event whose slot 0
 * holds the value; the tests make one with box(), by parsing text or by calling the type's
 * constructor, and then compare the slot and the printed text with the plain primitive. boxCases()
 * supplies the primitive, box type, value and text for the looping tests, while decimal and the
 * failing inputs are checked on their own. The test that makes a box releases it with
 * del(nullptr).
 */
#include "events/ZavuvivivuBoxedPrimitiveType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu {
namespace {

// One primitive type, its box and one value with its text.
struct BoxCase {
  const char* boxName;
  // Both types are held as addresses of the static pointers and are dereferenced only when a test
  // uses the row.
  ZavuvivivuType** primitive;
  ZavuvivivuType** boxType;
  ZavuvivivuValue value;
  // Must be exactly what the primitive writes for the value, because it is used both as expected
  // output and as input to parse.
  const char* text;
};

std::vector<BoxCase> boxCases() {
  return {
      {"..Integer", &ZavuvivivuType::integerType, &ZavuvivivuType::boxedIntegerType, ZavuvivivuValue::fromInt(42),
       "42"},
      {"..Float", &ZavuvivivuType::floatType, &ZavuvivivuType::boxedFloatType, ZavuvivivuValue::fromFloat(1.5), "1.5"},
      {"..Boolean", &ZavuvivivuType::boolType, &ZavuvivivuType::boxedBooleanType, ZavuvivivuValue::fromBool(true),
       "true"},
  };
}

ZavuvivivuBoxedPrimitiveType* boxTypeOf(const BoxCase& c) {
  return static_cast<ZavuvivivuBoxedPrimitiveType*>(*c.boxType);
}

// Writes the value through the given type. The buffer needs its terminator before data can be read
// as a C string.
std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer out;
  type->toString(v, out, false, nullptr);
  out.terminate();
  return out.data;
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, EachPrimitiveHasItsInvisibleBoxWithOneValueField) {
  for (const BoxCase& c : boxCases()) {
    SCOPED_TRACE(c.boxName);
    ZavuvivivuBoxedPrimitiveType* type = boxTypeOf(c);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(c.boxName, type->getFullName());
    // The link runs both ways: the primitive names its box here, and the box names its primitive
    // below.
    EXPECT_EQ(type, static_cast<ZavuvivivuPrimitiveType*>(*c.primitive)->getBoxedType());
    ASSERT_EQ(1u, type->numMembers());
    // A plain literal 0 is also a null pointer constant in C++, while a typed variable can only be
    // taken as an index.
    const unsigned field = 0;
    EXPECT_STREQ("value", type->getMember(field)->name);
    EXPECT_EQ(*c.primitive, type->getMemberType(field));
    EXPECT_EQ(*c.primitive, type->getPrimitive());
    EXPECT_FALSE(type->visible());
    EXPECT_FALSE(type->isSendable);
    EXPECT_TRUE(type->isRoutable);
    // The same name is looked up twice. With false the box is not found, with true it is, so the
    // name is registered but hidden unless asked for.
    EXPECT_EQ(nullptr, NameStore::lookup(c.boxName, false));
    EXPECT_EQ(type, NameStore::lookup(c.boxName, true));
  }
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, BoxHoldsTheValueAndWritesOnlyThePrimitiveForms) {
  for (const BoxCase& c : boxCases()) {
    SCOPED_TRACE(c.boxName);
    ZavuvivivuBoxedPrimitiveType* type = boxTypeOf(c);
    ZavuvivivuEvent* box = type->box(c.value, ZavuvivivuObjectBase::nullArgs);
    EXPECT_EQ(type, box->getType());
    // Comparing through u lets one check serve the integer, float and boolean rows, and it is
    // exact, with no rounding allowed for the float.
    EXPECT_EQ(c.value.u, box->slot(0).u);
    EXPECT_EQ(c.text, text(type, ZavuvivivuValue::fromObject(box)));
    // Converted to connectivity data, a box gives the same as the bare primitive: the value alone,
    // with no trace of the event around it.
    EXPECT_TRUE((*c.primitive)->toData(c.value, nullptr, {}) ==
                type->toData(ZavuvivivuValue::fromObject(box), nullptr, {}));
    box->del(nullptr);
  }
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, ParsingTextMakesABoxThatPrintsTheSameText) {
  for (const BoxCase& c : boxCases()) {
    SCOPED_TRACE(c.boxName);
    ZavuvivivuBoxedPrimitiveType* type = boxTypeOf(c);
    // The parser gets the address of this pointer and moves it along as it reads. For "1.5" it
    // must end three characters on, at the terminator, which the last check of the loop tests.
    const char* cursor = c.text;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    // Starts out empty, so a non-null object afterwards can only have come from parse.
    ZavuvivivuValue out{};
    type->parse(out, args);
    ASSERT_NE(nullptr, out.o);
    EXPECT_EQ(type, out.o->getType());
    EXPECT_EQ(c.value.u, static_cast<ZavuvivivuEvent*>(out.o)->slot(0).u);
    EXPECT_EQ(c.text + std::string(), text(type, out));
    EXPECT_EQ(c.text + std::string(c.text).size(), cursor);
    out.o->del(nullptr);
  }
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, DecimalHasItsBoxToo) {
  // Decimal is not in boxCases(), so only the links between the type and its box are checked here
  // and no value is boxed.
  auto* type = static_cast<ZavuvivivuBoxedPrimitiveType*>(ZavuvivivuType::boxedDecimalType);
  ASSERT_NE(nullptr, type);
  EXPECT_EQ("..Decimal", type->getFullName());
  EXPECT_EQ(ZavuvivivuType::decimalType, type->getPrimitive());
  EXPECT_EQ(type, static_cast<ZavuvivivuPrimitiveType*>(ZavuvivivuType::decimalType)->getBoxedType());
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, BoxesCarryTheEventMethodsAndAConstructor) {
  for (const BoxCase& c : boxCases()) {
    SCOPED_TRACE(c.boxName);
    ZavuvivivuBoxedPrimitiveType* type = boxTypeOf(c);
    // A box type is an event type, so the routines events offer must be found on it by name too.
    for (const char* name : {"clone", "toString", "getFieldNames", "setTimeDeep", "parse", "canParse"}) {
      EXPECT_NE(nullptr, type->getRoutine(name)) << name;
    }
    auto* init = static_cast<ZavuvivivuMethod*>(type->getRoutine("::init::"));
    ASSERT_NE(nullptr, init);
    // The call takes an array of arguments; the address of this one local value serves as an array
    // of length one.
    ZavuvivivuValue arg = c.value;
    // No object is passed, since the constructor makes a new one. It comes back as the second part
    // of the result and is the test's to release.
    ZavuvivivuValue box = init->methodImplementation(nullptr, &arg).second;
    EXPECT_EQ(c.text, text(type, box));
    box.o->del(nullptr);
  }
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, ParsingBadTextFailsWithoutMakingABox) {
  const char* cursor = "x";
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue out{};
  EXPECT_ANY_THROW(ZavuvivivuType::boxedIntegerType->parse(out, args));
  // The slot is still null after the throw, so there is no half-made box to release.
  EXPECT_EQ(nullptr, out.o);
}

TEST(ZavuvivivuBoxedPrimitiveTypeTest, ConnectivityDataLeavesTheTargetUnchanged) {
  ZavuvivivuType::data_t datum(static_cast<int64_t>(7));
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, false);
  // Starts at 3 and not at zero, so that storing the 7 and clearing the slot would both be
  // noticed.
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(3);
  ZavuvivivuType::boxedIntegerType->parse(out, args);
  EXPECT_EQ(3, out.i);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
