/*
 * Exercises the built-in location type through its type object: text and connectivity data in both
 * directions, hashing, equality, ordering and event templates. A location is an event of four
 * floats, and the fixture records the ones it makes or parses in made_ so that they are deleted
 * when the test ends. Zero fills in for absent coordinates where defaults are allowed. NaN is the
 * recurring edge case, since equality simply answers false for it while hashing, ordering and
 * ordinary templates throw.
 */
#include "events/ZavuvivivuLocationType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "testsupport/ValueTextHelpers.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::printValue;
using testsupport::thrownBy;
using testsupport::volumeText;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ZavuvivivuLocationTypeTest : public ::testing::Test {
 protected:
  // Every recorded event is deleted exactly once per entry, so a value may be passed to keep()
  // only once; a second entry would delete it twice.
  ~ZavuvivivuLocationTypeTest() override {
    for (ZavuvivivuEvent* e : made_) e->deepDelete();
  }
  ZavuvivivuType* type() { return ZavuvivivuType::locationType; }
  ZavuvivivuValue make(double x1, double y1, double x2, double y2) {
    // nullArgs names no owning instance, so the fixture takes on the job of freeing the event.
    ZavuvivivuEvent* e = ZavuvivivuLocation::factory(ZavuvivivuObjectBase::nullArgs);
    ZavuvivivuLocation::set(e, {x1, y1, x2, y2});
    return keep(ZavuvivivuValue::fromObject(e));
  }
  ZavuvivivuValue keep(ZavuvivivuValue v) {
    // A parse that stops before making an event leaves a null object, which must not reach
    // deepDelete().
    if (v.o != nullptr) made_.push_back(static_cast<ZavuvivivuEvent*>(v.o));
    return v;
  }
  ZavuvivivuLocation::Corners corners(ZavuvivivuValue v) {
    return ZavuvivivuLocation::get(static_cast<ZavuvivivuEvent*>(v.o));
  }
  // Reads text; the location made is freed with the fixture, also on failure.
  testsupport::TextParse parse(const char* text) {
    // The parser advances this pointer through its address, so on return it marks the first
    // character that was not consumed.
    const char* cursor = text;
    ZavuvivivuValue out;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    try {
      type()->parse(out, args);
    } catch (...) {
      // The event may already be in out when a later coordinate fails. It is recorded first, then
      // the exception goes on so that thrownBy() can inspect it.
      keep(out);
      throw;
    }
    keep(out);
    return {out, cursor};
  }
  // emptyIsDefault decides what happens to absent data: with true it reads as 0, with false a
  // missing entry is an error.
  ZavuvivivuValue parseData(const ZavuvivivuType::data_t& datum, bool emptyIsDefault) {
    ZavuvivivuValue out;
    ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
    type()->parse(out, args);
    return keep(out);
  }

  std::vector<ZavuvivivuEvent*> made_;
};

TEST_F(ZavuvivivuLocationTypeTest, IsAnEventTypeOfFourFloatsInTwoIndexDimensionsThatIsNeverSent) {
  ASSERT_NE(nullptr, type());
  EXPECT_EQ("location", type()->getFullName());
  ASSERT_EQ(4u, type()->numMembers());
  const char* names[] = {"x1", "y1", "x2", "y2"};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_STREQ(names[i], type()->getMember(i)->name);
    EXPECT_EQ(ZavuvivivuType::floatType, type()->getMemberType(i));
  }
  // Four members share two index dimensions: x1 and x2 bound one, y1 and y2 the other.
  EXPECT_EQ(2u, type()->indexDimensions);
  EXPECT_FALSE(type()->isSendable);
  EXPECT_TRUE(type()->allowExactMatch());
  // The type's own default is an ordinary event of the type: (0,0,0,0).
  ZavuvivivuValue d;
  type()->initialise(d, ZavuvivivuObjectBase::nullArgs);
  keep(d);
  EXPECT_EQ("(0,0,0,0)", printValue(type(), d));
}

TEST_F(ZavuvivivuLocationTypeTest, TextFormAndParse) {
  EXPECT_EQ("(1.5,2,3,-4)", printValue(type(), make(1.5, 2, 3, -4)));
  // Spaces before the bracket and around numbers and commas are skipped, but reading stops right
  // after the closing bracket, so the space in front of "rest" is left over.
  auto read = parse(" ( 1 , 2,3 ,4 ) rest");
  EXPECT_EQ("(1,2,3,4)", printValue(type(), read.value));
  EXPECT_EQ(" rest", read.rest);
  // In turn: no commas, no opening bracket, no closing bracket, a bracket where the third comma
  // belongs, and no text at all.
  const char* bad[] = {"(1 2 3 4)", "1,2,3,4)", "(1,2,3,4", "(1,2,3)", ""};
  for (const char* text : bad) {
    auto thrown = thrownBy([&] { parse(text); });
    EXPECT_EQ("Unable to parse location", thrown.message) << text;
    EXPECT_EQ("ParseException", thrown.type) << text;
  }
  // A bad number is the float type's own error.
  auto thrown = thrownBy([&] { parse("(1,x,3,4)"); });
  EXPECT_EQ("ParseException", thrown.type);
  EXPECT_NE("Unable to parse location", thrown.message);
}

TEST_F(ZavuvivivuLocationTypeTest, HashEqualityAndOrderAreFieldWise) {
  EXPECT_EQ(0u, type()->hashImpl(make(0, 0, 0, 0)));
  EXPECT_EQ(type()->hashImpl(make(1, 2, 3, 4)), type()->hashImpl(make(1, 2, 3, 4)));
  // -0.0 equals 0.0 although the bits differ, so hashing the raw bits would give equal locations
  // different hashes.
  EXPECT_EQ(type()->hashImpl(make(0, 0, 0, 0)), type()->hashImpl(make(-0.0, 0, 0, -0.0)));
  // The same four numbers in reverse order hash differently, so position matters and not just the
  // set of values.
  EXPECT_NE(type()->hashImpl(make(1, 2, 3, 4)), type()->hashImpl(make(4, 3, 2, 1)));
  EXPECT_TRUE(type()->equalImpl(make(1, 2, 3, 4), make(1, 2, 3, 4)));
  EXPECT_FALSE(type()->equalImpl(make(kNaN, 2, 3, 4), make(kNaN, 2, 3, 4)));
  // The first three fields tie, so the last one decides: 4 is less than 5 and the result is
  // negative.
  EXPECT_LT(type()->compareImpl(make(1, 2, 3, 4), make(1, 2, 3, 5)), 0);
  // The NaN sits in the third field, which shows that the check is not limited to the first.
  auto hashed = thrownBy([&] { type()->hashImpl(make(0, 0, kNaN, 0)); });
  EXPECT_EQ("Illegal use of NaN as all or part of a dictionary key", hashed.message);
  EXPECT_EQ("ArithmeticException", hashed.type);
  auto ordered = thrownBy([&] { type()->compareImpl(make(kNaN, 0, 0, 0), make(1, 0, 0, 0)); });
  EXPECT_EQ("Illegal use of NaN as all or part of an ordered key", ordered.message);
}

TEST_F(ZavuvivivuLocationTypeTest, ConnectivityDataIsAMapOfTheFourCoordinates) {
  ZavuvivivuType::DataSerialiseArgs plain;
  ZavuvivivuType::data_t datum = type()->toData(make(1, 2, 3, 4), nullptr, plain);
  // The reference points into datum, which therefore has to stay alive while map is used.
  const conn::map_t& map = conn::get<conn::map_t>(datum);
  EXPECT_EQ(4u, map.size());
  EXPECT_EQ(nullptr, map.name());
  EXPECT_EQ(3.0, conn::get<double>(map.find(ZavuvivivuType::data_t("x2"))->second));
  ZavuvivivuType::DataSerialiseArgs tagged;
  // The map carries the type name only when tagging is requested; otherwise its name is null, as
  // checked above.
  tagged.typeTagged = true;
  ZavuvivivuType::data_t named = type()->toData(make(1, 2, 3, 4), nullptr, tagged);
  EXPECT_STREQ("location", conn::get<conn::map_t>(named).name());

  EXPECT_EQ("(1,2,3,4)", printValue(type(), parseData(datum, false)));

  // Only x1 and y1 are present. With defaults allowed this reads as (5,6,0,0); without them the
  // error names x2, the first absent member in declaration order.
  conn::map_t partial;
  partial.maybe_insert(std::pair<ZavuvivivuType::data_t, ZavuvivivuType::data_t>("x1", 5.0));
  partial.maybe_insert(std::pair<ZavuvivivuType::data_t, ZavuvivivuType::data_t>("y1", 6.0));
  ZavuvivivuType::data_t partialDatum(std::move(partial));
  EXPECT_EQ("(5,6,0,0)", printValue(type(), parseData(partialDatum, true)));
  auto missing = thrownBy([&] { parseData(partialDatum, false); });
  EXPECT_EQ("Unable to parse location: Incoming map does not contain a value for x2 and missing entries are not allowed",
            missing.message);
  EXPECT_EQ("ParseException", missing.type);

  auto notAMap = thrownBy([&] { parseData(ZavuvivivuType::data_t(int64_t{5}), false); });
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(0u, notAMap.message.rfind("Unable to parse location: ", 0)) << notAMap.message;
  EXPECT_EQ("ParseException", notAMap.type);

  ZavuvivivuType::data_t empty;
  EXPECT_EQ("(0,0,0,0)", printValue(type(), parseData(empty, true)));
}

TEST_F(ZavuvivivuLocationTypeTest, TemplatesUseTwoDimensionsAndRefuseNaNUnlessInverted) {
  HyperTree tree{2, 0, 0, 0};
  HyperVolume single(&tree, false);
  // Corners may come in any order. Here x runs from 10 to 0 and becomes [0,10], while y from 1 to
  // 5 is already ascending and becomes [1,5].
  EXPECT_FALSE(type()->singleValueEventExpImpl(single, 0, make(10, 1, 0, 5)));
  EXPECT_EQ("[0,10],[1,5]", volumeText(single));
  HyperVolume any(&tree, false);
  type()->wildcardEventExpImpl(any, 0);
  EXPECT_EQ("*,*", volumeText(any));

  HyperVolume refused(&tree, false);
  auto thrown = thrownBy([&] { type()->singleValueEventExpImpl(refused, 0, make(0, kNaN, 1, 1)); });
  EXPECT_EQ("Instantiating event template with a location with a NaN member", thrown.message);
  EXPECT_EQ("ArithmeticException", thrown.type);

  HyperVolume probe(&tree, true);
  // The same call that threw for a NaN above now returns true to report it, because this volume
  // was built with the inverted flag.
  EXPECT_TRUE(type()->singleValueEventExpImpl(probe, 0, make(kNaN, 1, 2, 3)));
  // The NaN is in y2, the last member, so the scan has to cover all four.
  EXPECT_TRUE(type()->hasNaNInIndex(make(1, 1, 1, kNaN)));
  EXPECT_FALSE(type()->hasNaNInIndex(make(1, 1, 1, 1)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
