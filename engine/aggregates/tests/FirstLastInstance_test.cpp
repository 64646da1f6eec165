// The first, last and nth aggregates: their types in com.veloq.aggregates,
// the routines called as ROZ calls them, and how a state takes part in the
// object model (text, hashing, guarded comparisons, copies, the
// collector's copy, collection, dealias and the graph walks).
#include "aggregates/FirstLastInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/TraverseType.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "platform/Pile.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/ValueTextHelpers.h"
#include "execution/GCState.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"
#include "engineclient/StringBuffer.h"

// Allocation failure on demand, for the collector's copy running out of
// memory: the next allocations after the first failAfter ones throw.
namespace {
// A negative value switches the failures off. The countdown is per thread, so other threads keep
// allocating normally while a test has it armed.
thread_local long failAfter = -1;
}  // namespace

void* operator new(std::size_t size) {
  // Counts down one for each allocation and fails the one that finds zero. With failAfter at 1 the
  // first allocation passes and leaves 0; the second throws and leaves -1, so the failure happens
  // once and then switches itself off. While the value is negative the first test fails and
  // nothing is decremented.
  if (failAfter >= 0 && failAfter-- == 0) throw std::bad_alloc();
  // malloc(0) may return null, but operator new has to return a usable pointer, so a size of 0 is
  // raised to 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Shares the countdown with the throwing form but reports failure by null, as callers of the
  // nothrow form expect.
  if (failAfter >= 0 && failAfter-- == 0) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
// Memory from the operators above comes from malloc, so the matching deletes have to give it back
// with free; the library's own delete need not fit it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace com::veloq::zavuvivivu::esq {
namespace {

using details::HighDensity;
using details::LowDensity;
using details::Simples;

// Finds a type by its registered name, such as "(float)[bounded]" in "first". An unknown space,
// family or signature gives null instead of failing on the way. The types must be set up first, as
// the name store is filled by that.
AggregateType* typeOf(const char* familyName, const char* signature) {
  testsupport::initialiseTypesOnce();
  auto* space = dynamic_cast<NamedParent*>(NameStore::lookup("com.veloq.aggregates", false));
  auto* family = space == nullptr ? nullptr : dynamic_cast<AggregateFamily*>(space->getChild(familyName));
  return family == nullptr ? nullptr : dynamic_cast<AggregateType*>(family->getChild(signature));
}

using NthInteger = FirstLastInstance<true, details::forwards, traits::IntegerTraits>;
using FirstInteger = FirstLastInstance<false, details::forwards, traits::IntegerTraits>;
using LastInteger = FirstLastInstance<false, details::backwards, traits::IntegerTraits>;
using PersistableNth = PersistableFirstLastInstance<true, details::forwards, traits::IntegerTraits>;

ZavuvivivuValue num(int64_t i) { return ZavuvivivuValue::fromInt(i); }
// Positions are passed to remove as ordinary integer values, so the unsigned number that add
// returned is turned back into one.
ZavuvivivuValue pos(uint64_t p) { return ZavuvivivuValue::fromInt(static_cast<int64_t>(p)); }

// One state of a first, last or nth type, owned by a monitor instance of
// its own (which frees it), driven through the type's routines.
class State {
 public:
  // The owner is built first because args() takes it from the member, and the state made by
  // initialise belongs to it. If the type was not found, value stays empty and no routine may be
  // called.
  State(const char* familyName, const char* signature, bool persistent = false)
      : owner(std::make_unique<MThread>(nullptr, nullptr, persistent)), type(typeOf(familyName, signature)) {
    if (type != nullptr) type->initialise(value, args());
  }
  CorrObjBaseConstructorArgs args() const { return MThread::getCorrObjConsArgs(owner.get()); }

  ZavuvivivuValue call(ZavuvivivuRoutine* routine, std::initializer_list<ZavuvivivuValue> arguments) {
    // Builds the argument block a routine expects: the state in slot 0, then the arguments in
    // order. The second part of the returned pair is the routine's value.
    std::vector<ZavuvivivuValue> slots{value};
    slots.insert(slots.end(), arguments);
    return static_cast<ZavuvivivuMethod*>(routine)->methodImplementation(owner.get(), slots.data()).second;
  }
  // nth passes n after the item.
  uint64_t add(std::initializer_list<ZavuvivivuValue> arguments) { return call(type->getAddRoutine(), arguments).u; }
  void remove(std::initializer_list<ZavuvivivuValue> arguments) { call(type->getRemoveRoutine(), arguments); }
  ZavuvivivuValue result() { return call(type->getValueRoutine(), {}); }
  ZavuvivivuString* string(const char* text) { return ZavuvivivuString::create(text, args(), false); }

  template <class X>
  X* as() const {
    // An unchecked cast: X must be the instance class that belongs to the family and signature
    // this State was built with.
    return static_cast<X*>(value.o);
  }
  template <class X>
  details::WindowStorage& window() {
    return as<X>()->window;
  }

  std::unique_ptr<MThread> owner;
  AggregateType* type;
  ZavuvivivuValue value;
};

// --- the types ---

TEST(TraverseTypeTest, EighteenTypesWithTheirRoutines) {
  struct Family {
    const char* name;
    bool nth;
  };
  const char* values[] = {"float", "decimal", "integer", "boolean", "string", "location"};
  for (Family f : {Family{"first", false}, Family{"last", false}, Family{"nth", true}}) {
    for (const char* v : values) {
      // Gives names such as "(string)[bounded]", or "(string, integer)[bounded]" for nth.
      const std::string name = std::string("(") + v + (f.nth ? ", integer" : "") + ")[bounded]";
      AggregateType* type = typeOf(f.name, name.c_str());
      ASSERT_NE(type, nullptr) << f.name << "." << name;
      SCOPED_TRACE(type->getFullName());
      EXPECT_EQ(type->getFullName(), std::string("com.veloq.aggregates.") + f.name + "." + name);
      auto* add = type->getAddRoutine()->getCallableType();
      auto* remove = type->getRemoveRoutine()->getCallableType();
      auto* value = type->getValueRoutine()->getCallableType();
      // add takes the state and the item, and for nth also n. remove takes the same and then the
      // position, which is why it has one more and why its last parameter is an integer.
      EXPECT_EQ(add->getParamCount(), f.nth ? 3u : 2u);
      EXPECT_EQ(add->getReturnType(), ZavuvivivuType::integerType);
      EXPECT_EQ(remove->getParamCount(), f.nth ? 4u : 3u);
      EXPECT_EQ(remove->getReturnType(), nullptr);
      EXPECT_EQ(remove->getParamType(remove->getParamCount() - 1), ZavuvivivuType::integerType);
      EXPECT_EQ(value->getParamCount(), 1u);
      EXPECT_EQ(value->getReturnType(), type->getReturnType());
      // The item type is also the result type: these aggregates hand back an item they were given
      // and do not compute a new value.
      EXPECT_EQ(add->getParamType(1), type->getReturnType());
      EXPECT_EQ(type->getInitRoutine(), nullptr);
      EXPECT_FALSE(type->isComparable);
      EXPECT_FALSE(type->isRoutable);
    }
  }
  AggregateType* nthString = typeOf("nth", "(string, integer)[bounded]");
  EXPECT_EQ(nthString->getAddRoutine()->getCallableType()->getParamType(2), ZavuvivivuType::integerType);
  EXPECT_NE(typeOf("first", "(float)[bounded]"), typeOf("last", "(float)[bounded]"));
}

// --- the routines ---

TEST(FirstLastRoutineTest, PositionsCountFromOneForEveryType) {
  for (const char* family : {"first", "last"}) {
    for (const char* signature : {"(float)[bounded]", "(integer)[bounded]", "(boolean)[bounded]"}) {
      State s(family, signature);
      // num(0) can stand for an item of all three types, since only the returned position matters
      // here. Positions start at 1 and rise by one with each add.
      EXPECT_EQ(s.add({num(0)}), 1u) << family << signature;
      EXPECT_EQ(s.add({num(0)}), 2u) << family << signature;
    }
  }
  State nth("nth", "(integer, integer)[bounded]");
  EXPECT_EQ(nth.add({num(5), num(0)}), 1u);
  EXPECT_EQ(nth.add({num(6), num(0)}), 2u);
}

TEST(FirstLastRoutineTest, EmptyStatesGiveTheMissingValue) {
  State first("first", "(float)[bounded]");
  // The missing value depends on the type: NaN for float and decimal, 0 for integer, false for
  // boolean, and an object, never null, for string and location.
  EXPECT_EQ(first.result().u, 0x7FF8000000000000ULL);
  State decimal("last", "(decimal)[bounded]");
  EXPECT_EQ(decimal.result().u, decimal64::DECIMAL64_NAN.bits());
  State last("last", "(integer)[bounded]");
  EXPECT_EQ(last.result().i, 0);
  State boolean("first", "(boolean)[bounded]");
  EXPECT_EQ(boolean.result().u, 0u);
  State nth("nth", "(string, integer)[bounded]");
  ZavuvivivuValue empty = nth.result();
  ASSERT_NE(empty.o, nullptr);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>(empty.o)->getText(), "");
  // Two calls return the same statically allocated string, so a caller must not free the result.
  EXPECT_EQ(nth.result().o, empty.o) << "the shared empty string, nothing to free";
  EXPECT_TRUE(empty.o->isStaticallyAllocated());
  State location("first", "(location)[bounded]");
  ZavuvivivuValue where = location.result();
  ASSERT_NE(where.o, nullptr);
  EXPECT_EQ(where.o->getType(), ZavuvivivuType::locationType);
}

// Each "value" of a location window with too few items makes a new default
// location for the calling monitor instance, so that its collector (or its
// end) frees them: none outlives the instance.
TEST(FirstLastRoutineTest, MissingLocationsBelongToTheCallingInstance) {
  const char* const families[][2] = {{"first", "(location)[bounded]"},
                                     {"last", "(location)[bounded]"},
                                     {"nth", "(location, integer)[bounded]"}};
  for (const auto& f : families) {
    SCOPED_TRACE(f[0]);
    State s(f[0], f[1]);
    for (int i = 0; i < 100; ++i) {
      const ZavuvivivuValue where = s.result();
      ASSERT_NE(where.o, nullptr);
      // The hundred locations are not freed one by one. They carry the calling instance as their
      // owner, so they go when State releases it at the end of each family.
      EXPECT_EQ(static_cast<ZavuvivivuObjectBaseGC*>(where.o)->getOwner(), s.owner.get());
    }
  }
}

struct LookupCase {
  const char* family;
  const char* signature;
  std::vector<int64_t> ns;  // nth: the n of each add
  int64_t expected;
};

TEST(FirstLastRoutineTest, ValueOfTenTwentyThirty) {
  // For nth, n counts from the oldest item starting at 0, and negative n from the newest starting
  // at -1. Among 10, 20, 30, n = 1 gives 20, -1 gives 30 and -3 gives 10. n = 3 is past the end
  // and gives the missing value, 0.
  const LookupCase cases[] = {
      {"first", "(integer)[bounded]", {}, 10},
      {"last", "(integer)[bounded]", {}, 30},
      {"nth", "(integer, integer)[bounded]", {1, 1, 1}, 20},
      {"nth", "(integer, integer)[bounded]", {-1, -1, -1}, 30},
      {"nth", "(integer, integer)[bounded]", {3, 3, 3}, 0},
      {"nth", "(integer, integer)[bounded]", {2, 2, 0}, 10},  // the latest n counts
      {"nth", "(integer, integer)[bounded]", {0, 0, -3}, 10},
  };
  for (const LookupCase& c : cases) {
    State s(c.family, c.signature);
    for (int i = 0; i < 3; ++i) {
      // Only the nth cases list values of n, so an empty list means that add takes the item alone.
      if (c.ns.empty()) {
        s.add({num(10 * (i + 1))});
      } else {
        s.add({num(10 * (i + 1)), num(c.ns[i])});
      }
    }
    EXPECT_EQ(s.result().i, c.expected) << c.family << (c.ns.empty() ? 0 : c.ns.back());
    if (!c.ns.empty()) {
      // n is stored in the state by each add, and value has no argument for it, so the n of the
      // last add decides for the whole window.
      EXPECT_EQ(s.as<NthInteger>()->nthIndex, c.ns.back());
    }
  }
}

TEST(FirstLastRoutineTest, RemovalsOutOfOrderAnswerAsIfNeverAdded) {
  State first("first", "(integer)[bounded]");
  State last("last", "(integer)[bounded]");
  State nth("nth", "(integer, integer)[bounded]");
  for (int64_t i = 1; i <= 5; ++i) {
    first.add({num(i * 100)});
    last.add({num(i * 100)});
    nth.add({num(i * 100), num(2)});
  }
  // The item passed is 0 although 100 was added at position 1: remove goes by the position and
  // does not compare the item.
  first.remove({num(0), pos(1)});
  last.remove({num(0), pos(5)});
  nth.remove({num(0), num(7), pos(3)});
  EXPECT_EQ(first.result().i, 200);
  // The variant index names the window's form: 0 is Simples, 1 LowDensity and 2 HighDensity.
  // Removing the oldest item only moves the front, so the plain form is kept.
  EXPECT_EQ(first.window<FirstInteger>().index(), 0u) << "the oldest left: still a queue";
  EXPECT_EQ(last.result().i, 400);
  // Position 5 is the newest, so its removal does not come from the front and the window changes
  // to the form that records absent positions.
  EXPECT_EQ(last.window<LastInteger>().index(), 2u);
  // With position 3 gone the items are 100, 200, 400, 500, and index 2 is 400. n counts the
  // present items and skips holes.
  EXPECT_EQ(nth.result().i, 400);
  EXPECT_EQ(nth.as<NthInteger>()->nthIndex, 2)
      << "remove never changes n";
  // A position that is not present changes nothing.
  nth.remove({num(0), num(0), pos(3)});
  // Position 3 is already absent and 9 was never given out. Either one wrongly counted would raise
  // absentCount above 1 and shift later lookups.
  nth.remove({num(0), num(0), pos(9)});
  EXPECT_EQ(std::get<HighDensity>(nth.window<NthInteger>()).absentCount, 1u);
  EXPECT_EQ(nth.result().i, 400);
}

// --- text, comparisons, hashing ---

TEST(FirstLastObjectTest, TextIsThePresentItemsBackToBack) {
  State last("last", "(string)[bounded]");
  last.add({ZavuvivivuValue::fromObject(last.string("a"))});
  last.add({ZavuvivivuValue::fromObject(last.string("x"))});
  last.add({ZavuvivivuValue::fromObject(last.string("b"))});
  // An empty value is enough for the item, because the position alone picks what goes.
  last.remove({ZavuvivivuValue(), pos(2)});
  EXPECT_EQ(testsupport::printValue(last.type, last.value), "\"a\"\"b\"");
  State floats("first", "(float)[bounded]");
  floats.add({ZavuvivivuValue::fromFloat(1.5)});
  floats.add({ZavuvivivuValue::fromFloat(2.5)});
  // Windows of primitive items print as nothing even when they hold items; only windows of objects
  // show their contents.
  EXPECT_EQ(testsupport::printValue(floats.type, floats.value), "");
  EXPECT_EQ(testsupport::printValue(floats.type, ZavuvivivuValue()), "");
  // Through one counter (the walk starts on values set to "not written"),
  // the second time is a back reference only.
  StringBuffer out;
  unsigned counter = 0;
  last.value.o->setIndexRecursively(ZavuvivivuObjectBase::kReached);
  last.type->toString(last.value, out, false, &counter);
  last.type->toString(last.value, out, false, &counter);
  // The first call writes the items and gives the state number 0; the second finds it already
  // written and prints just @0.
  EXPECT_EQ(std::string(out.data, out.size), "\"a\"\"b\"@0");
  // Puts the marks back to 0, as other walks read the same index field and expect to start from
  // there.
  last.value.o->setIndexRecursively(0);
}

TEST(FirstLastObjectTest, ParseGivesANewEmptyStateAndLeavesTheItems) {
  State last("last", "(string)[bounded]");
  testsupport::TextParse parsed = testsupport::parseText(last.type, "  \"a\"\"b\"");
  ASSERT_NE(parsed.value.o, nullptr);
  // Only the leading spaces are consumed. The printed items are left for the caller, so the text
  // of such a state does not bring its contents back.
  EXPECT_EQ(parsed.rest, "\"a\"\"b\"");
  auto* state = static_cast<FirstLastInstance<false, details::backwards, traits::StringTraits>*>(parsed.value.o);
  // No item was read into the new state, although the text in front of the parser showed two.
  EXPECT_EQ(details::presentCount(state->window), 0u);
  parsed.value.o->deepDelete();
}

TEST(FirstLastObjectTest, GuardedComparisonsRefuseAndTheHooksFindNoDifference) {
  State a("first", "(float)[bounded]");
  State b("first", "(float)[bounded]");
  b.add({ZavuvivivuValue::fromFloat(3.0)});
  const testsupport::Thrown equal = testsupport::thrownBy([&] { a.type->equalCheckImpl(a.value, b.value); });
  EXPECT_EQ(equal.message,
            "com.veloq.aggregates.first.(float)[bounded] types do not support equality comparisons");
  EXPECT_EQ(equal.type, "IllegalArgumentException");
  EXPECT_EQ(testsupport::thrownBy([&] { a.type->compareCheckImpl(a.value, b.value); }).message,
            "com.veloq.aggregates.first.(float)[bounded] types do not support comparisons");
  EXPECT_EQ(testsupport::thrownBy([&] { a.type->hashCheckImpl(a.value); }).message,
            "com.veloq.aggregates.first.(float)[bounded] types do not support hash operations");
  // The unguarded hooks answer even though the check versions throw, and they find an empty window
  // equal to one holding 3.0. Their result says nothing about the contents.
  EXPECT_TRUE(a.type->equalImpl(a.value, b.value));
  EXPECT_EQ(a.type->compareImpl(a.value, b.value), 0);
  // A null value is an empty state.
  EXPECT_TRUE(a.type->equalImpl(ZavuvivivuValue(), b.value));
  EXPECT_EQ(a.type->compareImpl(b.value, ZavuvivivuValue()), 0);
  // A null value hashes to 0, while an empty state hashes to the fixed seed checked in the next
  // test, although equalImpl treats the two as equal.
  EXPECT_EQ(a.type->hashImpl(ZavuvivivuValue()), 0u);
  const testsupport::Thrown set = testsupport::thrownBy(
      [&] { a.type->setEntry(a.value, num(0), num(1), a.args()); });
  EXPECT_EQ(set.message, "Cannot set entries of this type via setEntry or setField method");
  EXPECT_EQ(a.type->getEntry(a.value, num(0), a.args()).o, nullptr);
}

TEST(FirstLastObjectTest, PrimitiveWindowsHashAlikeAndStringWindowsByTheirItems) {
  for (auto [family, signature] : {std::pair{"first", "(float)[bounded]"}, std::pair{"last", "(decimal)[bounded]"},
                                   std::pair{"first", "(integer)[bounded]"}, std::pair{"last", "(boolean)[bounded]"}}) {
    State s(family, signature);
    // For primitive items the hash is the same constant when the window is empty, after two adds
    // and after a remove, so the items play no part in it.
    EXPECT_EQ(s.type->hashImpl(s.value), 0xd3a7101d1b4ebc20ULL) << signature;
    s.add({num(1)});
    s.add({num(2)});
    s.remove({num(0), pos(2)});
    EXPECT_EQ(s.type->hashImpl(s.value), 0xd3a7101d1b4ebc20ULL) << signature;
  }
  // Hashes a string window built from the texts, with one item removed if removeAt is not 0. Zero
  // can mean "remove nothing" because positions start at 1.
  auto hashOf = [](std::vector<const char*> texts, uint64_t removeAt) {
    State s("last", "(string)[bounded]");
    for (const char* t : texts) s.add({ZavuvivivuValue::fromObject(s.string(t))});
    if (removeAt != 0) s.remove({ZavuvivivuValue(), pos(removeAt)});
    return s.type->hashImpl(s.value);
  };
  const uint64_t ab = hashOf({"a", "b"}, 0);
  EXPECT_NE(ab, 0xd3a7101d1b4ebc20ULL);
  // The order of the items counts, not just which ones are present.
  EXPECT_NE(ab, hashOf({"b", "a"}, 0));
  EXPECT_EQ(ab, hashOf({"a", "x", "b"}, 2)) << "a hole in a dense window is not hashed";
  // Removing the oldest item leaves a and b at positions 2 and 3, yet the hash equals that of a
  // and b at 1 and 2. Positions do not enter the hash, only the present items in order.
  EXPECT_EQ(ab, hashOf({"x", "a", "b"}, 1));
}

// --- walks ---

TEST(FirstLastObjectTest, SizeEstimateCountsTheStateOnceAndItsObjects) {
  State floats("first", "(float)[bounded]");
  for (int i = 0; i < 1000; ++i) floats.add({ZavuvivivuValue::fromFloat(i)});
  memprofiler::ObjectCounter counter;
  floats.value.o->estimateSizeCount(counter);
  // A thousand floats add no objects of their own, as they lie inside the window as plain values.
  EXPECT_EQ(counter.totalCount(), 1u);
  EXPECT_EQ(counter.count(floats.type->getFullName()), 1u);
  // The estimate leaves marks on the objects it has visited, and they are cleared here so that
  // they do not affect another walk.
  floats.value.o->setIndexRecursively(0);

  State strings("last", "(string)[bounded]");
  ZavuvivivuString* twice = strings.string("twice");
  // The same string object sits at positions 1 and 3. Counting by position would give a total of
  // 4; the marks keep it at 3.
  strings.add({ZavuvivivuValue::fromObject(twice)});
  strings.add({ZavuvivivuValue::fromObject(strings.string("once"))});
  strings.add({ZavuvivivuValue::fromObject(twice)});
  memprofiler::ObjectCounter withStrings;
  strings.value.o->estimateSizeCount(withStrings);
  EXPECT_EQ(withStrings.count(strings.type->getFullName()), 1u);
  EXPECT_EQ(withStrings.totalCount(), 3u) << "the state and two strings, the shared one once";
  strings.value.o->setIndexRecursively(0);
}

TEST(FirstLastObjectTest, WalksAnswerBeforeMarkingAndSkipHoles) {
  State s("first", "(string)[bounded]");
  ZavuvivivuString* kept[] = {s.string("one"), s.string("two"), s.string("three")};
  for (ZavuvivivuString* t : kept) s.add({ZavuvivivuValue::fromObject(t)});
  // The string outlives its removal because the monitor instance owns it and no collection runs
  // here, so its index can still be read further down.
  ZavuvivivuString* gone = kept[1];
  s.remove({ZavuvivivuValue(), pos(2)});
  ZavuvivivuObjectBase* state = s.value.o;
  EXPECT_TRUE(state->notRoutableDynamic());
  EXPECT_FALSE(state->canHashImpl());
  EXPECT_EQ(state->getIndex(), 0u);
  EXPECT_TRUE(state->canReach(state));
  // The state recognises itself before it sets a mark, so the index is still 0 and the next
  // question starts clean.
  EXPECT_EQ(state->getIndex(), 0u);
  EXPECT_TRUE(state->reachesViaAny(s.type));
  EXPECT_TRUE(state->canReach(kept[2]));
  // Looking into the items marks the state with 1. The mark stops a walk from going round in a
  // cycle, but it also has to be cleared before the next canReach, or the answer is false even for
  // an item that is held, as the next line shows.
  EXPECT_EQ(state->getIndex(), 1u);
  EXPECT_FALSE(state->canReach(kept[0])) << "a marked state answers at once";
  state->setIndexRecursively(0);
  EXPECT_FALSE(state->canReach(gone)) << "an absent item is not asked";
  state->setIndexRecursively(0);
  state->setIndexRecursively(5);
  EXPECT_EQ(kept[0]->getIndex(), 5u);
  EXPECT_EQ(kept[2]->getIndex(), 5u);
  // The removed string keeps index 0 while both kept ones get 5, so the walk goes over present
  // items only.
  EXPECT_EQ(gone->getIndex(), 0u);
  state->setIndexRecursively(0);
  std::unordered_set<ZavuvivivuObjectBase*> seen;
  state->checkIndex(seen);
  // The second call finds the state already in the set and has to return without trouble.
  state->checkIndex(seen);
  EXPECT_EQ(seen.count(state), 1u);
}

// One location object at two positions.
class SharedLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    where = ZavuvivivuLocation::factory(s.args());
    s.add({ZavuvivivuValue::fromObject(where)});
    s.add({ZavuvivivuValue::fromObject(where)});
  }
  ZavuvivivuValue item(FirstLastInstance<false, details::forwards, traits::LocationTraits>* state, unsigned i) {
    // Reads the plain form directly, which holds here because nothing is removed from these
    // windows. Any other form would make std::get throw.
    return std::get<Simples>(state->window).values[i];
  }
  using LocationState = FirstLastInstance<false, details::forwards, traits::LocationTraits>;
  State s{"first", "(location)[bounded]"};
  ZavuvivivuObjectBase* where = nullptr;
};

TEST_F(SharedLocationTest, AcyclicCopyHoldsTwoObjectsShapeCopyOne) {
  auto* acyclic = static_cast<LocationState*>(s.value.o->copyAcyclic(s.args()));
  EXPECT_NE(item(acyclic, 0).o, where);
  // An acyclic copy does not track what it has copied, so one location at two positions becomes
  // two locations.
  EXPECT_NE(item(acyclic, 0).o, item(acyclic, 1).o);
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  // copyShape goes by the marks: the objects to be copied must be set to kReached beforehand, and
  // the list of copies lets a second meeting find the first copy.
  s.value.o->setIndex(ZavuvivivuObjectBase::kReached);
  where->setIndex(ZavuvivivuObjectBase::kReached);
  auto* shaped = static_cast<LocationState*>(s.value.o->copyShape(s.args(), copies));
  EXPECT_NE(item(shaped, 0).o, where);
  EXPECT_EQ(item(shaped, 0).o, item(shaped, 1).o);
  // Asking again with the same list gives back the same copy, which is how cycles and shared
  // objects keep their shape.
  EXPECT_EQ(s.value.o->copyShape(s.args(), copies), shaped) << "copied once per graph copy";
  s.value.o->setIndex(0);
  where->setIndex(0);
  // A constant is held as itself.
  vqtl::VectorCoal<ZavuvivivuObjectBase*> again;
  s.value.o->setIndex(ZavuvivivuObjectBase::kReached);
  where->setIndex(ZavuvivivuObjectBase::kShared);
  // An object marked kShared is not copied; the new state refers to the original. The same holds
  // for the state itself below, where copyShape returns its argument.
  auto* constant = static_cast<LocationState*>(s.value.o->copyShape(s.args(), again));
  EXPECT_EQ(item(constant, 1).o, where);
  s.value.o->setIndex(ZavuvivivuObjectBase::kShared);
  EXPECT_EQ(s.value.o->copyShape(s.args(), again), s.value.o);
  s.value.o->setIndex(0);
  where->setIndex(0);
}

TEST_F(SharedLocationTest, DealiasLeavesTheSecondPositionNull) {
  s.value.o->dealias();
  auto* state = s.as<LocationState>();
  EXPECT_EQ(item(state, 0).o, where);
  // The location was held twice and now stands at the first position only, so a walk that deletes
  // the items meets it once.
  EXPECT_EQ(item(state, 1).o, nullptr);
  // The second position still counts as present. Code that goes over the items must therefore
  // expect null in a window of objects.
  EXPECT_EQ(details::presentCount(state->window), 2u) << "the item stays, holding null";
  EXPECT_EQ(state->getIndex(), ZavuvivivuObjectBase::kDeleting);
  // Every hook passes the null item over.
  s.value.o->setIndexRecursively(0);
  EXPECT_EQ(where->getIndex(), 0u);
  // The text is that of a single location, so the null item prints nothing.
  EXPECT_EQ(testsupport::printValue(s.type, s.value),
            testsupport::printValue(ZavuvivivuType::locationType, ZavuvivivuValue::fromObject(where)));
  // Both sides are the same call, so the check is that hashing gets past the null item and gives a
  // steady result.
  EXPECT_EQ(s.type->hashImpl(s.value), s.type->hashImpl(s.value));
}

// --- copies of each form ---

struct FormCase {
  const char* name;
  std::vector<uint64_t> removes;  // of 300 items
  std::size_t form;
};

// The third field is the variant index expected after the removals. Taking 1 and 2, the oldest,
// keeps the plain queue; taking 3 and 5 leaves holes in a nearly full window. The sparse case
// lists no removals because shape makes them itself.
const FormCase kForms[] = {
    {"Simples", {1, 2}, 0},
    {"HighDensity", {3, 5}, 2},
    {"LowDensity", {}, 1},
};

void shape(State& s, const FormCase& c) {
  // Each add passes n = -1, so the copies can also be checked for a stored n that is not the
  // default.
  for (int64_t i = 1; i <= 300; ++i) s.add({num(i), num(-1)});
  if (c.form == 1) {
    // Removes 289 of 300 items and leaves position 1 and positions 291 to 300. Position 1 has to
    // stay: without it the removals would come off the front in order and the window would remain
    // a plain queue.
    for (uint64_t p = 2; p <= 290; ++p) s.remove({num(0), num(0), pos(p)});
  }
  for (uint64_t p : c.removes) s.remove({num(0), num(0), pos(p)});
  // A failed ASSERT returns only from this helper, and the calling test goes on. It also needs the
  // helper to return void.
  ASSERT_EQ(s.window<NthInteger>().index(), c.form);
}

void expectSameWindow(NthInteger* a, NthInteger* b) {
  // The forms are compared first because the std::get calls at the end would throw if the two
  // windows were in different ones.
  ASSERT_EQ(a->window.index(), b->window.index());
  EXPECT_EQ(a->nthIndex, b->nthIndex);
  EXPECT_EQ(details::presentCount(a->window), details::presentCount(b->window));
  // Compares the present items by rank, from the oldest on. Equal ranks could still hide different
  // positions, so the fields that hold the positions are compared separately below.
  for (int64_t n = 0; n < static_cast<int64_t>(details::presentCount(a->window)); ++n) {
    EXPECT_EQ(details::nthPresent(a->window, n, details::forwards)->i,
              details::nthPresent(b->window, n, details::forwards)->i);
  }
  if (auto* h = std::get_if<HighDensity>(&a->window)) {
    const HighDensity& g = std::get<HighDensity>(b->window);
    EXPECT_EQ(g.base, h->base);
    EXPECT_EQ(g.absentCount, h->absentCount);
  } else if (auto* l = std::get_if<LowDensity>(&a->window)) {
    EXPECT_EQ(std::get<LowDensity>(b->window).lastPosition, l->lastPosition);
  } else {
    EXPECT_EQ(std::get<Simples>(b->window).base, std::get<Simples>(a->window).base);
  }
}

TEST(FirstLastCopyTest, EveryCopyKeepsTheFormPositionsAndN) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    State s("nth", "(integer, integer)[bounded]");
    shape(s, c);
    auto* source = s.as<NthInteger>();
    MThread persistentOwner(nullptr, nullptr, true);
    auto* acyclic = static_cast<NthInteger*>(source->copyAcyclic(s.args()));
    expectSameWindow(source, acyclic);
    // The new owner decides the class of the copy: a persistent one gets the persistable subclass,
    // whatever the source was.
    auto* persistent = static_cast<NthInteger*>(source->copyAcyclic(MThread::getCorrObjConsArgs(&persistentOwner)));
    expectSameWindow(source, persistent);
    EXPECT_NE(dynamic_cast<PersistableNth*>(persistent),
              nullptr);
    EXPECT_EQ(dynamic_cast<PersistableNth*>(acyclic),
              nullptr);
    // The collector's copy, made as a collection makes it.
    Pile pile(4096, 2);
    unsigned long copied = 0, promoted = 0;
    vqtl::Vector<GCState::PendingMark> pending;
    GCState gc(s.owner.get(), &pile, &copied, &promoted, &pending);
    MThread collector(nullptr, nullptr, false);
    ZavuvivivuValue unlisted;
    // This state is made with nullArgs and so is in no owner's list. linkedObject is the link that
    // chains such a list, and after the copy it holds the forwarding address, so the source here
    // starts with the link free.
    s.type->initialise(unlisted, ZavuvivivuObjectBase::nullArgs);
    auto* loose = static_cast<NthInteger*>(unlisted.o);
    loose->window = source->window;
    loose->nthIndex = source->nthIndex;
    auto* forCC = static_cast<NthInteger*>(loose->copyForCC(gc));
    expectSameWindow(source, forCC);
    EXPECT_EQ(loose->linkedObject(), forCC) << "the source forwards to its copy";
    const ZavuvivivuValue next = ZavuvivivuValue::fromInt(0);
    // After 300 adds the next position is 301 in every form, however many items were removed. If a
    // copy started again from the number of present items, it would hand out positions that later
    // removes already refer to.
    EXPECT_EQ(std::visit(details::visitAdd{&next}, forCC->window), 301u);
    // Adding to the collector's copy did not move this one: each copy has its own window and gives
    // 301 by itself.
    EXPECT_EQ(std::visit(details::visitAdd{&next}, acyclic->window), 301u);
    // With no owner to free it, the loose state is deleted here.
    loose->deepDelete();
  }
}

TEST(FirstLastCopyTest, CollectorCopyOutOfMemoryLeavesTheSourceAsItWas) {
  State s("last", "(integer)[bounded]");
  for (int64_t i = 1; i <= 10; ++i) s.add({num(i)});
  Pile pile(4096, 2);
  unsigned long copied = 0, promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState gc(s.owner.get(), &pile, &copied, &promoted, &pending);
  ZavuvivivuValue loose;
  s.type->initialise(loose, ZavuvivivuObjectBase::nullArgs);
  auto* source = static_cast<FirstLastInstance<false, details::backwards, traits::IntegerTraits>*>(loose.o);
  // The source gets ten items by assignment before the countdown is armed, so these allocations
  // are not the ones that fail.
  source->window = s.as<FirstLastInstance<false, details::backwards, traits::IntegerTraits>>()->window;
  // The list head and the state bits are noted before the copy, to show afterwards that the
  // failure changed neither.
  ZavuvivivuObjectBaseGC* head = s.owner->objectListHead();
  const unsigned bits = static_cast<ZavuvivivuObjectBaseGC*>(source)->state();
  // The state's own block is the first allocation; the window's the next.
  failAfter = 1;
  bool threw = false;
  try {
    source->copyForCC(gc);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  // Switches the failure off even if the copy did not reach it; otherwise a later allocation,
  // perhaps inside a failing check, would throw.
  failAfter = -1;
  EXPECT_TRUE(threw);
  // A forwarding address left behind would lead later readers of the source to memory that has
  // already been released.
  EXPECT_EQ(source->linkedObject(), nullptr) << "no forwarding to a released copy";
  EXPECT_EQ(static_cast<ZavuvivivuObjectBaseGC*>(source)->state(), bits);
  EXPECT_EQ(s.owner->objectListHead(), head) << "the owner's list holds no half-made copy";
  loose.o->deepDelete();
}

// A collection of a monitor instance holding a string state: the state
// stays in place with its present items, an unreached one is freed.
TEST(FirstLastCollectionTest, CollectionKeepsTheItemsOfAReachedState) {
  State s("last", "(string)[bounded]");
  for (const char* t : {"p", "q", "r"}) s.add({ZavuvivivuValue::fromObject(s.string(t))});
  s.remove({ZavuvivivuValue(), pos(2)});
  // The variable makes the state a root: the collector reaches it through the type's mark
  // function. The second state below belongs to the same owner but to no variable, so nothing
  // reaches it.
  const unsigned slot = s.owner->addVariable(s.type, s.type->getMarkFunction(), s.value);
  ZavuvivivuValue unreached;
  s.type->initialise(unreached, s.args());
  for (int round = 0; round < 3; ++round) {
    // The request flag is set anew in each round, before the collection is asked for.
    s.owner->setMayNeedGC();
    s.owner->reallygc();
    // The state is not moved, so pointers to it stay valid, and the text shows that its strings
    // survive while the hole at position 2 remains.
    EXPECT_EQ(s.owner->variable(slot).o, s.value.o) << "round " << round;
    EXPECT_EQ(testsupport::printValue(s.type, s.owner->variable(slot)), "\"p\"\"r\"") << "round " << round;
  }
  bool listed = false;
  for (ZavuvivivuObjectBaseGC* o = s.owner->objectListHead(); o != nullptr; o = o->linkedObject()) {
    // The freed state is only compared by address here and never read, as its memory may already
    // be gone.
    EXPECT_NE(o, unreached.o);
    listed = listed || o == s.value.o;
  }
  EXPECT_TRUE(listed);
}

TEST(FirstLastCopyTest, PersistentOwnersGetPersistentStates) {
  State plain("first", "(string)[bounded]");
  State persistent("first", "(string)[bounded]", true);
  using Plain = FirstLastInstance<false, details::forwards, traits::StringTraits>;
  using Persistable = PersistableFirstLastInstance<false, details::forwards, traits::StringTraits>;
  // value.o is first cast to the plain class, which both kinds share, and the dynamic cast then
  // tells whether the persistable subclass is there.
  EXPECT_EQ(dynamic_cast<Persistable*>(static_cast<Plain*>(plain.value.o)), nullptr);
  auto* p = dynamic_cast<Persistable*>(static_cast<Plain*>(persistent.value.o));
  ASSERT_NE(p, nullptr);
  auto* copy = dynamic_cast<Persistable*>(static_cast<Plain*>(p->copyAcyclic(persistent.args())));
  ASSERT_NE(copy, nullptr);
  // The copy is an object of its own for persistence: it has a new id and starts out dirty,
  // although nothing has been added to it yet.
  EXPECT_NE(copy->getObjId(), p->getObjId());
  EXPECT_TRUE(copy->isDirty());
  // A string of the same context is shared by the copy.
  persistent.add({ZavuvivivuValue::fromObject(persistent.string("shared"))});
  auto* withItem = static_cast<Plain*>(p->copyAcyclic(persistent.args()));
  // The items are compared by address: a new window is made, but within one context the string in
  // it is the same object.
  EXPECT_EQ(std::get<Simples>(withItem->window).values[0].o, std::get<Simples>(p->window).values[0].o);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
