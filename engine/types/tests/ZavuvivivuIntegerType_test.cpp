/*
 * Pins down how the built-in integer type prints, parses, converts to and from data_t, hashes,
 * compares and fills index constraints. The tests call the shared type object and wrap numbers
 * with the short helper I. Parsing is checked for its value, for the text left unread and for the
 * state left behind by a failure. The index tests turn constraints into HyperVolume objects over a
 * HyperTree, first reading the intervals as text and then matching events against stored
 * templates.
 */
#include "types/ZavuvivivuIntegerType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "engineclient/StringBuffer.h"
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

ZavuvivivuType* integer() { return ZavuvivivuType::integerType; }
ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }

TEST(ZavuvivivuIntegerType, IsTheBuiltInPrimitiveTypeObject) {
  ASSERT_NE(nullptr, integer());
  EXPECT_EQ("integer", std::string(integer()->getLocalName()));
  EXPECT_TRUE(integer()->isPrimitive);
  EXPECT_FALSE(integer()->isMutable);
  EXPECT_TRUE(integer()->isComparable);
  EXPECT_TRUE(integer()->isParsable);
  EXPECT_TRUE(integer()->isRoutable);
  EXPECT_FALSE(integer()->hasReferences);
  EXPECT_EQ(1u, integer()->indexDimensions);
  EXPECT_EQ(2u, integer()->indexKind);
  // Starts at 99 so that the 0 below proves that initialise wrote the value.
  ZavuvivivuValue v = I(99);
  integer()->initialise(v, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(0, v.i);
}

struct TextCase {
  int64_t value;
  const char* text;
};

TEST(ZavuvivivuIntegerType, PrintsAndReadsBackTheExtremes) {
  // INT64_MIN is the delicate case: its magnitude is one more than INT64_MAX, so negating it, or
  // reading its digits as a positive signed number first, would overflow.
  const TextCase cases[] = {{0, "0"},
                            {-1, "-1"},
                            {INT64_MAX, "9223372036854775807"},
                            {INT64_MIN, "-9223372036854775808"},
                            {1234567890, "1234567890"}};
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.text, printValue(integer(), I(c.value)));
    EXPECT_EQ(c.value, parseText(integer(), c.text).value.i) << c.text;
  }
}

TEST(ZavuvivivuIntegerType, AppendsToWhatTheBufferHolds) {
  StringBuffer out;
  out << "x=";
  integer()->toString(I(-42), out, false, nullptr);
  EXPECT_EQ("x=-42", std::string(out.data, out.size));
}

// One input with the value expected and the text that must remain after the cursor.
struct ParseCase {
  const char* text;
  int64_t value;
  const char* rest;
};

TEST(ZavuvivivuIntegerType, GrammarSkipsBlanksTakesBasesAndWraps) {
  // Reading stops at the first character that cannot continue the number, so "1.5" gives 1 and
  // leaves ".5". Values too large wrap modulo 2^64 instead of failing: 9223372036854775808 is 2^63
  // and becomes INT64_MIN, 18446744073709551615 becomes -1, and 18446744073709551616 becomes 0.
  const ParseCase cases[] = {
      {"  42", 42, ""},
      {"\t7,", 7, ","},
      {"+42", 42, ""},
      {"-0x1F", -31, ""},
      {"0b101", 5, ""},
      {"007", 7, ""},
      {"12abc", 12, "abc"},
      {"1.5", 1, ".5"},
      {"0)", 0, ")"},
      {"9223372036854775808", INT64_MIN, ""},
      {"18446744073709551615", -1, ""},
      {"0xFFFFFFFFFFFFFFFF", -1, ""},
      {"18446744073709551616", 0, ""},
  };
  for (const ParseCase& c : cases) {
    auto parsed = parseText(integer(), c.text);
    EXPECT_EQ(c.value, parsed.value.i) << c.text;
    EXPECT_EQ(c.rest, parsed.rest) << c.text;
  }
}

TEST(ZavuvivivuIntegerType, TextWithoutDigitsFailsAndLeavesTheCursor) {
  // A base prefix commits the parser: "0x", "0xg" and "0b2" fail rather than yield their leading
  // 0. A newline is not skipped as a space or tab is, and no blank may follow the sign.
  const char* texts[] = {"", "abc", "-", "0x", "0xg", "0b2", "\n5", "- 5"};
  for (const char* text : texts) {
    const char* cursor = text;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    // The 77 must turn into 0: a failed parse still overwrites the value.
    ZavuvivivuValue v = I(77);
    auto thrown = thrownBy([&] { integer()->parse(v, args); });
    EXPECT_EQ(std::string("Unable to parse an integer from the beginning of this string: \"") + text + "\"",
              thrown.message);
    EXPECT_EQ("ParseException", thrown.type);
    // Both sides are char pointers, so this compares addresses: the cursor must not have moved,
    // not even past a sign or prefix.
    EXPECT_EQ(text, cursor);
    EXPECT_EQ(0, v.i);
  }
}

// With emptyIsDefault an empty datum becomes 0; without it the parse throws. Starting at 55 shows
// that the 0 comes from the parse.
int64_t fromData(const data_t& datum, bool emptyIsDefault = true) {
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
  ZavuvivivuValue v = I(55);
  integer()->parse(v, args);
  return v.i;
}

TEST(ZavuvivivuIntegerType, ConnectivityDataConverts) {
  EXPECT_EQ(0, fromData(data_t()));
  EXPECT_EQ(-9, fromData(data_t(int64_t{-9})));
  // Data conversion is lenient: text after the digits is dropped, and 3.9 is cut to 3, not rounded
  // to 4.
  EXPECT_EQ(12, fromData(data_t("12abc")));
  EXPECT_EQ(3, fromData(data_t(3.9)));
}

TEST(ZavuvivivuIntegerType, UnconvertibleDataNamesTheDatum) {
  auto abc = thrownBy([] { fromData(data_t("abc")); });
  EXPECT_EQ("Unable to parse integer from the string 'abc': String : abc, could not be cast to an integer ",
            abc.message);
  EXPECT_EQ("ParseException", abc.type);

  auto empty = thrownBy([] { fromData(data_t(), false); });
  EXPECT_EQ("Unable to parse integer from the empty '(null)': Could not cast empty to integer", empty.message);

  list_t items;
  items.push_back(data_t(int64_t{1}));
  auto list = thrownBy([&] { fromData(data_t(std::move(items))); });
  // Searching backwards from position 0 succeeds only if the message starts with this prefix; the
  // rest of the text is left unchecked.
  EXPECT_EQ(0u, list.message.rfind("Unable to parse integer from the list '", 0)) << list.message;
  EXPECT_EQ("ParseException", list.type);
}

TEST(ZavuvivivuIntegerType, ToDataIsTheIntegerKind) {
  data_t d = integer()->toData(I(-5), nullptr, ZavuvivivuType::DataSerialiseArgs());
  EXPECT_EQ(3, static_cast<int>(d.type()));
  EXPECT_TRUE(d == data_t(int64_t{-5}));
}

TEST(ZavuvivivuIntegerType, HashEqualityAndSignedOrder) {
  // Exact hashes are pinned, so a changed hash function fails here even if equal values still hash
  // alike.
  EXPECT_EQ(0x47f9af630b2e90d9ULL, integer()->hashImpl(I(1)));
  EXPECT_EQ(0xd3a7101d1b4ebc20ULL, integer()->hashImpl(I(0)));
  EXPECT_EQ(integer()->hashImpl(I(12345)), integer()->hashImpl(I(12345)));
  EXPECT_NE(integer()->hashImpl(I(12345)), integer()->hashImpl(I(12346)));
  EXPECT_TRUE(integer()->equalImpl(I(7), I(7)));
  EXPECT_FALSE(integer()->equalImpl(I(7), I(-7)));
  // Comparing by subtraction would fail here, since INT64_MIN - INT64_MAX wraps to 1. The next
  // line rules out an unsigned comparison, in which -1 would be the largest value.
  EXPECT_EQ(-1, integer()->compareImpl(I(INT64_MIN), I(INT64_MAX)));
  EXPECT_EQ(1, integer()->compareImpl(I(0), I(-1)));
  EXPECT_EQ(0, integer()->compareImpl(I(4), I(4)));
}

class IntegerIndexTest : public ::testing::Test {
 protected:
  // The volumes are built with this tree's address, so it must outlive them.
  HyperTree tree{0, 0, 1, 0};
};

TEST_F(IntegerIndexTest, TemplateConstraintsGiveTheirBounds) {
  // In the expected text a square bracket includes the bound and a round one excludes it. A
  // missing number leaves that side open, and "*" stands for no constraint.
  struct Case {
    std::function<void(HyperVolume&)> apply;
    const char* text;
  };
  ZavuvivivuType* t = integer();
  // Ranges may be given in either order, and each flag stays with its own bound: 10 excluded and 2
  // included gives "[2,10)". Equal bounds take the swapped path, so 5 included and 5 excluded
  // gives "(5,5]" and not "[5,5)". The one-sided calls each set a single bound, so a wildcard
  // comes first to open both.
  const Case cases[] = {
      {[t](HyperVolume& hv) { t->singleValueEventExpImpl(hv, 0, I(4)); }, "[4,4]"},
      {[t](HyperVolume& hv) { t->greaterThanEventExpImpl(hv, 0, I(5)); }, "(5,]"},
      {[t](HyperVolume& hv) { t->greaterThanEqualEventExpImpl(hv, 0, I(5)); }, "[5,]"},
      {[t](HyperVolume& hv) { t->lessThanEventExpImpl(hv, 0, I(-3)); }, "[,-3)"},
      {[t](HyperVolume& hv) { t->lessThanEqualEventExpImpl(hv, 0, I(-3)); }, "[,-3]"},
      {[t](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, I(10), I(2), false, true); }, "[2,10)"},
      {[t](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, I(2), I(10), false, true); }, "(2,10]"},
      {[t](HyperVolume& hv) { t->rangedValueEventExpImpl(hv, 0, I(5), I(5), true, false); }, "(5,5]"},
      {[t](HyperVolume& hv) {
         t->wildcardEventExpImpl(hv, 0);
         t->lhsExclusiveRangedValueEventExpImpl(hv, 0, I(1));
         t->rhsRangedValueEventExpImpl(hv, 0, I(9));
       },
       "(1,9]"},
      {[t](HyperVolume& hv) {
         t->wildcardEventExpImpl(hv, 0);
         t->lhsRangedValueEventExpImpl(hv, 0, I(1));
         t->rhsExclusiveRangedValueEventExpImpl(hv, 0, I(9));
       },
       "[1,9)"},
      {[t](HyperVolume& hv) { t->wildcardEventExpImpl(hv, 0); }, "*"},
  };
  for (const Case& c : cases) {
    HyperVolume hv(&tree, false);
    c.apply(hv);
    EXPECT_EQ(c.text, volumeText(hv));
  }
}

TEST_F(IntegerIndexTest, EventsMatchTheTemplatesThatContainThem) {
  HyperVolume above5(&tree, false);
  integer()->greaterThanEventExpImpl(above5, 0, I(5));
  HyperVolume any(&tree, false);
  integer()->wildcardEventExpImpl(any, 0);
  // Only the addresses of a and b matter, as distinct keys for the two templates.
  int a = 1;
  int b = 2;
  tree.add(&a, above5);
  tree.add(&b, any);
  // Builds a fresh probe for each value; the true flag marks an event's volume, where templates
  // pass false.
  auto matches = [&](int64_t value) {
    HyperVolume probe(&tree, true);
    EXPECT_FALSE(integer()->singleValueEventExpImpl(probe, 0, I(value)));
    vqtl::Vector<void*> found;
    tree.find(probe, found);
    return found.count();
  };
  // The bound 5 is excluded, so only the wildcard matches it, while 6 matches both. INT64_MAX lies
  // within the open upper side, and INT64_MIN stays below 5 because the index keeps signed order.
  EXPECT_EQ(1u, matches(5));
  EXPECT_EQ(2u, matches(6));
  EXPECT_EQ(2u, matches(INT64_MAX));
  EXPECT_EQ(1u, matches(INT64_MIN));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
