/*
 * Checks a built-in type that describes two indexable fields, a type name and a dictionary of
 * values, but has no usable instances. The first test reads its description while the type is not
 * active, and the second calls its conversions and expects each to throw an internal error.
 */
#include "events/ZavuvivivuDummyAnyListenerType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

ZavuvivivuDummyAnyListenerType* dummy() {
  return static_cast<ZavuvivivuDummyAnyListenerType*>(ZavuvivivuType::dummyAnyListenerType);
}

TEST(ZavuvivivuDummyAnyListenerTypeTest, TwoIndexableFieldsWithoutActivation) {
  ZavuvivivuDummyAnyListenerType* type = dummy();
  ASSERT_NE(nullptr, type);
  EXPECT_EQ("::dummyAnyListener::", type->getFullName());
  ASSERT_EQ(2u, type->numMembers());
  // Typed as unsigned because a literal 0 could also be read as a null pointer; 1u below needs no
  // such help.
  const unsigned first = 0;
  EXPECT_STREQ("typeName", type->getMember(first)->name);
  EXPECT_EQ(ZavuvivivuType::stringType, type->getMemberType(first));
  EXPECT_STREQ("values", type->getMember(1u)->name);
  EXPECT_EQ(ZavuvivivuType::dictStringAnyType, type->getMemberType(1));

  // Both fields count as indexable although the type is not active, so this list does not depend
  // on activation.
  ASSERT_EQ(2u, type->getNumberIndexableMembers());
  EXPECT_STREQ("typeName", type->getIndexableMembers()[0]->name);
  EXPECT_STREQ("values", type->getIndexableMembers()[1]->name);
  EXPECT_TRUE(type->isIndexable(type->getMember(first)));
  EXPECT_TRUE(type->isIndexable(type->getMember(1u)));

  EXPECT_FALSE(type->isActive());
  EXPECT_EQ(nullptr, type->getIndexPrototype());
  // There is no constructor to call, yet an event routine such as getFieldNames is still found.
  EXPECT_EQ(nullptr, type->getRoutine("::init::"));
  EXPECT_NE(nullptr, type->getRoutine("getFieldNames"));
  EXPECT_FALSE(type->visible());
  EXPECT_FALSE(type->isSendable);
  EXPECT_EQ(nullptr, NameStore::lookup("::dummyAnyListener::", false));
}

TEST(ZavuvivivuDummyAnyListenerTypeTest, EveryConversionIsAnInternalError) {
  ZavuvivivuDummyAnyListenerType* type = dummy();
  ZavuvivivuValue out = ZavuvivivuValue::fromInt(5);
  const char* cursor = "x";
  ZavuvivivuType::StringParseArgs textArgs(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuType::data_t datum(static_cast<int64_t>(7));
  ZavuvivivuType::DataParseArgs dataArgs(datum, ZavuvivivuObjectBase::nullArgs, false);
  StringBuffer buffer;
  // Both parse overloads carry the same label because the error names the operation and not the
  // kind of input. The label is also pasted into the expected message, so it must match the type's
  // own wording, odd as "data_tarify" is.
  const struct {
    const char* what;
    std::function<void()> convert;
  } cases[] = {
      {"parse", [&] { type->parse(out, textArgs); }},
      {"parse", [&] { type->parse(out, dataArgs); }},
      {"stringify", [&] { type->toString(ZavuvivivuValue(), buffer, false, nullptr); }},
      {"data_tarify", [&] { type->toData(ZavuvivivuValue(), nullptr, {}); }},
  };
  for (const auto& c : cases) {
    // Reset for each row. Otherwise the null left by the first parse would let the second pass
    // without having cleared anything.
    out = ZavuvivivuValue::fromInt(5);
    try {
      c.convert();
      // Reached only if nothing was thrown. It records the failure and lets the remaining rows
      // run.
      ADD_FAILURE() << c.what;
    } catch (const ZavuvivivuException& e) {
      EXPECT_EQ(std::string("Internal error: Dummy any listener type should not be called on to ") + c.what +
                    " instance",
                std::string(e.what()));
      EXPECT_STREQ("OtherInternalException", e.getType());
    }
    // The slot goes in holding 5 and must come out null, so after a failed parse the old contents
    // cannot be mistaken for an object. The other conversions take no slot to fill, so they are
    // left out.
    if (std::string(c.what) == "parse") {
      EXPECT_EQ(nullptr, out.o) << "the slot is cleared first";
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
