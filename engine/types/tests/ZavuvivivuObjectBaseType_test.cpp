/*
 * Exercises what object types share: writing and reading references to repeated objects such as
 * @3, refusing cycles in connectivity data, and the parse, canParse, toString and hash methods
 * made for a type. The fixture builds two annotation types, one with an integer member and one
 * without members, and remembers the objects to delete in made_. Two tests set an object's index
 * by hand to play the state a graph walk would leave, and put it back to 0 at the end.
 */
#include "types/ZavuvivivuObjectBaseType.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "runtime/MethodRuntimeError.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/CMObjectBaseMethods.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "events/ZavuvivivuEventType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::Thrown;
using testsupport::thrownBy;

class ZavuvivivuObjectBaseTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker lock;
    note_ = new EPLAnnotationType("ObjNote", NameStore::root, EPLAnnotationType::kOnEvents);
    note_->addMember(new ZavuvivivuMember("n", ZavuvivivuType::integerType));
    note_->activate();
    other_ = new EPLAnnotationType("ObjOther", NameStore::root, EPLAnnotationType::kOnEvents);
    other_->activate();
  }
  void TearDown() override {
    // Objects go first, because they still refer to their types when they are deleted.
    for (ZavuvivivuObjectBase* o : made_) o->deepDelete();
    NameStore::Locker lock;
    delete other_;
    delete note_;
  }

  // The result is recorded in made_, so TearDown deletes it and a test must not do so itself.
  EPLAnnotation* make(EPLAnnotationType* type, int64_t n = 0) {
    ZavuvivivuValue values[] = {ZavuvivivuValue::fromInt(n)};
    auto* a = new (ZavuvivivuObjectBase::nullArgs)
        EPLAnnotation(type, values, visitors::Initialise(ZavuvivivuObjectBase::nullArgs));
    made_.push_back(a);
    return a;
  }
  static ZavuvivivuValue str(const char* text) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false));
  }
  // Takes ownership of the method, so a caller passes a newly made one each time. It is deleted on
  // return and also when the implementation throws, which the tests of failing input rely on.
  static ZavuvivivuValue call(ZavuvivivuMethod* method, ZavuvivivuValue arg) {
    std::unique_ptr<ZavuvivivuMethod> owned(method);
    return method->methodImplementation(nullptr, &arg).second;
  }

  EPLAnnotationType* note_ = nullptr;
  EPLAnnotationType* other_ = nullptr;
  std::vector<ZavuvivivuObjectBase*> made_;
};

TEST_F(ZavuvivivuObjectBaseTypeTest, RepeatedObjectsAreWrittenAsTheirNumber) {
  EPLAnnotation* a = make(note_);
  StringBuffer out;
  EXPECT_FALSE(ZavuvivivuObjectBaseType::handleToString(a, out, nullptr));
  unsigned counter = 3;
  // kReached means seen but not yet numbered. The first call gives the object the counter's 3,
  // moves the counter to 4 and writes nothing; the second finds the number, writes @3 and returns
  // true.
  a->setIndex(ZavuvivivuObjectBase::kReached);
  EXPECT_FALSE(ZavuvivivuObjectBaseType::handleToString(a, out, &counter));
  EXPECT_EQ(3u, a->getIndex());
  EXPECT_EQ(4u, counter);
  EXPECT_TRUE(ZavuvivivuObjectBaseType::handleToString(a, out, &counter));
  EXPECT_EQ("@3", std::string(out.data, out.size));
  a->setIndex(0);
}

TEST_F(ZavuvivivuObjectBaseTypeTest, AliasesAreReadByTheRules) {
  EPLAnnotation* first = make(note_);
  EPLAnnotation* locked = make(note_);
  EPLAnnotation* foreign = make(other_);
  struct Case {
    const char* text;
    bool allowed;
    bool checkType;
    const char* message;  // null: accepted
    const char* type;
    ZavuvivivuObjectBase* expected;
  };
  // Positions count from 0 in the alias list built in the loop: 0 is first, 1 is locked, whose
  // false flag bars it from being aliased, and 2 is foreign, which has the other type. So @2 is
  // accepted with the type check off and refused with it on, while @3 is one past the end.
  const Case cases[] = {
      {"@0", true, true, nullptr, "", first},
      {"@2", true, false, nullptr, "", foreign},
      {"@2", true, true, "Parse: positional reference to the wrong type", "IllegalArgumentException", nullptr},
      {"@1", true, true,
       "Parse: positional reference to an unaliasable value (e.g. in a dictionary key) here:@1",
       "IllegalArgumentException", nullptr},
      {"@3", true, true, "Unexpected value in @ position", "IllegalArgumentException", nullptr},
      {"@-1", true, true, "Unexpected negative value in @ position", "IllegalArgumentException", nullptr},
      {"@a1", true, true, "Unable to parse integer: \"a1\"", "ParseException", nullptr},
      {"@0 x", false, true, "Aliases disallowed here (e.g. in dictionary keys): \"@0 x\"", "IllegalArgumentException",
       nullptr},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    ZavuvivivuType::StringParseArgs::AliasVector aliases;
    aliases.add({first, true});
    aliases.add({locked, false});
    aliases.add({foreign, true});
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
    args.aliasesAllowed = c.allowed;
    // Starts out non-null, so that finding null after a failure proves the call cleared it.
    ZavuvivivuValue value = ZavuvivivuValue::fromObject(foreign);
    bool read = false;
    Thrown thrown = thrownBy([&] { read = note_->handleParseRepititions(args, value, c.checkType); });
    if (c.message == nullptr) {
      EXPECT_TRUE(read) << c.text;
      EXPECT_EQ(c.expected, value.o) << c.text;
      // An accepted reference here is two characters long, and the cursor must stop right behind
      // it.
      EXPECT_EQ(c.text + 2, cursor) << c.text;
    } else {
      EXPECT_EQ(c.message, thrown.message) << c.text;
      EXPECT_EQ(c.type, thrown.type) << c.text;
      EXPECT_EQ(nullptr, value.o) << c.text;
    }
  }

  // Text that does not begin with @ is left for the ordinary parser: the answer is false, the
  // cursor stays put, and no alias list is needed.
  const char* plain = "ObjNote(1)";
  const char* cursor = plain;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  ZavuvivivuValue value;
  EXPECT_FALSE(note_->handleParseRepititions(args, value, true));
  EXPECT_EQ(plain, cursor);
}

TEST_F(ZavuvivivuObjectBaseTypeTest, ConnectivityDataRefusesCyclesButCopiesSharedObjects) {
  EPLAnnotation* a = make(note_);
  ZavuvivivuType::DataSerialiseArgs args;
  EXPECT_FALSE(ZavuvivivuObjectBaseType::handleToData(a, nullptr, args));
  // On the first visit the object takes the counter's 0 as its number and the counter moves to 1,
  // so 0 is a valid number here as well as the value at rest.
  unsigned counter = 0;
  a->setIndex(ZavuvivivuObjectBase::kReached);
  EXPECT_FALSE(ZavuvivivuObjectBaseType::handleToData(a, &counter, args));
  EXPECT_EQ(0u, a->getIndex());
  EXPECT_EQ(1u, counter);
  counter = 5;
  args.depth = 5;
  EXPECT_FALSE(ZavuvivivuObjectBaseType::handleToData(a, &counter, args));  // shared, not cyclic
  // A path deeper than the count of numbered objects must have met one of them twice, so depth 6
  // with counter 5 is a cycle, while 5 with 5 was accepted above. Depth 10001 is refused although
  // the counter is 20000, so depth is also limited by itself.
  for (unsigned depth : {6u, 10001u}) {
    args.depth = depth;
    counter = depth == 6 ? 5 : 20000;
    Thrown thrown = thrownBy([&] { ZavuvivivuObjectBaseType::handleToData(a, &counter, args); });
    EXPECT_EQ("Cannot send an object containing cycles to connectivity plugins", thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  a->setIndex(0);
}

TEST_F(ZavuvivivuObjectBaseTypeTest, ParseMethodReadsAValueAndWrapsParserErrors) {
  // Text after the closing parenthesis does not make parse fail, and canParse accepts the same
  // text below.
  ZavuvivivuValue text = str("ObjNote(4) trailing");
  made_.push_back(text.o);
  ZavuvivivuValue parsed = call(ZavuvivivuObjectBaseType::getParseMethod(note_), text);
  ASSERT_NE(nullptr, parsed.o);
  made_.push_back(parsed.o);
  EXPECT_EQ(4, static_cast<EPLAnnotation*>(parsed.o)->field(0).i);

  ZavuvivivuValue bad = str("ObjNote(x)");
  made_.push_back(bad.o);
  Thrown thrown = thrownBy([&] { call(ZavuvivivuObjectBaseType::getParseMethod(note_), bad); });
  // The prefix has to stand at position 0, with the parser's own message after it, and the
  // exception keeps the type ParseException.
  EXPECT_EQ(0u, thrown.message.find("Error in parse() method: ")) << thrown.message;
  EXPECT_EQ("ParseException", thrown.type);

  EXPECT_TRUE(call(ZavuvivivuObjectBaseType::getCanParseMethod(note_), text).asBool());
  EXPECT_FALSE(call(ZavuvivivuObjectBaseType::getCanParseMethod(note_), bad).asBool());
}

TEST_F(ZavuvivivuObjectBaseTypeTest, CanParseChecksTheNameOfAnEventTypeFirst) {
  ZavuvivivuEventType* x;
  {
    NameStore::Locker lock;
    x = new ZavuvivivuEventType("ObjX", NameStore::root);
    x->addMember(new ZavuvivivuMember("v", ZavuvivivuType::integerType));
    x->activate();
  }
  // Leading blanks are skipped before the name is compared, so the first text passes. The second
  // names another type and must give false, not an exception.
  for (auto [line, expected] : {std::pair{"  ObjX(1)", true}, std::pair{"ObjY(1)", false}}) {
    ZavuvivivuValue text = str(line);
    EXPECT_EQ(expected, call(ZavuvivivuObjectBaseType::getCanParseMethod(x), text).asBool()) << line;
    text.o->deepDelete();
  }
  // The lock was released before the canParse calls and is taken again to delete the type.
  NameStore::Locker lock;
  delete x;
}

TEST_F(ZavuvivivuObjectBaseTypeTest, ToStringAndHashOfAValue) {
  EPLAnnotation* a = make(note_, 12);
  ZavuvivivuValue s = call(ZavuvivivuObjectBaseType::getToStringMethod(note_), ZavuvivivuValue::fromObject(a));
  EXPECT_STREQ("ObjNote(12)", static_cast<ZavuvivivuString*>(s.o)->getText());
  s.o->deepDelete();
  EXPECT_EQ(static_cast<int64_t>(note_->hashImpl(ZavuvivivuValue::fromObject(a))),
            call(ZavuvivivuObjectBaseType::getHashMethod(note_), ZavuvivivuValue::fromObject(a)).i);
  // A hash of 0 is given as -1.
  EPLAnnotation* empty = make(other_);
  EXPECT_EQ(-1, call(ZavuvivivuObjectBaseType::getHashMethod(other_), ZavuvivivuValue::fromObject(empty)).i);
}

TEST_F(ZavuvivivuObjectBaseTypeTest, GraphMethodsMarkTheirReceiverMutatedOnlyForTypesWithReferences) {
  // These two are added to the type below. They must not go through call(), which would delete
  // them.
  ZavuvivivuMethod* toString = ZavuvivivuObjectBaseType::getToStringMethod(note_);
  ZavuvivivuMethod* hash = ZavuvivivuObjectBaseType::getHashMethod(note_);
  {
    NameStore::Locker lock;
    note_->addMethod(toString);
    note_->addMethod(hash);
  }
  note_->setGraphMethodsMutating();
  EXPECT_TRUE(toString->paramsNotMutated.get(0));
  // The flags are worked out from hasReferences when setGraphMethodsMutating runs, hence the
  // second call after the change. With references, toString no longer promises to leave its
  // receiver unmutated, whereas hash still does.
  note_->hasReferences = true;
  note_->setGraphMethodsMutating();
  EXPECT_FALSE(toString->paramsNotMutated.get(0));
  EXPECT_TRUE(hash->paramsNotMutated.get(0));
  // The type really has just an integer member, so the flag is put back before teardown.
  note_->hasReferences = false;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
