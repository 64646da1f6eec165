// The countUnique aggregate: its one type, the counting as ROZ calls it,
// and the instance as a ROZ value (equality, hash, text, parse, copies).
#include "aggregates/CountUniqueInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aggregates/tests/InstanceCalls.h"
#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using aggregatetests::Instance;

// An instance over strings owned by a monitor instance of its own, which
// frees them.
class Counted {
 public:
  // The instance receives the raw owner pointer, so the owner must be built first. Members are
  // built in the order they are declared, which is why owner stands above instance; the reverse
  // order at the end also lets instance go before its owner.
  Counted() : owner(std::make_unique<MThread>(nullptr, nullptr, false)), instance("countUnique", {ZavuvivivuType::stringType}, owner.get()) {}
  ZavuvivivuValue s(const char* text) {
    return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(owner.get()), false));
  }
  // A new string object is made for each call, so two adds of the same text pass two different
  // objects.
  void add(const char* text) { instance.add({s(text)}); }
  void remove(const char* text) { instance.remove({s(text)}); }
  int64_t result() { return instance.result().i; }

  std::unique_ptr<MThread> owner;
  Instance instance;
};

TEST(CountUniqueTypeTest, OneTypeForEveryWindow) {
  AggregateFamily* family = aggregatetests::family("countUnique");
  ASSERT_NE(family, nullptr);
  AggregateType* type = family->get(aggregatetests::sig({ZavuvivivuType::stringType}, AggregateType::either));
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->getFullName(), "com.veloq.aggregates.countUnique.(string)");
  // The single member is registered as either, and a lookup by bounded or unbounded does not fall
  // back to it.
  for (auto kind : {AggregateType::bounded, AggregateType::unbounded}) {
    EXPECT_EQ(family->get(aggregatetests::sig({ZavuvivivuType::stringType}, kind)), nullptr);
  }
  EXPECT_EQ(type->getReturnType(), ZavuvivivuType::integerType);
  ASSERT_NE(type->getRemoveRoutine(), nullptr);
  // The two parameters are the state and the string. There is no position, so an item is removed
  // by its value.
  EXPECT_EQ(type->getRemoveRoutine()->getCallableType()->getParamCount(), 2u);
}

TEST(CountUniqueRoutineTest, CountsDistinctStringsInTheWindow) {
  struct Step {
    bool add;
    const char* item;
    int64_t expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The result is the number of different strings held, while a count per string decides when one
  // goes. After a, a, b it is 2; the first remove of a leaves one copy and the result stays 2, the
  // second takes it to 1. Removing a string that is not held, or one already gone, neither fails
  // nor goes below zero.
  const std::vector<Case> cases = {
      {"CopiesLeaveOneByOne",
       {{true, "a", 1}, {true, "a", 1}, {true, "b", 2}, {false, "a", 2}, {false, "a", 1}, {false, "b", 0}}},
      {"EmptyAndCaseAreDistinct", {{true, "", 1}, {true, "A", 2}, {true, "a", 3}, {true, "", 3}, {false, "", 3}}},
      {"RemovingWhatIsNotHeldChangesNothing", {{true, "x", 1}, {false, "y", 1}, {false, "x", 0}, {false, "x", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state and owner for each case, so no string is left over from the one before.
    Counted counted;
    EXPECT_EQ(counted.result(), 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      s.add ? counted.add(s.item) : counted.remove(s.item);
      EXPECT_EQ(counted.result(), s.expected) << "after step " << i + 1;
    }
  }
}

TEST(CountUniqueValueTest, EqualWhateverTheCountsHashedByThem) {
  Counted a;
  Counted b;
  a.add("x");
  AggregateType* type = a.instance.type;
  // One state holds x and the other is empty, yet equality and order see no difference, while the
  // hash does. Equal states of this type may therefore hash differently, so do not count on the
  // usual bond between equality and hash.
  EXPECT_TRUE(type->equalImpl(a.instance.value, b.instance.value));
  EXPECT_EQ(type->compareImpl(a.instance.value, b.instance.value), 0);
  EXPECT_NE(type->hashImpl(a.instance.value), type->hashImpl(b.instance.value));
  ZavuvivivuType* dictionary = CountUniqueInstance<traits::StringTraits>::dictionaryType();
  auto* state = &static_cast<CountUniqueInstance<traits::StringTraits>*>(b.instance.value.o)->state;
  // The hash is the dictionary's own hash folded into a fixed seed, so the counts take part in it
  // as well as the strings.
  EXPECT_EQ(type->hashImpl(b.instance.value),
            AggregateInstance::foldHash(0xd3a7101d1b4ebc20ULL, dictionary->hashImpl(state->counts)));
}

TEST(CountUniqueValueTest, TextIsTheDictionaryAndParsesBack) {
  Counted counted;
  counted.add("x");
  counted.add("x");
  AggregateType* type = counted.instance.type;
  const std::string text = testsupport::printValue(type, counted.instance.value);
  // Unlike the plain counts, this text holds the whole state, including how many copies of each
  // string are present. That is what lets the parsed state go on removing copies correctly.
  EXPECT_EQ(text, "{\"x\":2}");
  const testsupport::TextParse parsed = testsupport::parseText(type, text.c_str());
  ASSERT_NE(parsed.value.o, nullptr);
  EXPECT_EQ(parsed.rest, "");
  auto call = [&](ZavuvivivuRoutine* r, std::vector<ZavuvivivuValue> args) {
    // The routines take the state as their first argument, so the parsed state is put in front of
    // the caller's arguments.
    args.insert(args.begin(), parsed.value);
    return static_cast<ZavuvivivuMethod*>(r)->methodImplementation(counted.owner.get(), args.data()).second;
  };
  EXPECT_EQ(call(type->getValueRoutine(), {}).i, 1);
  // This string is a different object from the key the parser made. The remove still finds it, so
  // keys are matched by their text.
  call(type->getRemoveRoutine(), {counted.s("x")});
  EXPECT_EQ(call(type->getValueRoutine(), {}).i, 1) << "one copy of x is left";
  EXPECT_EQ(testsupport::printValue(type, parsed.value), "{\"x\":1}");
  parsed.value.o->deepDelete();

  // A copy holds a dictionary of its own.
  ZavuvivivuValue copy = ZavuvivivuValue::fromObject(counted.instance.value.o->copyAcyclic(Instance::args()));
  EXPECT_EQ(testsupport::printValue(type, copy), "{\"x\":2}");
  // The added string changes the original's dictionary only. If the copy shared it, the text below
  // would show y as well.
  counted.add("y");
  EXPECT_EQ(testsupport::printValue(type, copy), "{\"x\":2}");
  copy.o->deepDelete();
  EXPECT_EQ(testsupport::thrownBy([&] {
              type->setField(counted.instance.value, counted.instance.value, counted.instance.value, Instance::args());
            }).message,
            "Cannot set entries of this type via setEntry or setField method");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
