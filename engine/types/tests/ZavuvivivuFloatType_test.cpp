#include "types/ZavuvivivuFloatType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using testsupport::parseText;
using testsupport::printValue;
using testsupport::thrownBy;
using testsupport::volumeText;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

ZavuvivivuType* floatT() { return ZavuvivivuType::floatType; }
ZavuvivivuValue F(double v) { return ZavuvivivuValue::fromFloat(v); }
uint64_t bitsOf(double v) { return F(v).u; }

TEST(ZavuvivivuFloatType, IsTheBuiltInPrimitiveTypeObject) {
  ASSERT_NE(nullptr, floatT());
  EXPECT_EQ("float", std::string(floatT()->getLocalName()));
  EXPECT_TRUE(floatT()->isPrimitive);
  EXPECT_FALSE(floatT()->isMutable);
  EXPECT_TRUE(floatT()->isComparable);
  EXPECT_TRUE(floatT()->isParsable);
  EXPECT_TRUE(floatT()->isRoutable);
  EXPECT_EQ(1u, floatT()->indexDimensions);
  EXPECT_EQ(0u, floatT()->indexKind);
  ZavuvivivuValue v = F(-0.0);
  floatT()->initialise(v, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(0u, v.u);
}

struct TextCase {
  double value;
  const char* text;
};

// The text form's layout table, checked both ways: each value prints as its
// text and each text reads back as the same bits.
TEST(ZavuvivivuFloatType, TextFormTableBothWays) {
  const TextCase cases[] = {
      {0.5, ".5"},
      {0.001, ".001"},
      {0.000123, ".000123"},
      {0.1 + 0.2, ".30000000000000004"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1, "1"},
      {3.0, "3"},
      {100000, "100000"},
      {1000000, "1e+06"},
      {1500000, "1500000"},
      {12000000, "1.2e+07"},
      {1.2345e10, "1.2345e+10"},
      {9007199254740992.0, "9007199254740992"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {123.456, "123.456"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.text, printValue(floatT(), F(c.value)));
    auto parsed = parseText(floatT(), c.text);
    EXPECT_EQ(bitsOf(c.value), parsed.value.u) << c.text;
    EXPECT_EQ("", parsed.rest) << c.text;
  }
}

TEST(ZavuvivivuFloatType, EveryNaNPrintsAsNaN) {
  EXPECT_EQ("NaN", printValue(floatT(), F(kNaN)));
  EXPECT_EQ("NaN", printValue(floatT(), F(-kNaN)));
  ZavuvivivuValue payload;
  payload.u = 0x7FF0000000000123ULL;
  EXPECT_EQ("NaN", printValue(floatT(), payload));
}

struct ParseCase {
  const char* text;
  double value;
  const char* rest;
};

TEST(ZavuvivivuFloatType, GrammarTakesSpecialsAndAFloatLiteralSuffix) {
  const ParseCase cases[] = {
      {"inf", kInf, ""},         {"INF", kInf, ""},          {"Infinity", kInf, ""},
      {"-infinity", -kInf, ""},  {"infin", kInf, "in"},      {"1.5d", 1.5, ""},
      {"1.5d,", 1.5, ","},       {"  7", 7, ""},             {"1e", 1, "e"},
      {"0x10", 0, "x10"},        {"-2.5e3)", -2500, ")"},    {"\n3", 3, ""},
  };
  for (const ParseCase& c : cases) {
    auto parsed = parseText(floatT(), c.text);
    EXPECT_EQ(bitsOf(c.value), parsed.value.u) << c.text;
    EXPECT_EQ(c.rest, parsed.rest) << c.text;
  }
  for (const char* text : {"nan", "NaN", "-nan"}) EXPECT_TRUE(std::isnan(parseText(floatT(), text).value.f)) << text;
}

TEST(ZavuvivivuFloatType, TextWithoutANumberFails) {
  for (const char* text : {"", "d", "abc", "x1", "."}) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    ZavuvivivuValue v = F(9.0);
    auto thrown = thrownBy([&] { floatT()->parse(v, args); });
    EXPECT_EQ(std::string("Unable to parse float: \"") + text + "\"", thrown.message);
    EXPECT_EQ("ParseException", thrown.type);
    EXPECT_EQ(text, cursor);
    EXPECT_EQ(0u, v.u);
  }
}

double fromData(const data_t& datum, bool emptyIsDefault = true) {
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
  ZavuvivivuValue v = F(55);
  floatT()->parse(v, args);
  return v.f;
}

TEST(ZavuvivivuFloatType, ConnectivityDataConverts) {
  EXPECT_EQ(0u, bitsOf(fromData(data_t())));
  EXPECT_EQ(2.5, fromData(data_t("2.5")));
  EXPECT_EQ(bitsOf(-0.0), bitsOf(fromData(data_t(-0.0))));
  EXPECT_EQ(9007199254740992.0, fromData(data_t(int64_t{9007199254740993})));

  auto empty = thrownBy([] { fromData(data_t(), false); });
  EXPECT_EQ("Unable to parse float from the empty '(null)': Could not cast empty to float", empty.message);
  auto abc = thrownBy([] { fromData(data_t("abc")); });
  EXPECT_EQ("Unable to parse float from the string 'abc': Invalid string: abc , could not cast to double value ",
            abc.message);
  EXPECT_EQ("ParseException", abc.type);
  list_t items;
  items.push_back(data_t(1.0));
  auto list = thrownBy([&] { fromData(data_t(std::move(items))); });
  EXPECT_EQ(0u, list.message.rfind("Unable to parse float from the list '", 0)) << list.message;
}

TEST(ZavuvivivuFloatType, ToDataKeepsTheBits) {
  for (double v : {-0.0, kInf, 1.25}) {
    data_t d = floatT()->toData(F(v), nullptr, ZavuvivivuType::DataSerialiseArgs());
    EXPECT_EQ(2, static_cast<int>(d.type()));
    EXPECT_EQ(bitsOf(v), bitsOf(d.raw().payload.fp));
  }
  ZavuvivivuValue payload;
  payload.u = 0xFFF8000000000042ULL;
  EXPECT_EQ(payload.u, floatT()->toData(payload, nullptr, ZavuvivivuType::DataSerialiseArgs()).raw().payload.raw);
}

TEST(ZavuvivivuFloatType, ZerosAreEqualAndHashToZero) {
  EXPECT_TRUE(floatT()->equalImpl(F(0.0), F(-0.0)));
  EXPECT_EQ(0u, floatT()->hashImpl(F(0.0)));
  EXPECT_EQ(0u, floatT()->hashImpl(F(-0.0)));
  EXPECT_EQ(0, floatT()->compareImpl(F(0.0), F(-0.0)));
  EXPECT_EQ(ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(static_cast<int64_t>(bitsOf(1.5)))),
            floatT()->hashImpl(F(1.5)));
  EXPECT_FALSE(floatT()->equalImpl(F(kNaN), F(kNaN)));
  EXPECT_EQ(-1, floatT()->compareImpl(F(-kInf), F(-1e308)));
  EXPECT_EQ(1, floatT()->compareImpl(F(kInf), F(1e308)));
}

TEST(ZavuvivivuFloatType, NaNIsNeitherAKeyNorOrdered) {
  auto hash = thrownBy([] { floatT()->hashImpl(F(kNaN)); });
  EXPECT_EQ("Illegal use of NaN as all or part of a dictionary key", hash.message);
  EXPECT_EQ("ArithmeticException", hash.type);
  for (auto pair : {std::pair{kNaN, 1.0}, std::pair{1.0, kNaN}}) {
    auto order = thrownBy([&] { floatT()->compareImpl(F(pair.first), F(pair.second)); });
    EXPECT_EQ("Illegal use of NaN as all or part of an ordered key", order.message);
    EXPECT_EQ("ArithmeticException", order.type);
  }
  auto getter = thrownBy([] { ZavuvivivuFloatType::Getter()(F(kNaN)); });
  EXPECT_EQ("Illegal use of NaN as all or part of an ordered key", getter.message);
}

class FloatIndexTest : public ::testing::Test {
 protected:
  HyperTree tree{1, 0, 0, 0};
};

TEST_F(FloatIndexTest, TemplateConstraintsGiveTheirBounds) {
  ZavuvivivuType* t = floatT();
  HyperVolume above(&tree, false);
  t->greaterThanEventExpImpl(above, 0, F(1.5));
  EXPECT_EQ("(1.5,]", volumeText(above));
  HyperVolume range(&tree, false);
  t->rangedValueEventExpImpl(range, 0, F(5.0), F(2.0), false, true);
  EXPECT_EQ("[2,5)", volumeText(range));
  HyperVolume below(&tree, false);
  t->lessThanEqualEventExpImpl(below, 0, F(-0.25));
  EXPECT_EQ("[,-.25]", volumeText(below));
  HyperVolume any(&tree, false);
  t->wildcardEventExpImpl(any, 0);
  EXPECT_EQ("*", volumeText(any));
}

TEST_F(FloatIndexTest, NaNTemplateParametersAreRefusedBeforeTheVolumeChanges) {
  ZavuvivivuType* t = floatT();
  const std::function<void(HyperVolume&)> operations[] = {
      [t](HyperVolume& hv) { t->singleValueEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->lessThanEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->lessThanEqualEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->greaterThanEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->greaterThanEqualEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, F(1.0), F(kNaN), true, true); },
      [t](HyperVolume& hv) { t->lhsRangedValueEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->rhsRangedValueEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->lhsExclusiveRangedValueEventExpImpl(hv, 0, F(kNaN)); },
      [t](HyperVolume& hv) { t->rhsExclusiveRangedValueEventExpImpl(hv, 0, F(kNaN)); },
  };
  for (const auto& operation : operations) {
    HyperVolume hv(&tree, false);
    auto thrown = thrownBy([&] { operation(hv); });
    EXPECT_EQ("Instantiating event template with a NaN parameter", thrown.message);
    EXPECT_EQ("ArithmeticException", thrown.type);
    EXPECT_EQ("*", volumeText(hv));
  }
}

TEST_F(FloatIndexTest, AnEventWithANaNFieldReachesOnlyWildcards) {
  ZavuvivivuType* t = floatT();
  HyperVolume atZero(&tree, false);
  t->singleValueEventExpImpl(atZero, 0, F(0.0));
  HyperVolume any(&tree, false);
  t->wildcardEventExpImpl(any, 0);
  int zero = 0;
  int wildcard = 1;
  tree.add(&zero, atZero);
  tree.add(&wildcard, any);

  HyperVolume probe(&tree, true);
  ASSERT_TRUE(t->singleValueEventExpImpl(probe, 0, F(kNaN)));
  ASSERT_TRUE(t->hasNaNInIndex(F(kNaN)));
  EXPECT_FALSE(t->hasNaNInIndex(F(0.0)));
  vqtl::Vector<void*> found;
  tree.find(probe, found);
  // The placeholder 0.0 reaches both; the caller keeps only the templates
  // that leave the NaN field open.
  unsigned kept = 0;
  for (unsigned long i = 0; i < found.count(); ++i) {
    if (found[i] == &wildcard) ++kept;
  }
  EXPECT_EQ(2u, found.count());
  EXPECT_EQ(1u, kept);

  HyperVolume plain(&tree, true);
  EXPECT_FALSE(t->singleValueEventExpImpl(plain, 0, F(3.0)));
  tree.find(plain, found);
  ASSERT_EQ(1u, found.count());
  EXPECT_EQ(&wildcard, found[0]);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
