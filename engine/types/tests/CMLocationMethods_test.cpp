#include "events/CMLocationMethods.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "testsupport/ValueTextHelpers.h"
#include "events/ZavuvivivuLocation.h"
#include "events/ZavuvivivuLocationType.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::printValue;
using testsupport::thrownBy;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class CMLocationMethodsTest : public ::testing::Test {
 protected:
  ~CMLocationMethodsTest() override {
    for (ZavuvivivuEvent* e : made_) e->deepDelete();
  }
  ZavuvivivuValue L(double x1, double y1, double x2, double y2) {
    ZavuvivivuEvent* e = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuLocation::set(e, {x1, y1, x2, y2});
    made_.push_back(e);
    return ZavuvivivuValue::fromObject(e);
  }
  ZavuvivivuValue call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args) {
    auto result = method.methodImplementation(nullptr, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second;
  }
  std::string expand(ZavuvivivuValue l, double w) {
    ZavuvivivuValue r = call(expand_, {l, ZavuvivivuValue::fromFloat(w)});
    made_.push_back(static_cast<ZavuvivivuEvent*>(r.o));
    return printValue(ZavuvivivuType::locationType, r);
  }
  bool inside(ZavuvivivuValue a, ZavuvivivuValue b) { return call(inside_, {a, b}).asBool(); }

  CMLocationExpand expand_;
  CMLocationInside inside_;
  CMLocationHash hash_;
  std::vector<ZavuvivivuEvent*> made_;
};

TEST_F(CMLocationMethodsTest, RegisteredInOrderWithSideEffects) {
  auto* type = static_cast<ZavuvivivuLocationType*>(ZavuvivivuType::locationType);
  // The event type's own methods (parse, canParse) come first.
  const unsigned before = type->numMethods();
  type->initialiseMethods();
  const char* names[] = {"expand", "inside", "hash"};
  ASSERT_EQ(before + 3, type->numMethods());
  for (unsigned i = 0; i < 3; ++i) {
    ZavuvivivuMethod* m = type->getMethod(before + i);
    EXPECT_EQ(names[i], m->getName());
    EXPECT_FALSE(m->isStatic);
    EXPECT_TRUE(m->hasSideEffects);
  }
}

TEST_F(CMLocationMethodsTest, ExpandGrowsEveryCornerAwayFromTheOther) {
  ZavuvivivuValue square = L(0, 0, 10, 10);
  EXPECT_EQ("(-1,-1,11,11)", expand(square, 1));
  EXPECT_EQ("(0,0,10,10)", printValue(ZavuvivivuType::locationType, square));
  EXPECT_EQ("(11,11,-1,-1)", expand(L(10, 10, 0, 0), 1));
  EXPECT_EQ("(7,7,3,3)", expand(L(5, 5, 5, 5), 2));
  EXPECT_EQ("(1,1,9,9)", expand(square, -1));
}

TEST_F(CMLocationMethodsTest, InsideIsStrictOnBothAxesAndFalseOnNaN) {
  ZavuvivivuValue box = L(0, 0, 3, 3);
  struct Case {
    ZavuvivivuValue a, b;
    bool inside;
  };
  const Case cases[] = {{L(1, 1, 2, 2), box, true},          {L(0, 1, 2, 2), box, false},
                        {box, box, false},                  {L(2, 2, 1, 1), L(3, 3, 0, 0), true},
                        {L(1, 1, 2, 4), box, false},        {L(kNaN, 1, 2, 2), box, false},
                        {L(1, 1, 2, 2), L(0, 0, kNaN, 3), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.inside, inside(c.a, c.b)) << printValue(ZavuvivivuType::locationType, c.a) << " in "
                                          << printValue(ZavuvivivuType::locationType, c.b);
  }
}

TEST_F(CMLocationMethodsTest, HashGivesMinusOneForZeroAndRefusesNaN) {
  EXPECT_EQ(-1, call(hash_, {L(0, 0, 0, 0)}).i);
  EXPECT_EQ(static_cast<int64_t>(ZavuvivivuType::locationType->hashImpl(L(1, 2, 3, 4))), call(hash_, {L(1, 2, 3, 4)}).i);
  auto thrown = thrownBy([&] { call(hash_, {L(1, kNaN, 3, 4)}); });
  EXPECT_EQ("Illegal use of NaN as all or part of a dictionary key", thrown.message);
  EXPECT_EQ("ArithmeticException", thrown.type);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
