/*
 * Checks the behaviour of the type object for context values by calling its operations directly on
 * values built by the fixture. Each test makes contexts from an id, a name and an input flag, then
 * passes them to comparison, hashing, printing, data conversion or reflection. The id alone
 * decides identity, while the name and flag show up in text and reflection. Structured data
 * carries the id and name and can be read back only inside the engine. Refusals are caught through
 * a helper that yields the exception's message and type, so both are pinned.
 */
#include "types/ZavuvivivuContextType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace conn = com::tarnwell::connectivity10_11_1;
using testsupport::printValue;
using testsupport::thrownBy;

class ContextTypeTest : public testing::Test {
 protected:
  // The cast is unchecked, because the built-in type is held through its base pointer. The first
  // test asserts that it is not null before using it.
  ZavuvivivuContextType* type() { return static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType); }
  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(&instance); }
  // Builds a value in the fixture's instance. The flag defaults to false, so a test that needs to
  // see it must pass true.
  ZavuvivivuValue make(uint64_t id, const std::string& name, bool receivesInput = false) {
    return ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(id, name, receivesInput, args()));
  }
  ZavuvivivuValue key(const char* k) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(k, args(), false)); }
  // Runs the data parser as the engine would, or as an outside sender would when withinEngine is
  // false. The same map is accepted in the first case and refused in the second. Empty data is not
  // turned into a default here.
  ZavuvivivuValue fromData(const conn::data_t& datum, bool withinEngine = true) {
    const CorrObjBaseConstructorArgs owner = args();
    ZavuvivivuType::DataParseArgs read(datum, owner, false);
    read.withinEngine = withinEngine;
    ZavuvivivuValue out;
    type()->parse(out, read);
    return out;
  }
  // Valid only for a value that holds a context, such as one from make or from a successful parse,
  // since the cast does not check.
  static ZavuvivivuContext* contextOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuContext*>(v.o); }

  // Supplies the constructor arguments for the objects made through args(), so it has to live as
  // long as the values under test.
  MThread instance{nullptr, nullptr, false};
};

TEST_F(ContextTypeTest, IdentityOrderAndHashUseTheIdAlone) {
  ASSERT_NE(type(), nullptr);
  EXPECT_EQ(type()->getFullName(), "context");
  EXPECT_TRUE(type()->isComparable);
  EXPECT_TRUE(type()->isRoutable);
  EXPECT_FALSE(type()->isParsable);

  // The second value shares the id but differs in both name and flag, and the third shares the
  // name but not the id. A comparison that looked at anything besides the id would fail on one of
  // these pairs.
  ZavuvivivuValue a = make(4, "a"), sameId = make(4, "other", true), b = make(5, "a");
  EXPECT_TRUE(type()->equalImpl(a, sameId));
  EXPECT_FALSE(type()->equalImpl(a, b));
  EXPECT_EQ(type()->compareImpl(a, sameId), 0);
  EXPECT_EQ(type()->hashImpl(a), type()->hashImpl(sameId));
  EXPECT_EQ(type()->compareImpl(a, b), -1);
  EXPECT_EQ(type()->compareImpl(b, a), 1);
  // Unsigned: the top bit set sorts after every smaller id.
  ZavuvivivuValue top = make(uint64_t{1} << 63, "top");
  // Read as a signed number, 1 << 63 would be the lowest value there is, and the signs of both
  // results would flip.
  EXPECT_EQ(type()->compareImpl(top, b), 1);
  EXPECT_EQ(type()->compareImpl(b, top), -1);

  // MurmurHash64A of the id's 8 bytes, seed 0x243fcaf1.
  EXPECT_EQ(type()->hashImpl(a), 0x34eeac0b07054646u);
  // Literal hashes catch a change of seed, algorithm or input bytes. The check that equal ids hash
  // alike would still pass after such a change.
  EXPECT_EQ(type()->hashImpl(b), 0x91ff546158d888cfu);
  EXPECT_EQ(type()->hashImpl(top), 0x06cc54986edb0700u);
}

TEST_F(ContextTypeTest, TheDefaultValueNamesNoContext) {
  ZavuvivivuValue fresh;
  // initialise puts a real object in the value, with id 0, an empty name and a false flag. It
  // therefore prints and hashes like other contexts, and isSet is what tells it apart.
  type()->initialise(fresh, args());
  EXPECT_EQ(printValue(type(), fresh), "context(0,\"\",false)");
  EXPECT_FALSE(fresh.o->isSet());
  EXPECT_EQ(type()->hashImpl(fresh), 0xd3a7101d1b4ebc20u);
  EXPECT_FALSE(contextOf(fresh)->getContextLive(nullptr)) << "the default names no context";
  EXPECT_TRUE(make(3, "x").o->isSet());
}

TEST_F(ContextTypeTest, TextFormEscapesFiveCharactersOnly) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Tab, newline, carriage return, quote and backslash are the five escaped characters. The last
  // row shows that other bytes pass through unchanged, both the control byte 0x01 and the two
  // UTF-8 bytes of an accented letter.
  const Case cases[] = {
      {"a\tb", "context(5,\"a\\tb\",false)"},
      {"a\nb\rc", "context(5,\"a\\nb\\rc\",false)"},
      {"say \"hi\"", "context(5,\"say \\\"hi\\\"\",false)"},
      {"back\\slash", "context(5,\"back\\\\slash\",false)"},
      {"bell\x01 caf\xc3\xa9", "context(5,\"bell\x01 caf\xc3\xa9\",false)"},
  };
  for (const Case& c : cases) EXPECT_EQ(printValue(type(), make(5, c.name)), c.text) << c.name;
  EXPECT_EQ(printValue(type(), make(7, "w", true)), "context(7,\"w\",true)");

  // The printed form is for output only: text that printValue would produce for a context is
  // refused when read back, which matches isParsable being false.
  auto refused = thrownBy([&] { testsupport::parseText(type(), "context(7,\"a\",true)"); });
  EXPECT_EQ(refused.message, "Illegal to try and send a context into a zavuvivivu");
  EXPECT_EQ(refused.type, "OtherInternalException");
}

TEST_F(ContextTypeTest, DataFormsByOption) {
  ZavuvivivuType::DataSerialiseArgs plain;
  // With no options set, a context becomes its bare id as an integer, so the name and flag are
  // lost.
  EXPECT_EQ(conn::get<int64_t>(type()->toData(make(9, "w", true), nullptr, plain)), 9);
  EXPECT_TRUE(type()->toData(ZavuvivivuValue(), nullptr, plain).empty());

  ZavuvivivuType::DataSerialiseArgs placeholder;
  placeholder.placeholderForms = true;
  placeholder.structuredForms = true;  // the placeholder wins
  EXPECT_STREQ(conn::get<const char*>(type()->toData(make(9, "w"), nullptr, placeholder)), "This was a context");
  // The placeholder is chosen before the value is looked at, so a null value gives the same words
  // instead of empty data.
  EXPECT_STREQ(conn::get<const char*>(type()->toData(ZavuvivivuValue(), nullptr, placeholder)),
               "This was a context");

  ZavuvivivuType::DataSerialiseArgs structured;
  structured.structuredForms = true;
  EXPECT_TRUE(type()->toData(ZavuvivivuValue(), nullptr, structured).empty());
  conn::data_t map = type()->toData(make(9, "w", true), nullptr, structured);
  const conn::map_t& entries = conn::get<conn::map_t>(map);
  EXPECT_EQ(entries.size(), 2u) << "the flag is not written";
  // The map has a name only when typeTagged is set. That is why the second conversion below turns
  // the option on and finds "context".
  EXPECT_EQ(entries.name(), nullptr);
  structured.typeTagged = true;
  conn::data_t named = type()->toData(make(9, "w"), nullptr, structured);
  EXPECT_STREQ(conn::get<conn::map_t>(named).name(), "context");

  // Read back inside the engine: same id and name, never public.
  ZavuvivivuValue back = fromData(map);
  EXPECT_EQ(contextOf(back)->getContextId(), 9u);
  EXPECT_EQ(contextOf(back)->getName(), "w");
  // The source context had the flag set to true, but the map holds only two entries, so the reader
  // has nothing to restore it from and leaves it false.
  EXPECT_FALSE(contextOf(back)->receivesInput());
  auto outside = thrownBy([&] { fromData(map, false); });
  EXPECT_EQ(outside.message, "Illegal to try and send a context into a zavuvivivu");
  EXPECT_EQ(outside.type, "OtherInternalException");
}

TEST_F(ContextTypeTest, DataParseFailuresAreParseExceptions) {
  auto mapOf = [](std::initializer_list<std::pair<const char*, conn::data_t>> items) {
    conn::map_t map;
    for (const auto& item : items) {
      // Elements of an initializer list are const and cannot be moved from, so each value is
      // copied explicitly into the map.
      map.maybe_insert(std::pair<conn::data_t, conn::data_t>(conn::data_t(item.first), item.second.copy()));
    }
    return conn::data_t(std::move(map));
  };
  struct Case {
    conn::data_t datum;
    const char* message;
  };
  // One map lacks the name and one lacks the id. The last datum is a plain integer, the very form
  // written when no options are set, and it is still not accepted as input.
  Case cases[] = {
      {mapOf({{"contextId", conn::data_t(int64_t(1))}}),
       "Unable to parse context: Incoming map does not contain a value for name and missing entries are not "
       "allowed"},
      {mapOf({{"name", conn::data_t("w")}}),
       "Unable to parse context: Incoming map does not contain a value for contextId and missing entries are not "
       "allowed"},
      {conn::data_t(int64_t(3)), nullptr},
  };
  for (Case& c : cases) {
    auto thrown = thrownBy([&] { fromData(c.datum); });
    EXPECT_EQ(thrown.type, "ParseException");
    if (c.message != nullptr) {
      EXPECT_EQ(thrown.message, c.message);
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // It serves the case with a null message, where the rest of the wording is left open.
      EXPECT_EQ(thrown.message.rfind("Unable to parse context: ", 0), 0u) << thrown.message;
    }
  }
}

TEST_F(ContextTypeTest, ReflectionInIdNameFlagOrder) {
  // The quote in the name shows that reflection returns raw text: the field value is a"b, without
  // the escaping that printing adds.
  ZavuvivivuValue value = make(5, "a\"b", true);
  using Reflect = void (ZavuvivivuType::*)(const ZavuvivivuValue&, ZavuvivivuSequence*,
                                           const CorrObjBaseConstructorArgs&);
  // Runs one getter on a new, empty string sequence and copies out the texts in order. The five
  // getters share a signature, so a single member pointer type covers them.
  auto texts = [&](Reflect op) {
    ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, false);
    (type()->*op)(value, out, args());
    std::vector<std::string> result;
    for (uint64_t i = 0; i < out->size(); ++i) result.push_back(static_cast<ZavuvivivuString*>((*out)[i].o)->getText());
    return result;
  };
  // These key names are not those of the data map: reflection uses "contextID", while the map
  // entry is "contextId". Lookups need the exact spelling.
  const std::vector<std::string> keys{"contextID", "name", "isPublic"};
  const std::vector<std::string> types{"integer", "string", "boolean"};
  EXPECT_EQ(texts(&ZavuvivivuType::getKeys), keys);
  EXPECT_EQ(texts(&ZavuvivivuType::getFieldNames), keys);
  EXPECT_EQ(texts(&ZavuvivivuType::getTypes), types);
  EXPECT_EQ(texts(&ZavuvivivuType::getFieldTypes), types);
  EXPECT_EQ(texts(&ZavuvivivuType::getFieldValues), (std::vector<std::string>{"5", "a\"b", "true"}));
  ZavuvivivuSequence* entries = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args(), 0, false);
  type()->getEntries(value, entries, args());
  EXPECT_EQ(entries->size(), 3u);
  EXPECT_TRUE(type()->supportsGetEntries());

  // The name comes back as the string object itself. An integer has no object of its own, so the
  // id is wrapped, and the next check asks only for a non-null object.
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(type()->getEntry(value, key("name"), args()).o)->getText(), "a\"b");
  EXPECT_NE(type()->getEntry(value, key("contextID"), args()).o, nullptr) << "boxed as any";
  auto unknown = thrownBy([&] { type()->getEntry(value, key("id"), args()); });
  EXPECT_EQ(unknown.message, "Cannot find key 'id'");
  EXPECT_EQ(unknown.type, "IllegalArgumentException");
  // A context passed as its own key cannot become a string. That gives a type mismatch, a
  // different message from the one for an unknown key.
  auto notText = thrownBy([&] { type()->getEntry(value, value, args()); });
  EXPECT_EQ(notText.message, "Type mismatch: key cannot be converted to string");
  EXPECT_EQ(notText.type, "IllegalArgumentException");
  // Both setters refuse even though "name" is an existing key, so reflection cannot change a
  // context.
  for (auto set : {&ZavuvivivuType::setEntry, &ZavuvivivuType::setField}) {
    auto refused = thrownBy([&] { (type()->*set)(value, key("name"), key("x"), args()); });
    EXPECT_EQ(refused.message, "Cannot set entries of this type via setEntry or setField method");
    EXPECT_EQ(refused.type, "IllegalArgumentException");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
