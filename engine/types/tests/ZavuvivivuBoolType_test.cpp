/*
 * Pins the behaviour of the built-in boolean type object, from its text grammar and data
 * conversion to hashing, ordering and template matching, and then of the callable method objects
 * built on it. The plain tests reach the type through one shared static pointer and need no setup.
 * Parse checks start from a value of true, so a false result shows that the parser wrote it. The
 * method tests run in a fixture that makes sure a string type is installed and keeps ownership of
 * the strings they use.
 */
#include "types/ZavuvivivuBoolType.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/data_t.h"
#include "events/HyperTree.h"
#include "events/HyperVolume.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/CMBoolMethods.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using testsupport::parseText;
using testsupport::printValue;
using testsupport::thrownBy;
using testsupport::volumeText;

ZavuvivivuType* boolean() { return ZavuvivivuType::boolType; }
ZavuvivivuValue B(bool v) { return ZavuvivivuValue::fromBool(v); }

TEST(ZavuvivivuBoolType, IsTheBuiltInPrimitiveTypeObject) {
  ASSERT_NE(nullptr, boolean());
  EXPECT_EQ("boolean", std::string(boolean()->getLocalName()));
  EXPECT_TRUE(boolean()->isPrimitive);
  EXPECT_FALSE(boolean()->isMutable);
  EXPECT_TRUE(boolean()->isComparable);
  EXPECT_TRUE(boolean()->isParsable);
  EXPECT_EQ(1u, boolean()->indexDimensions);
  EXPECT_EQ(2u, boolean()->indexKind);
  EXPECT_FALSE(boolean()->allowOrderingMatch());
  EXPECT_FALSE(boolean()->allowRangeMatch());
}

TEST(ZavuvivivuBoolType, TextFormAndPrefixGrammar) {
  EXPECT_EQ("true", printValue(boolean(), B(true)));
  EXPECT_EQ("false", printValue(boolean(), B(false)));
  struct Case {
    const char* text;
    bool value;
    const char* rest;
  };
  // Parsing stops right after the literal and leaves the remainder for the caller, so "trueX"
  // gives true with "X" left and "false)" leaves the bracket to an enclosing parser. The bytes e2
  // 80 83 are the UTF-8 em space, so the skipped leading space is not limited to ASCII.
  const Case cases[] = {{"true", true, ""},   {"false", false, ""}, {"  true", true, ""},
                        {"trueX", true, "X"}, {"false)", false, ")"}, {"\xe2\x80\x83true", true, ""}};
  for (const Case& c : cases) {
    auto parsed = parseText(boolean(), c.text);
    EXPECT_EQ(c.value, parsed.value.asBool()) << c.text;
    EXPECT_EQ(c.rest, parsed.rest) << c.text;
  }
}

TEST(ZavuvivivuBoolType, OtherTextFailsFromItsFirstNonSpace) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  // Matching is case sensitive and needs the whole literal, so "TRUE" and "tru" both fail. The
  // quoted column differs from the input only for "  yes", whose leading spaces are left out of
  // the message.
  const Case cases[] = {{"True", "True"}, {"TRUE", "TRUE"}, {"  yes", "yes"}, {"", ""}, {"tru", "tru"}};
  for (const Case& c : cases) {
    const char* cursor = c.text;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    ZavuvivivuValue v = B(true);
    auto thrown = thrownBy([&] { boolean()->parse(v, args); });
    EXPECT_EQ(std::string("Unable to parse boolean: \"") + c.quoted + "\"", thrown.message);
    EXPECT_EQ("ParseException", thrown.type);
    // This compares pointers, not text: a failed parse must leave the cursor at the very start,
    // even for "  yes", where the message begins two characters later.
    EXPECT_EQ(c.text, cursor);
    // The value went in as true, so a failed parse also resets the output to false before
    // throwing.
    EXPECT_FALSE(v.asBool());
  }
}

// Starting from true makes the empty datum case meaningful, because the false it returns can only
// come from the parser. Conversion failures pass through as exceptions.
bool fromData(const data_t& datum, bool emptyIsDefault = true) {
  ZavuvivivuType::DataParseArgs args(datum, ZavuvivivuObjectBase::nullArgs, emptyIsDefault);
  ZavuvivivuValue v = B(true);
  boolean()->parse(v, args);
  return v.asBool();
}

TEST(ZavuvivivuBoolType, ConnectivityDataConverts) {
  EXPECT_FALSE(fromData(data_t()));
  EXPECT_TRUE(fromData(data_t("true")));
  EXPECT_TRUE(fromData(data_t(true)));
  auto yes = thrownBy([] { fromData(data_t("yes")); });
  EXPECT_EQ("Unable to parse bool from the string 'yes': Invalid value for bool: yes", yes.message);
  EXPECT_EQ("ParseException", yes.type);
  // An integer is refused even when it is 1, although the string "true" converts. The space at the
  // end of the expected message is part of the text.
  auto one = thrownBy([] { fromData(data_t(int64_t{1})); });
  EXPECT_EQ("Unable to parse bool from the integer '1': Invalid datatype, could not cast to boolean ", one.message);
  data_t d = boolean()->toData(B(true), nullptr, ZavuvivivuType::DataSerialiseArgs());
  EXPECT_EQ(1, static_cast<int>(d.type()));
  EXPECT_TRUE(d == data_t(true));
}

TEST(ZavuvivivuBoolType, HashOrderAndEqualityReadOnlyTheLowestBit) {
  // The hashes are pinned as literals, so a change to the hash function fails here even if it
  // stays consistent with equality.
  EXPECT_EQ(0x47f9af630b2e90d9ULL, boolean()->hashImpl(B(true)));
  EXPECT_EQ(0xd3a7101d1b4ebc20ULL, boolean()->hashImpl(B(false)));
  ZavuvivivuValue dirtyTrue;
  // Sets bits 8 to 15 on top of the lowest bit. Such a value must equal a plain true, hash the
  // same and compare as 0, so the extra bits cannot split one boolean into two keys.
  dirtyTrue.u = 0xFF01;
  EXPECT_TRUE(boolean()->equalImpl(dirtyTrue, B(true)));
  EXPECT_EQ(boolean()->hashImpl(B(true)), boolean()->hashImpl(dirtyTrue));
  EXPECT_EQ(-1, boolean()->compareImpl(B(false), B(true)));
  EXPECT_EQ(1, boolean()->compareImpl(B(true), B(false)));
  EXPECT_EQ(0, boolean()->compareImpl(B(true), dirtyTrue));
}

TEST(ZavuvivivuBoolType, TemplatesMatchByEqualityOnly) {
  HyperTree tree(0, 0, 1, 0);
  HyperVolume isTrue(&tree, false);
  EXPECT_FALSE(boolean()->singleValueEventExpImpl(isTrue, 0, B(true)));
  // True is stored as the closed range from 1 to 1, while the wildcard below leaves the dimension
  // open and prints as "*".
  EXPECT_EQ("[1,1]", volumeText(isTrue));
  HyperVolume any(&tree, false);
  boolean()->wildcardEventExpImpl(any, 0);
  EXPECT_EQ("*", volumeText(any));
  HyperVolume other(&tree, false);
  // Both refusals agree with allowOrderingMatch and allowRangeMatch returning false in the first
  // test.
  EXPECT_THROW(boolean()->greaterThanEventExpImpl(other, 0, B(false)), ZavuvivivuRuntimeException);
  EXPECT_THROW(boolean()->rangedValueEventExpImpl(other, 0, B(false), B(true), true, true),
               ZavuvivivuRuntimeException);
}

// The methods are built on a stand-in string type when the real one is not
// linked into this program.
class BoolMethodsTest : public ::testing::Test {
 protected:
  // The string type has to be in place before a test calls text() or builds a method object, so
  // the swap happens here and not in the tests.
  void SetUp() override {
    savedString_ = ZavuvivivuType::stringType;
    if (savedString_ == nullptr) {
      fakeString_ = new testsupport::FakeType("boolTest.string", NameStore::root);
      ZavuvivivuType::stringType = fakeString_;
    }
    owner_ = static_cast<ZavuvivivuBoolType*>(boolean());
  }
  // The strings are deleted first, while the string type they were created under is still
  // installed. The saved pointer is then put back, even when it was null.
  void TearDown() override {
    for (ZavuvivivuString* s : strings_) delete s;
    ZavuvivivuType::stringType = savedString_;
  }

  // The fixture keeps ownership: the returned value only points at the string, which stays valid
  // until TearDown.
  ZavuvivivuValue text(const char* t) {
    strings_.push_back(ZavuvivivuString::create(t, ZavuvivivuObjectBase::nullArgs, false));
    return ZavuvivivuValue::fromObject(strings_.back());
  }

  ZavuvivivuBoolType* owner_ = nullptr;
  ZavuvivivuType* savedString_ = nullptr;
  testsupport::FakeType* fakeString_ = nullptr;
  std::vector<ZavuvivivuString*> strings_;
};

TEST_F(BoolMethodsTest, ParseTakesAPrefixWithoutSkippingSpaces) {
  CMBoolParse parse(owner_);
  CMBoolCanParse canParse(owner_);
  EXPECT_EQ("parse", parse.getName());
  struct Case {
    const char* text;
    bool parses;
    bool value;
  };
  const Case cases[] = {{"true", true, true},   {"falsey", true, false},     {"falsehood", true, false},
                        {"true story", true, true}, {" true", false, false}, {"TRUE", false, false}};
  for (const Case& c : cases) {
    ZavuvivivuValue args[1] = {text(c.text)};
    // canParse has to agree with parse on each input. The result is the second half of the
    // returned pair, and no instance is needed, so null is passed.
    EXPECT_EQ(c.parses, canParse.methodImplementation(nullptr, args).second.asBool()) << c.text;
    if (c.parses) {
      EXPECT_EQ(c.value, parse.methodImplementation(nullptr, args).second.asBool()) << c.text;
    } else {
      auto thrown = thrownBy([&] { parse.methodImplementation(nullptr, args); });
      // Unlike the type's own parse, the method quotes the whole input, so " true" appears with
      // its leading space.
      EXPECT_EQ(std::string("Unable to parse \"") + c.text + "\" as boolean", thrown.message);
      EXPECT_EQ("ParseException", thrown.type);
    }
  }
}

TEST_F(BoolMethodsTest, HashToStringAndConstructor) {
  CMBoolHash hash(owner_);
  ZavuvivivuValue t[1] = {B(true)};
  ZavuvivivuValue f[1] = {B(false)};
  EXPECT_EQ(static_cast<int64_t>(0x47f9af630b2e90d9ULL), hash.methodImplementation(nullptr, t).second.i);
  // The method returns the same 64 bits as hashImpl but as a signed integer. The hash of false has
  // its top bit set and so comes out negative.
  EXPECT_EQ(static_cast<int64_t>(0xd3a7101d1b4ebc20ULL), hash.methodImplementation(nullptr, f).second.i);

  CMBoolToString toString(owner_);
  auto* s = static_cast<ZavuvivivuString*>(toString.methodImplementation(nullptr, f).second.o);
  // toString hands back a string that the caller must free, so it joins the list that TearDown
  // deletes.
  strings_.push_back(s);
  EXPECT_STREQ("false", s->v_getText());

  CMBoolConstructor init(owner_);
  EXPECT_EQ("::init::", init.getName());
  EXPECT_TRUE(init.methodImplementation(nullptr, t).second.asBool());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
