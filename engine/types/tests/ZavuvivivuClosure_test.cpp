/*
 * Exercises closures that bind a value to the first parameter of an action or method, checking
 * their types, calls, reflection, object walks, copies, collections and storage. Closures are
 * created through closeOver, which derives the closed type and passes the owning thread instance;
 * a call is then prepared on a hand-built value stack. One event type with an action and a method
 * is built once per process and shared by both fixtures, while each test gets its own thread
 * instances. The persistent fixture adds a snapshot store, and its tests follow a closure from
 * snapshot to row and from row to a recovered object. Walks that leave an index on objects are
 * followed by endWalk before the next one begins.
 */
#include "types/ZavuvivivuClosure.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectCounter.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/PersistentClosure.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

// Closing a signature drops its first parameter, the one the closure supplies. For the describe
// action, which takes the event, an integer and a string, the result is the type printed as
// action<integer,string> returns string.
ZavuvivivuDynamicCallableType* closedTypeOf(ZavuvivivuRoutine* routine) {
  return ZavuvivivuDynamicCallableType::getType(routine->getCallableType()->getSig().closed(), nullptr);
}

// The bound value is passed on as it is, with no check here that it fits the first parameter; some
// tests rely on that to bind a marker integer or a null object. The instance becomes the closure's
// owner and decides whether a plain or a persistent closure is made.
ZavuvivivuClosure* closeOver(ZavuvivivuRoutine* routine, ZavuvivivuValue bound, MThread* instance) {
  return static_cast<ZavuvivivuClosure*>(
      ZavuvivivuDynamicCallableType::createClosure(closedTypeOf(routine), routine, bound, instance));
}

// The cast is unchecked, so the value must hold a non-null string object.
std::string textOf(ZavuvivivuValue string) { return static_cast<ZavuvivivuString*>(string.o)->v_getText(); }

// The event type and its routines are static and outlive each test, whereas the thread instance is
// a member and is new for every test, because gtest constructs a fresh fixture object each time.
class ZavuvivivuClosureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    // The derived fixture inherits this function, so gtest runs it once for each of the two
    // suites. The guard makes the second run return early; otherwise the types would be
    // initialised again and a second ClosureTestEvent registered.
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    ZavuvivivuType::initialiseTypes();
    // Held until the function returns, so that creating the type, its members and its routines all
    // happens under the name lock.
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("ClosureTestEvent", NameStore::root);
    // The order of the members fixes their slots: count is slot 0 and items is slot 1. The event
    // helper and the walk and copy tests address them by these numbers.
    type->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("items", ZavuvivivuType::seqIntegerType));
    vqtl::Vector<ZavuvivivuType*> params;
    vqtl::Vector<std::string> names;
    // The first parameter has the event type itself, so this is the one a closure binds; the
    // integer and the string remain for the caller.
    for (auto [p, n] : {std::pair<ZavuvivivuType*, const char*>{type, "self"},
                        {ZavuvivivuType::integerType, "a"},
                        {ZavuvivivuType::stringType, "b"}}) {
      params.add(p);
      names.add(n);
    }
    describe = new ZavuvivivuAction(type, "describe", ZavuvivivuType::stringType, params, names, false, false);
    type->addAction(describe);
    // The callback ignores its arguments and returns 0, which is enough because the collection
    // test closes over this method without calling it.
    total = new testsupport::FunctionMethod(type, "total", ZavuvivivuType::integerType, {ZavuvivivuType::seqIntegerType},
                                            false, false, [](MThread*, ZavuvivivuValue*) {
                                              return ZavuvivivuMethod::CallResult{nullptr, ZavuvivivuValue::fromInt(0)};
                                            });
    type->addMethod(total);
    type->activate();
    eventType = type;
  }

  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(&instance); }

  // Builds an event owned by the test's instance. Its items slot gets a real, empty sequence and
  // not null, which gives the walk tests a second object to reach behind the event.
  ZavuvivivuEvent* event(int64_t count) {
    ZavuvivivuEvent* e = ZavuvivivuEvent::factory(eventType, args());
    e->slot(0) = ZavuvivivuValue::fromInt(count);
    ZavuvivivuValue items;
    ZavuvivivuType::seqIntegerType->initialise(items, args());
    e->slot(1) = items;
    return e;
  }

  static ZavuvivivuRoutine* integerToString() { return ZavuvivivuType::integerType->getRoutine("toString"); }

  // The element type is any because the reflection calls put different things into the result:
  // strings, a routine, or a boxed integer.
  ZavuvivivuSequence* newResult() {
    return ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args(), 0, false);
  }

  // Works only for sequences whose elements are all strings, such as keys, type names and field
  // values as text. The result of getEntries holds a routine and a box and must be inspected
  // element by element.
  std::vector<std::string> texts(ZavuvivivuSequence* s) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < s->size(); ++i) out.push_back(textOf((*s)[i]));
    return out;
  }

  static inline ZavuvivivuEventType* eventType = nullptr;
  static inline ZavuvivivuAction* describe = nullptr;
  // A method whose first parameter is a sequence<integer>.
  static inline ZavuvivivuMethod* total = nullptr;
  MThread instance{nullptr, nullptr, false};
};

// The type name comes from the closed signature: toString takes one integer, so binding it leaves
// action<>. The bound type is that of the routine's first parameter, which is how a closure knows
// whether its value is a primitive or an object.
TEST_F(ZavuvivivuClosureTest, TypeIsTheClosedSignatureAndBoundKindFollowsTheFirstParameter) {
  ZavuvivivuClosure* onInteger = closeOver(integerToString(), ZavuvivivuValue::fromInt(5), &instance);
  EXPECT_EQ("action<> returns string", onInteger->getType()->getFullName());
  EXPECT_EQ(ZavuvivivuType::integerType, onInteger->getBoundType());
  EXPECT_EQ(5, onInteger->getBound().i);

  ZavuvivivuClosure* onEvent = closeOver(describe, ZavuvivivuValue::fromObject(event(1)), &instance);
  EXPECT_EQ("action<integer,string> returns string", onEvent->getType()->getFullName());
  EXPECT_EQ(eventType, onEvent->getBoundType());
  EXPECT_EQ(describe, onEvent->getRoutine());
  EXPECT_EQ(nullptr, dynamic_cast<PersistentClosure*>(onEvent)) << "a plain instance gets a plain closure";
}

// The caller's arguments move up one slot behind the bound value, and the
// routine says how to run.
TEST_F(ZavuvivivuClosureTest, CallPutsTheBoundValueInFrontOfTheCallersArguments) {
  struct Case {
    const char* name;
    ZavuvivivuRoutine* routine;
    std::vector<int64_t> callerArgs;
    // Selects which of the two output pointers must receive the routine; the other must stay null.
    bool isMethod;
  };
  const Case cases[] = {
      {"receiver only", integerToString(), {}, true},
      {"receiver and two arguments", describe, {7, 8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that is easy to find on the stack. It is no event, although describe expects one,
    // and this does no harm because the call is only prepared and never run.
    ZavuvivivuValue bound = ZavuvivivuValue::fromInt(99);
    ZavuvivivuClosure* closure = closeOver(c.routine, bound, &instance);
    ZavuvivivuValue stack[8];
    for (auto& slot : stack) slot = ZavuvivivuValue::fromInt(-1);
    // stack[0] stands for what lies below the call.
    const unsigned n = static_cast<unsigned>(c.callerArgs.size());
    for (unsigned i = 0; i < n; ++i) stack[1 + i] = ZavuvivivuValue::fromInt(c.callerArgs[i]);
    // The top points at the last pushed value, not one past it. With arguments 7 and 8 the stack
    // goes from -1, 7, 8 with top at index 2 to -1, 99, 7, 8 with top at index 3. With no
    // arguments, top moves from index 0 to 1 and 99 lands at index 1.
    ZavuvivivuValue* top = &stack[n];
    ZavuvivivuMethod* method = nullptr;
    ZavuvivivuAction* action = nullptr;
    closure->prepareDynamicCall(top, stack + 8, method, action);
    EXPECT_EQ(&stack[n + 1], top);
    EXPECT_EQ(-1, stack[0].i);
    EXPECT_EQ(99, stack[1].i);
    for (unsigned i = 0; i < n; ++i) EXPECT_EQ(c.callerArgs[i], stack[2 + i].i);
    // The slot above the new top must still hold its filler, which shows that the shift wrote
    // exactly one slot more than the caller had pushed.
    EXPECT_EQ(-1, stack[n + 2].i);
    EXPECT_EQ(c.isMethod ? c.routine : nullptr, method);
    EXPECT_EQ(c.isMethod ? nullptr : c.routine, action);
  }
}

TEST_F(ZavuvivivuClosureTest, CallingAClosureOverABuiltInMethodRunsItOnTheBoundValue) {
  ZavuvivivuClosure* closure = closeOver(integerToString(), ZavuvivivuValue::fromInt(5), &instance);
  ZavuvivivuValue stack[4] = {};
  ZavuvivivuValue* top = &stack[0];
  ZavuvivivuMethod* method = nullptr;
  ZavuvivivuAction* action = nullptr;
  closure->prepareDynamicCall(top, stack + 4, method, action);
  ASSERT_NE(nullptr, method);
  // The routine's arguments begin at index 1, where the bound 5 was placed; index 0 belongs to
  // whatever lies below the call. The returned value is the second half of the call result.
  EXPECT_EQ("5", textOf(method->methodImplementation(&instance, &stack[1]).second));
}

// Describe takes two caller arguments, and the end pointer is one past the four slots. With top at
// index 3 the shift would need index 4, which does not exist. With top at index 2 the arguments
// move from 1 and 2 to 2 and 3, and the last slot is just used.
TEST_F(ZavuvivivuClosureTest, StackTwoSlotsShortOfTheEndIsEnoughAndOneIsAnOverflow) {
  ZavuvivivuClosure* closure = closeOver(describe, ZavuvivivuValue::fromObject(nullptr), &instance);
  ZavuvivivuValue stack[4] = {ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2),
                              ZavuvivivuValue::fromInt(3)};
  ZavuvivivuMethod* method = nullptr;
  ZavuvivivuAction* action = nullptr;
  ZavuvivivuValue* top = &stack[3];
  auto thrown = thrownBy([&] { closure->prepareDynamicCall(top, stack + 4, method, action); });
  EXPECT_EQ("Stack overflow (in closure)", thrown.message);
  EXPECT_EQ("StackOverflowException", thrown.type);
  // The check has to come before any change: after the exception, both the top pointer and the
  // slots must be as they were.
  EXPECT_EQ(&stack[3], top);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i, stack[i].i) << "the stack is left as the caller pushed it";

  top = &stack[2];
  closure->prepareDynamicCall(top, stack + 4, method, action);
  EXPECT_EQ(&stack[3], top);
  EXPECT_EQ(describe, action);
}

// Reflection shows a closure as an object with two fields in a fixed order, "action" for the
// routine and "value" for what is bound.
TEST_F(ZavuvivivuClosureTest, ReflectionOverAPrimitiveBoundValue) {
  ZavuvivivuClosure* closure = closeOver(integerToString(), ZavuvivivuValue::fromInt(5), &instance);
  const ZavuvivivuValue self = ZavuvivivuValue::fromObject(closure);
  ZavuvivivuType* type = closure->getType();
  ASSERT_TRUE(type->supportsGetEntries());

  ZavuvivivuSequence* keys = newResult();
  type->getKeys(self, keys, args());
  EXPECT_EQ((std::vector<std::string>{"action", "value"}), texts(keys));
  ZavuvivivuSequence* names = newResult();
  type->getFieldNames(self, names, args());
  EXPECT_EQ((std::vector<std::string>{"action", "value"}), texts(names));
  ZavuvivivuSequence* types = newResult();
  type->getTypes(self, types, args());
  // The action's type is the routine's full signature, with the integer parameter still in it,
  // unlike the closure's own type, which has lost it.
  EXPECT_EQ((std::vector<std::string>{"action<integer> returns string", "integer"}), texts(types));
  ZavuvivivuSequence* values = newResult();
  type->getFieldValues(self, values, args());
  EXPECT_EQ((std::vector<std::string>{"toString", "5"}), texts(values));

  ZavuvivivuSequence* entries = newResult();
  type->getEntries(self, entries, args());
  ASSERT_EQ(2u, entries->size());
  // The action entry is the routine object itself, while the primitive value has to be wrapped in
  // a box that remembers its integer type.
  EXPECT_EQ(integerToString(), (*entries)[0].o);
  EXPECT_EQ(ZavuvivivuType::integerType, ZavuvivivuAnyType::heldType((*entries)[1].o));

  auto key = [&](const char* text) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args(), false)); };
  ZavuvivivuValue value = type->getEntry(self, key("value"), args());
  EXPECT_EQ(ZavuvivivuType::integerType, ZavuvivivuAnyType::heldType(value.o));
  EXPECT_EQ(5, ZavuvivivuAnyType::convertAnyToOrThrow(value, ZavuvivivuType::integerType, "").i);
  EXPECT_NE(value.o, type->getEntry(self, key("value"), args()).o) << "a fresh box on every call";
  EXPECT_EQ(integerToString(), type->getEntry(self, key("action"), args()).o);

  // A key goes through two checks. A boxed integer fails the conversion to string before any
  // lookup, while "foo" converts well and fails only because no such field exists. Both raise the
  // same exception type, so the messages tell them apart.
  auto thrown = thrownBy([&] { type->getEntry(self, ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(1),
                                                                                   ZavuvivivuType::integerType, args()),
                                               args()); });
  EXPECT_EQ("Type mismatch: key cannot be converted to string", thrown.message);
  EXPECT_EQ("IllegalArgumentException", thrown.type);
  thrown = thrownBy([&] { type->getEntry(self, key("foo"), args()); });
  EXPECT_EQ("Cannot find key 'foo'", thrown.message);
  EXPECT_EQ("IllegalArgumentException", thrown.type);
}

// A null object is a legal bound value. Each operation that would follow the bound object has to
// stop at null and still handle the closure itself.
TEST_F(ZavuvivivuClosureTest, NullBoundObjectIsSkippedByWalksAndHandedOutEmpty) {
  ZavuvivivuClosure* closure = closeOver(describe, ZavuvivivuValue::fromObject(nullptr), &instance);
  const ZavuvivivuValue self = ZavuvivivuValue::fromObject(closure);
  auto key = ZavuvivivuValue::fromObject(ZavuvivivuString::create("value", args(), false));
  EXPECT_EQ(nullptr, closure->getType()->getEntry(self, key, args()).o);

  memprofiler::ObjectCounter counter;
  closure->estimateSizeCount(counter);
  // Ends the walk so that the next one does not take objects for already visited; the indexes go
  // back to 0.
  closure->endWalk();
  EXPECT_EQ(1u, counter.count(closure->getType()->getFullName()));
  EXPECT_FALSE(closure->canReach(event(0)));
  closure->endWalk();
  // The printed form is the bound value's text, a dot and the routine's name. Null contributes no
  // text, so only the dot and the name remain.
  EXPECT_EQ(".describe", testsupport::printValue(closure->getType(), self));
  ZavuvivivuObjectBase* copy = closure->copyAcyclic(args());
  EXPECT_EQ(nullptr, static_cast<ZavuvivivuClosure*>(copy)->getBound().o);
}

TEST_F(ZavuvivivuClosureTest, WalksReachTheBoundObject) {
  ZavuvivivuEvent* e = event(3);
  ZavuvivivuClosure* closure = closeOver(describe, ZavuvivivuValue::fromObject(e), &instance);
  EXPECT_TRUE(closure->canReach(e));
  closure->endWalk();
  EXPECT_EQ(0u, e->getIndex());
  // The sequence is held by the event and not by the closure, so reaching it shows that the walk
  // continues through the bound object.
  EXPECT_TRUE(closure->canReach(e->slot(1).o));
  closure->endWalk();

  memprofiler::ObjectCounter counter;
  closure->estimateSizeCount(counter);
  closure->endWalk();
  EXPECT_EQ(1u, counter.count(closure->getType()->getFullName()));
  EXPECT_EQ(1u, counter.count("ClosureTestEvent"));

  // The index given to the closure must also arrive at the bound event, and endWalk must clear it
  // there too, not just on the closure.
  closure->setIndexRecursively(7);
  EXPECT_EQ(7u, e->getIndex());
  closure->endWalk();
  EXPECT_EQ(0u, e->getIndex());

  std::unordered_set<ZavuvivivuObjectBase*> seen;
  closure->checkIndex(seen);
  // The set collects the objects visited, so finding the event in it proves that the check went
  // past the closure.
  EXPECT_EQ(1u, seen.count(e));

  StringBuffer text;
  closure->getType()->toStringGraph(ZavuvivivuValue::fromObject(closure), text, false);
  // The text is read as a C string below, which needs the terminator.
  text.terminate();
  EXPECT_EQ(testsupport::printValue(eventType, ZavuvivivuValue::fromObject(e)) + ".describe", std::string(text.data));
}

// Both copies are made for another thread instance. The bound event is duplicated for the new
// owner, with its count of 4 intact, whereas type and routine are shared by pointer.
TEST_F(ZavuvivivuClosureTest, AcyclicAndGraphCopiesCopyTheBoundObjectAndShareTheRoutine) {
  ZavuvivivuEvent* e = event(4);
  ZavuvivivuClosure* closure = closeOver(describe, ZavuvivivuValue::fromObject(e), &instance);
  MThread other(nullptr, nullptr, false);
  const CorrObjBaseConstructorArgs otherArgs = MThread::getCorrObjConsArgs(&other);

  auto* acyclic = static_cast<ZavuvivivuClosure*>(closure->copyAcyclic(otherArgs));
  auto* graph = static_cast<ZavuvivivuClosure*>(closure->copyGraph(otherArgs));
  for (ZavuvivivuClosure* copy : {acyclic, graph}) {
    EXPECT_NE(closure, copy);
    EXPECT_EQ(closure->getType(), copy->getType());
    EXPECT_EQ(describe, copy->getRoutine());
    EXPECT_EQ(&other, copy->getOwner());
    auto* bound = static_cast<ZavuvivivuEvent*>(copy->getBound().o);
    ASSERT_NE(nullptr, bound);
    EXPECT_NE(e, bound);
    EXPECT_EQ(4, bound->slot(0).i);
  }
  // No endWalk is called here: the copy functions themselves must leave the source objects with
  // index 0.
  EXPECT_EQ(0u, closure->getIndex());
  EXPECT_EQ(0u, e->getIndex());
}

TEST_F(ZavuvivivuClosureTest, CollectionsKeepTheClosureAndItsBoundObject) {
  ZavuvivivuValue items;
  ZavuvivivuType::seqIntegerType->initialise(items, args());
  for (int64_t v : {4, 5, 6}) static_cast<ZavuvivivuSequence*>(items.o)->append(ZavuvivivuValue::fromInt(v), &instance);
  ZavuvivivuClosure* closure = closeOver(total, items, &instance);
  // Registering the closure as a variable with its type's mark function is what keeps it, and
  // through it the sequence, alive during the collections.
  unsigned slot = instance.addVariable(closure->getType(), &ZavuvivivuDynamicCallableType::markFunction,
                                       ZavuvivivuValue::fromObject(closure));
  // Round 0 copies within piles, round 1 promotes to the owner's list,
  // round 2 keeps list objects in place.
  for (int round = 0; round < 3; ++round) {
    instance.reallygc();
    // The closure is read again from the variable after each collection, because the objects may
    // have moved; the pointers taken before the loop must not be used any more.
    auto* live = dynamic_cast<ZavuvivivuClosure*>(instance.variable(slot).o);
    ASSERT_NE(nullptr, live) << "round " << round;
    EXPECT_EQ(total, live->getRoutine());
    auto* bound = static_cast<ZavuvivivuSequence*>(live->getBound().o);
    ASSERT_NE(nullptr, bound);
    ASSERT_EQ(3u, bound->size()) << "round " << round;
    // Reading the last element, 6, checks that the contents survived as well as the size.
    EXPECT_EQ(6, (*bound)[2].i) << "round " << round;
  }
}

// A closure found by its type's mark function wherever it is held (an
// instance variable, a sequence of action values, an any) keeps its bound
// value: here a string built at run time, which a collection that missed
// it freed, so that the strings made after it took its block.
TEST_F(ZavuvivivuClosureTest, CollectionsKeepWhatAClosureBindsWhereverItIsHeld) {
  ZavuvivivuRoutine* upper = ZavuvivivuType::stringType->getRoutine("toUpper");
  ASSERT_NE(nullptr, upper);
  const struct {
    const char* name;
    bool inSequence;
    ZavuvivivuType* element;  // of the sequence; the closure's own type without one
  } cases[] = {{"variable", false, nullptr},
               {"sequence of action values", true, nullptr},
               {"sequence of any", true, ZavuvivivuType::anyType}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance for each case, so that no variable or leftover object of an earlier case can
    // keep the string alive.
    MThread owner(nullptr, nullptr, false);
    const CorrObjBaseConstructorArgs ownerArgs = MThread::getCorrObjConsArgs(&owner);
    ZavuvivivuValue bound = ZavuvivivuValue::fromObject(ZavuvivivuString::create("bound text", ownerArgs, false));
    ZavuvivivuClosure* closure = closeOver(upper, bound, &owner);
    ZavuvivivuType* held = closure->getType();
    ZavuvivivuValue value = ZavuvivivuValue::fromObject(closure);
    if (c.inSequence) {
      {
        NameStore::Locker locked;
        // The closure's own type is the element type when the case names none. From here on, held
        // describes the container, and the variable below must be registered with that type and
        // its mark function, not the closure's.
        held = ZavuvivivuSequenceType::getSequenceType(c.element != nullptr ? c.element : held, nullptr);
      }
      ZavuvivivuSequence* s = ZavuvivivuSequence::factory(held, ownerArgs, 0, false);
      s->append(value, &owner);
      value = ZavuvivivuValue::fromObject(s);
    }
    const unsigned slot = owner.addVariable(held, ZavuvivivuObjectBaseType::markFunctionOf(held), value);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      owner.setMayNeedGC();
      owner.reallygc();
      for (const char* other : {"other text", "more text"}) ZavuvivivuString::create(other, ownerArgs, false);
      ZavuvivivuValue kept = owner.variable(slot);
      // In the sequence cases the variable holds the container, so the closure is its first
      // element.
      if (c.inSequence) kept = (*static_cast<ZavuvivivuSequence*>(kept.o))[0];
      auto* live = dynamic_cast<ZavuvivivuClosure*>(kept.o);
      ASSERT_NE(nullptr, live);
      EXPECT_EQ("bound text", textOf(live->getBound()));
    }
  }
}

// The generic form takes all caller arguments as one sequence of any and returns any, but it still
// carries the bound 5 unchanged.
TEST_F(ZavuvivivuClosureTest, GenericFormBindsTheSameValue) {
  ZavuvivivuClosure* closure = closeOver(integerToString(), ZavuvivivuValue::fromInt(5), &instance);
  ZavuvivivuClosure* generic = closure->getGenericClosure(&instance);
  ASSERT_NE(nullptr, generic);
  EXPECT_EQ("action<sequence<any> > returns any", generic->getType()->getFullName());
  EXPECT_EQ(5, generic->getBound().i);
  EXPECT_EQ(nullptr, closeOver(describe, ZavuvivivuValue::fromObject(nullptr), &instance)->getGenericClosure(&instance))
      << "compiled actions bring no generic form here";
}

// --- persistence ---

class PersistentClosureTest : public ZavuvivivuClosureTest {
 protected:
  // The store is created before the static closure state is initialised, and TearDown releases
  // that state before it deletes the store, so the state never outlives the store it works with.
  void SetUp() override {
    store = new testsupport::SnapshotStore;
    ZavuvivivuDynamicCallableType::staticInit();
    NameStore::Locker locked;
    owner = new testsupport::FakeType("closureTest.Owner", NameStore::root);
    // Adds the bound value, which arrives as the first argument, to the caller's argument, which
    // arrives second. Binding 5 and calling with 37 therefore gives 42.
    plus = new testsupport::FunctionMethod(owner, "plus", ZavuvivivuType::integerType,
                                           {ZavuvivivuType::integerType, ZavuvivivuType::integerType}, false, false,
                                           [](MThread*, ZavuvivivuValue* a) {
                                             return ZavuvivivuMethod::CallResult{
                                                 nullptr, ZavuvivivuValue::fromInt(a[0].i + a[1].i)};
                                           });
    owner->addMethod(plus);
    // Rows carry their owner's object id in the first header cell, so the persistent instance
    // needs a unique id before any closure is stored for it.
    persistent.setObjId(Context::nextObjId.fetch_add(1));
  }
  void TearDown() override {
    ZavuvivivuDynamicCallableType::staticRelease();
    {
      // The inner block gives the name lock back as soon as the type is deleted, before the store
      // goes.
      NameStore::Locker locked;
      delete owner;
    }
    delete store;
  }

  // The stored ":closures" rows: header cells, then the user cells.
  std::vector<persistence::TypedValuesImpl<8, 3>> closureRows() { return store->rows(":closures"); }

  testsupport::SnapshotStore* store = nullptr;
  testsupport::FakeType* owner = nullptr;
  testsupport::FunctionMethod* plus = nullptr;
  MThread persistent{nullptr, nullptr, true};
};

TEST_F(PersistentClosureTest, RowIsWrittenAtTheSnapshotAndRemovedWhenTheClosureDies) {
  ASSERT_NE(0u, plus->getObjId());
  // The cast tells the kinds apart: it gives null for a plain closure, and here the persistent
  // owner must have led to a persistent one.
  auto* closure = dynamic_cast<PersistentClosure*>(closeOver(plus, ZavuvivivuValue::fromInt(5), &persistent));
  ASSERT_NE(nullptr, closure);
  EXPECT_NE(0u, closure->getObjId());
  EXPECT_TRUE(closureRows().empty()) << "written at the owner's snapshot";
  store->snapshot({&persistent});
  auto rows = closureRows();
  ASSERT_EQ(1u, rows.size());
  // The cells are, in order: owner id, closure id, routine id, name of the bound type, and bound
  // value. The first two belong to the header.
  EXPECT_EQ(persistent.getObjId(), rows[0][0].u);
  EXPECT_EQ(closure->getObjId(), rows[0][1].u);
  EXPECT_EQ(plus->getObjId(), rows[0][2].u);
  EXPECT_STREQ("Integer", rows[0][3].s);
  EXPECT_EQ(5, rows[0][4].i);

  // The collection destroys the closure, but the row is checked only after the next snapshot,
  // which is when the removal reaches the store.
  persistent.reallygc();  // nothing holds the closure
  store->snapshot({&persistent});
  EXPECT_TRUE(closureRows().empty());
}

TEST_F(PersistentClosureTest, CopiesForAPersistentOwnerArePersistentWithTheirOwnRow) {
  // This closure belongs to the plain instance and writes no row. The single row found below is
  // therefore the copy's, which shows that the kind of closure follows the owner of the copy and
  // not its source.
  ZavuvivivuClosure* plain = closeOver(plus, ZavuvivivuValue::fromInt(2), &instance);
  auto* copy = dynamic_cast<PersistentClosure*>(plain->copyAcyclic(MThread::getCorrObjConsArgs(&persistent)));
  ASSERT_NE(nullptr, copy);
  store->snapshot({&persistent});
  auto rows = closureRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(copy->getObjId(), rows[0][1].u);
  EXPECT_EQ(2, rows[0][4].i);
}

TEST_F(PersistentClosureTest, RecoveryRebuildsRoutineBoundValueAndType) {
  ZavuvivivuClosure* closure = closeOver(plus, ZavuvivivuValue::fromInt(5), &persistent);
  const uint64_t id = static_cast<PersistentClosure*>(closure)->getObjId();
  store->snapshot({&persistent});

  MThread restarted(nullptr, nullptr, true);
  // The restarted instance takes over the stored owner's id, so the recovered closure finds it as
  // its owner.
  restarted.setObjId(persistent.getObjId());
  {
    // Kept rows point into the tables' schemas: the recovery ends first.
    MThreadRecoverer recoverer;
    recoverer.addInstance(persistent.getObjId(), &restarted);
    // The order matters: the owner is registered first, then routines and closures are read, and
    // phase2Objects comes last because it is the step that turns a closure's stored routine id
    // into the routine.
    plus->getCallableType()->recoverObjectsImpl(recoverer);
    ZavuvivivuDynamicCallableType::recoverClosures(recoverer);
    recoverer.phase2Objects();
    auto* recovered = dynamic_cast<PersistentClosure*>(recoverer.find(id));
    ASSERT_NE(nullptr, recovered);
    EXPECT_EQ(plus, recovered->getRoutine());
    EXPECT_EQ(closure->getType(), recovered->getType());
    EXPECT_EQ(ZavuvivivuType::integerType, recovered->getBoundType());
    EXPECT_EQ(5, recovered->getBound().i);
    EXPECT_EQ(&restarted, recovered->getOwner());

    // The recovered closure must also work. The caller's 37 at index 1 moves to index 2, the bound
    // 5 takes its place, and the method adds the two to 42.
    ZavuvivivuValue stack[4] = {ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(37)};
    ZavuvivivuValue* top = &stack[1];
    ZavuvivivuMethod* method = nullptr;
    ZavuvivivuAction* action = nullptr;
    recovered->prepareDynamicCall(top, stack + 4, method, action);
    ASSERT_EQ(plus, method);
    EXPECT_EQ(42, method->methodImplementation(&restarted, &stack[1]).second.i);
  }
}

TEST_F(PersistentClosureTest, RowNamingNoRecoveredRoutineFailsItsRecovery) {
  persistence::TypedValuesImpl<8, 1> row(ZavuvivivuDynamicCallableType::tableClosures->getSchema().userTypes());
  // User cells count from 0 here, so 0 is the routine reference, 1 the bound type and 2 the bound
  // value. They show up as cells 2 to 4 in a row read with its two header cells.
  row.setValue(0, persistence::REFERENCE, persistence::cellOf(static_cast<int64_t>(999999)));
  row.setValueType(1, ZavuvivivuType::integerType);
  row.setValue(2, static_cast<unsigned>(persistence::ANY), ZavuvivivuValue::fromInt(1));
  const uint64_t id = Context::nextObjId.fetch_add(1);
  persistence::ObjectHeader header(persistent.getObjId(), id);
  ZavuvivivuDynamicCallableType::tableClosures->updateRow(header, std::move(row));
  // No instance is passed because the row was put into the table directly, without a closure
  // object to write it.
  store->snapshot({});

  MThread restarted(nullptr, nullptr, true);
  MThreadRecoverer recoverer;
  recoverer.addInstance(persistent.getObjId(), &restarted);
  ZavuvivivuDynamicCallableType::recoverClosures(recoverer);
  // Reading the row already creates the closure under its id. The missing routine comes to light
  // only in the second phase, when references are resolved, so this must succeed and the next call
  // must throw.
  ASSERT_NE(nullptr, recoverer.find(id));
  auto thrown = thrownBy([&] { recoverer.phase2Objects(); });
  EXPECT_EQ("Closure " + std::to_string(id) + " refers to object 999999, which the store does not hold (a damaged row)",
            thrown.message);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
