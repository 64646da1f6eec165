#include "types/ZavuvivivuAnyType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuEventType.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

class ZavuvivivuAnyTypeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ZavuvivivuObjectBase* o : made_) o->del(nullptr);
  }

  ZavuvivivuValue box(ZavuvivivuValue v, ZavuvivivuType* type) {
    ZavuvivivuValue held = ZavuvivivuAnyType::boxIfNeeded(v, type, ZavuvivivuObjectBase::nullArgs);
    if (held.o != nullptr) made_.push_back(held.o);
    return held;
  }
  ZavuvivivuValue boxInt(int64_t v) { return box(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType); }
  ZavuvivivuValue boxFloat(double v) { return box(ZavuvivivuValue::fromFloat(v), ZavuvivivuType::floatType); }

  static std::string text(ZavuvivivuValue v) {
    StringBuffer out;
    any()->toString(v, out, false, nullptr);
    out.terminate();
    return out.data;
  }
  static ZavuvivivuType* any() { return ZavuvivivuType::anyType; }

  std::vector<ZavuvivivuObjectBase*> made_;
};

TEST_F(ZavuvivivuAnyTypeTest, TheAnyTypeIsMadeAtStartUp) {
  ASSERT_NE(nullptr, dynamic_cast<ZavuvivivuAnyType*>(any()));
  EXPECT_EQ("any", any()->getFullName());
  EXPECT_EQ(any(), NameStore::lookup("any", false));
  ZavuvivivuValue v = ZavuvivivuValue::fromInt(9);
  any()->initialise(v, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(nullptr, v.o);
}

TEST_F(ZavuvivivuAnyTypeTest, BoxingWrapsOnlyPrimitives) {
  EXPECT_EQ(nullptr, box(ZavuvivivuValue::fromInt(5), nullptr).o);

  ZavuvivivuObjectBase* event = ZavuvivivuEvent::factory(
      static_cast<ZavuvivivuEventType*>(ZavuvivivuType::boxedIntegerType), ZavuvivivuObjectBase::nullArgs);
  made_.push_back(event);
  EXPECT_EQ(event, ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromObject(event), ZavuvivivuType::stringType,
                                                  ZavuvivivuObjectBase::nullArgs)
                       .o);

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
    ZavuvivivuValue held = box(c.value, c.primitive);
    ASSERT_NE(nullptr, held.o);
    EXPECT_EQ(c.boxType, held.o->getType());
    EXPECT_EQ(c.value.u, static_cast<ZavuvivivuEvent*>(held.o)->slot(0).u);
    EXPECT_EQ(c.primitive, ZavuvivivuAnyType::heldType(held.o));
  }
}

TEST_F(ZavuvivivuAnyTypeTest, EveryBoxIsFreshYetEqualBoxesHashAlike) {
  ZavuvivivuValue a = boxInt(5);
  ZavuvivivuValue b = boxInt(5);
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
  EXPECT_FALSE(any()->equalImpl(one, oneFloat));
  EXPECT_EQ(0u, any()->hashImpl(empty));

  EXPECT_EQ(0, any()->compareImpl(empty, ZavuvivivuValue()));
  EXPECT_LT(any()->compareImpl(empty, one), 0);
  EXPECT_GT(any()->compareImpl(one, empty), 0);
  // Different held types sort by name: "float" before "integer".
  EXPECT_LT(any()->compareImpl(oneFloat, one), 0);
  EXPECT_GT(any()->compareImpl(one, oneFloat), 0);
  EXPECT_LT(any()->compareImpl(two, ten), 0);
}

TEST_F(ZavuvivivuAnyTypeTest, TextNamesTheHeldPrimitive) {
  EXPECT_EQ("any()", text(ZavuvivivuValue()));
  EXPECT_EQ("any(integer,5)", text(boxInt(5)));
  EXPECT_EQ("any(float,1.5)", text(boxFloat(1.5)));
  EXPECT_EQ("any(boolean,false)", text(box(ZavuvivivuValue::fromBool(false), ZavuvivivuType::boolType)));
}

TEST_F(ZavuvivivuAnyTypeTest, DataIsEmptyOrTheHeldValue) {
  EXPECT_TRUE(any()->toData(ZavuvivivuValue(), nullptr, {}).empty());
  EXPECT_TRUE(ZavuvivivuType::data_t(static_cast<int64_t>(5)) == any()->toData(boxInt(5), nullptr, {}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
