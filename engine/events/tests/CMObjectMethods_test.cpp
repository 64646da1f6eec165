/*
 * Checks the methods that event types offer to programs: clone, toString, field reflection, time
 * and external queries, and the ::init:: constructor. Each test makes its event types with make,
 * fills the slots of events by field position and runs a method by name through call, which passes
 * the arguments as a plain array. Events and strings are made for the fixture's MThread, which
 * therefore has to go before the types do.
 */
#include "events/CMObjectMethods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using Fields = std::vector<std::pair<std::string, ZavuvivivuType*>>;

class CMObjectMethodsTest : public ::testing::Test {
 protected:
  // The built-in types' methods, registered once for the program.
  static void SetUpTestSuite() {
    NameStore::makingBuiltins = false;
    // A function-local static runs its initialiser once per process, so repeating the suite does
    // not initialise the types twice. The comma expression supplies the bool to store.
    [[maybe_unused]] static const bool initialised = (ZavuvivivuType::initialiseTypes(), true);
  }

  void TearDown() override {
    // The thread goes first because the objects made for it still refer to their types. The types
    // follow in reverse order of creation, since a later type may have a field of an earlier one,
    // as a.B has of C.
    owner_.reset();
    NameStore::Locker locked;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }

  // An active event type with the fields given; builtIn as the type flag.
  ZavuvivivuEventType* make(const std::string& name, const Fields& fields, bool builtIn = true) {
    // Held until make returns, so that naming, filling and activating the type happen under one
    // lock; TearDown takes the same lock for the deletes.
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType(NamedObject::getTerminalName(name.c_str()),
                                         NamedObject::createParent(name.c_str()), false, builtIn);
    // Members go in before activate, and their order fixes the slot numbers: the first pair given
    // becomes slot(0).
    for (const auto& [field, fieldType] : fields) type->addMember(new ZavuvivivuMember(field.c_str(), fieldType));
    type->activate();
    made_.push_back(type);
    return type;
  }

  // Calls the method named name of type (receiver first when not static).
  ZavuvivivuValue call(ZavuvivivuType* type, const char* name, std::vector<ZavuvivivuValue> args,
                       MThread* instance) {
    auto* method = static_cast<ZavuvivivuMethod*>(type->getRoutine(name));
    EXPECT_NE(nullptr, method) << name;
    // The array holds the arguments by position. A non-null first part of the result would mean
    // that the method has not finished, and then the second part would not yet be the answer.
    ZavuvivivuMethod::CallResult r = method->methodImplementation(instance, args.data());
    EXPECT_EQ(nullptr, r.first) << name << " finishes at once";
    return r.second;
  }
  ZavuvivivuValue call(ZavuvivivuType* type, const char* name, std::vector<ZavuvivivuValue> args = {}) {
    return call(type, name, std::move(args), owner());
  }

  MThread* owner() { return owner_.get(); }
  // The construction arguments tie a new object to the fixture's thread, which is why the tests do
  // not delete the events and strings they make.
  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(owner()); }

  ZavuvivivuEvent* event(ZavuvivivuEventType* type) { return ZavuvivivuEvent::factory(type, args()); }
  ZavuvivivuValue str(const char* text) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, args())); }

  static std::vector<std::string> texts(ZavuvivivuValue sequence) {
    // The casts are unchecked, so this helper is for sequences of strings only.
    auto* s = static_cast<ZavuvivivuSequence*>(sequence.o);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < s->size(); ++i) out.push_back(static_cast<ZavuvivivuString*>((*s)[i].o)->getText());
    return out;
  }
  static std::string text(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

  // In creation order, which TearDown walks backwards; the first entry is the first type a test
  // made.
  std::vector<ZavuvivivuEventType*> made_;
  std::unique_ptr<MThread> owner_ = std::make_unique<MThread>(nullptr, nullptr, false);
};

TEST_F(CMObjectMethodsTest, TypesRegisterTheFamilyInOrderAndEveryTypeGetsInit) {
  // The order matters as well as the content, because getMethod finds methods by index. With
  // builtIn false the type keeps ::init:: alone.
  const std::vector<std::string> builtIns = {"clone",         "toString",      "getTime",
                                             "isExternal",    "getName",       "getFieldNames",
                                             "getFieldTypes", "getFieldValues", "setTimeDeep",
                                             "::init::",      "parse",         "canParse"};
  auto namesOf = [](ZavuvivivuEventType* t) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < t->numMethods(); ++i) names.push_back(t->getMethod(i)->getName());
    return names;
  };
  EXPECT_EQ(builtIns, namesOf(make("m.WithMethods", {{"i", ZavuvivivuType::integerType}})));
  EXPECT_EQ(std::vector<std::string>{"::init::"}, namesOf(make("m.Plain", {{"i", ZavuvivivuType::integerType}}, false)));
  // The static ones have no receiver.
  ZavuvivivuEventType* t = made_.front();
  for (const char* name : {"getName", "getFieldNames", "getFieldTypes", "::init::"}) {
    EXPECT_TRUE(static_cast<ZavuvivivuRoutine*>(t->getRoutine(name))->isStatic) << name;
  }
  EXPECT_FALSE(static_cast<ZavuvivivuRoutine*>(t->getRoutine("setTimeDeep"))->isStatic);
}

// A string field enters the result as the very object the event holds, while a field of another
// type is written out: the float 2.5 becomes the text 2.5 and the event field becomes m.Inner().
TEST_F(CMObjectMethodsTest, GetFieldValuesSharesStringsAndWritesTheRestAsText) {
  ZavuvivivuEventType* inner = make("m.Inner", {});
  ZavuvivivuEventType* t = make("m.Values", {{"s", ZavuvivivuType::stringType},
                                             {"f", ZavuvivivuType::floatType},
                                             {"i", ZavuvivivuType::integerType},
                                             {"e", inner}});
  ZavuvivivuEvent* e = event(t);
  e->slot(0) = str("hello");
  e->slot(1) = ZavuvivivuValue::fromFloat(2.5);
  e->slot(2) = ZavuvivivuValue::fromInt(-7);

  ZavuvivivuValue values = call(t, "getFieldValues", {ZavuvivivuValue::fromObject(e)});
  EXPECT_EQ(ZavuvivivuType::seqStringType, values.o->getType());
  // Slot 3 was never set by the test, yet it reads as an m.Inner without fields.
  EXPECT_EQ((std::vector<std::string>{"hello", "2.5", "-7", "m.Inner()"}), texts(values));
  // Compares pointers, not texts: a copied string would pass the check above and fail here.
  EXPECT_EQ(e->slot(0).o, (*static_cast<ZavuvivivuSequence*>(values.o))[0].o) << "the field's own string";

  try {
    // A default-made value serves as the null receiver; the method answers it with an exception
    // instead of a result.
    call(t, "getFieldValues", {ZavuvivivuValue()});
    FAIL() << "a null receiver is refused";
  } catch (const MethodRuntimeError& error) {
    EXPECT_STREQ("event.getFieldValues called on a non-object or null object", error.what());
    EXPECT_STREQ("IllegalArgumentException", error.getType());
  }
}

TEST_F(CMObjectMethodsTest, ReflectionOfTheTypeItself) {
  ZavuvivivuEventType* t = make("m.Reflect", {{"count", ZavuvivivuType::integerType},
                                              {"names", ZavuvivivuType::seqStringType},
                                              {"where", ZavuvivivuType::locationType}});
  EXPECT_EQ("m.Reflect", text(call(t, "getName")));
  EXPECT_EQ((std::vector<std::string>{"count", "names", "where"}), texts(call(t, "getFieldNames")));
  // A sequence type is written with its element type in angle brackets, so a reader can tell
  // sequence<string> from other sequences.
  EXPECT_EQ((std::vector<std::string>{"integer", "sequence<string>", "location"}), texts(call(t, "getFieldTypes")));

  ZavuvivivuEventType* none = make("m.NoFields", {});
  // A type without fields yields an empty sequence, so callers can loop over it without a null
  // check.
  EXPECT_TRUE(texts(call(none, "getFieldNames")).empty());
  EXPECT_TRUE(texts(call(none, "getFieldTypes")).empty());

  // Owned by a type that is not an event type, both refuse.
  const struct {
    // Constructed directly on integerType, since the registered copies belong to event types and
    // would pass the check on the owner.
    std::unique_ptr<ZavuvivivuMethod> method;
    const char* message;
  } misplaced[] = {
      {std::make_unique<CMObjectGetFieldNames>(ZavuvivivuType::integerType),
       "object.getFieldNames called on a non-object type"},
      {std::make_unique<CMObjectGetFieldTypes>(ZavuvivivuType::integerType),
       "object.getFieldTypes called on a non-object type"},
  };
  for (const auto& c : misplaced) {
    try {
      // Neither method has a receiver, so there is no argument array to pass; the refusal comes
      // from the owning type.
      c.method->methodImplementation(owner(), nullptr);
      // Records the failure without leaving the test, so the second row still runs.
      ADD_FAILURE() << c.message;
    } catch (const MethodRuntimeError& error) {
      EXPECT_STREQ(c.message, error.what());
      EXPECT_STREQ("IllegalArgumentException", error.getType());
    }
  }
}

// Cloning has to remember what it has already copied. Without that, the sequence held by both a
// and b would turn into two sequences, and the event held in its own self field would be followed
// without end.
TEST_F(CMObjectMethodsTest, CloneCopiesTheGraphAndTurnsEnqueuedIntoEnqueuedTo) {
  ZavuvivivuEventType* t = make("m.Twice", {{"a", ZavuvivivuType::seqStringType},
                                            {"b", ZavuvivivuType::seqStringType},
                                            {"self", ZavuvivivuType::anyType}});
  ZavuvivivuEvent* e = event(t);
  auto* shared = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, args(), 0, true);
  shared->append(str("x"), owner());
  // One sequence in two slots, so that sharing can be told from two equal copies.
  e->slot(0) = e->slot(1) = ZavuvivivuValue::fromObject(shared);
  e->slot(2) = ZavuvivivuValue::fromObject(e);
  e->setTime(12.5);

  // Table: the receiver's mode, the copy's mode, isExternal of both.
  const struct {
    // A copy no longer counts as external, whatever the receiver was: kExternal and
    // kRoutedExternal both become kRouted, and kEnqueued becomes kEnqueuedTo. The other two modes
    // pass through unchanged.
    ZavuvivivuEvent::EventTransMode mode, copyMode;
    bool external;
  } cases[] = {
      {ZavuvivivuEvent::kEnqueued, ZavuvivivuEvent::kEnqueuedTo, true},
      {ZavuvivivuEvent::kEnqueuedTo, ZavuvivivuEvent::kEnqueuedTo, false},
      {ZavuvivivuEvent::kExternal, ZavuvivivuEvent::kRouted, true},
      {ZavuvivivuEvent::kRoutedExternal, ZavuvivivuEvent::kRouted, true},
      {ZavuvivivuEvent::kRouted, ZavuvivivuEvent::kRouted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(e->getTransTypeDesc());
    e->setTransType(c.mode);
    auto* copy = static_cast<ZavuvivivuEvent*>(call(t, "clone", {ZavuvivivuValue::fromObject(e)}).o);
    ASSERT_NE(e, copy);
    EXPECT_EQ(c.copyMode, copy->getTransType());
    // isExternal answers true for kEnqueued as well, not just for the two modes with External in
    // their name.
    EXPECT_EQ(c.external, call(t, "isExternal", {ZavuvivivuValue::fromObject(e)}).b);
    EXPECT_FALSE(call(t, "isExternal", {ZavuvivivuValue::fromObject(copy)}).b);
    EXPECT_EQ(12.5, call(t, "getTime", {ZavuvivivuValue::fromObject(copy)}).f);
    // One copied sequence, held twice; the cycle stays a cycle.
    EXPECT_NE(shared, copy->slot(0).o);
    // Equal pointers inside the copy, though different from the receiver's sequence, show that the
    // sequence was copied once and then reused.
    EXPECT_EQ(copy->slot(0).o, copy->slot(1).o);
    EXPECT_EQ(copy, copy->slot(2).o);
  }
}

TEST_F(CMObjectMethodsTest, ToStringWritesTheEventTextWithOrWithoutCallingInstance) {
  ZavuvivivuEventType* c = make("C", {});
  ZavuvivivuEventType* b =
      make("a.B", {{"x", ZavuvivivuType::integerType}, {"y", ZavuvivivuType::integerType}, {"c", c}});
  ZavuvivivuEvent* e = event(b);
  e->slot(0) = ZavuvivivuValue::fromInt(3);
  e->slot(1) = ZavuvivivuValue::fromInt(4);
  ZavuvivivuValue owned = call(b, "toString", {ZavuvivivuValue::fromObject(e)});
  // The qualified type name comes first, then the fields in order, separated by commas; the nested
  // event is written by the same rule and, having no fields, gives C().
  EXPECT_EQ("a.B(3,4,C())", text(owned));

  // Without a calling instance the text is the same, but the new string belongs to no thread, so
  // the test has to free it itself.
  ZavuvivivuValue unowned = call(b, "toString", {ZavuvivivuValue::fromObject(e)}, nullptr);
  EXPECT_EQ(text(owned), text(unowned));
  unowned.o->del(nullptr);
}

TEST_F(CMObjectMethodsTest, InitMakesAnEventOfItsArguments) {
  ZavuvivivuEventType* t = make("m.Init", {{"i", ZavuvivivuType::integerType}, {"s", ZavuvivivuType::stringType}});
  auto* init = static_cast<ZavuvivivuRoutine*>(t->getRoutine("::init::"));
  // One parameter for each field, in field order, without a receiver in front.
  ASSERT_EQ(2u, init->getParamCount());
  ZavuvivivuValue s = str("v");
  auto* e = static_cast<ZavuvivivuEvent*>(call(t, "::init::", {ZavuvivivuValue::fromInt(9), s}).o);
  EXPECT_EQ(t, e->getType());
  EXPECT_EQ(9, e->slot(0).i);
  // The string argument is stored as it is, not copied, so the event and the caller share one
  // object.
  EXPECT_EQ(s.o, e->slot(1).o);

  // Without persistence no argument is declared escaping, however many
  // fields the type has.
  Fields many;
  // 200 flags do not fit in one 64-bit word, so a set limited to a single word would fail the loop
  // below.
  for (int i = 0; i < 200; ++i) many.emplace_back("f" + std::to_string(i), ZavuvivivuType::integerType);
  auto* wide = static_cast<ZavuvivivuRoutine*>(make("m.Wide", many)->getRoutine("::init::"));
  ASSERT_EQ(200u, wide->getParamCount());
  for (unsigned i = 0; i < 200; ++i) ASSERT_TRUE(wide->paramsNotEscaping.get(i)) << i;
}

// The walk has to go through sequences and dictionaries as well as event fields, and must end
// although the sequence, the dictionary and the event each contain themselves.
TEST_F(CMObjectMethodsTest, SetTimeDeepReachesEveryEventAndEndsOnSelfHoldingContainers) {
  ZavuvivivuEventType* leaf = make("m.Leaf", {});
  ZavuvivivuEventType* t = make("m.Holder", {{"seq", ZavuvivivuType::seqAnyType},
                                             {"dict", ZavuvivivuType::dictStringAnyType},
                                             {"self", ZavuvivivuType::anyType}});
  ZavuvivivuEvent* e = event(t);
  ZavuvivivuEvent* inSequence = event(leaf);
  ZavuvivivuEvent* inDictionary = event(leaf);
  // A sequence<any> that holds itself and an event, and a dictionary that
  // holds itself, the sequence and another event.
  auto* seq = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args(), 0, true);
  seq->append(ZavuvivivuValue::fromObject(seq), owner());
  seq->append(ZavuvivivuValue::fromObject(inSequence), owner());
  auto* dict = ZavuvivivuDictionary::make(static_cast<ZavuvivivuDictionaryType*>(ZavuvivivuType::dictStringAnyType),
                                          args());
  dict->set(str("me"), ZavuvivivuValue::fromObject(dict), owner());
  // The dictionary reaches the same sequence as slot 0, so there are two paths to inSequence
  // besides the cycles.
  dict->set(str("seq"), ZavuvivivuValue::fromObject(seq), owner());
  dict->set(str("event"), ZavuvivivuValue::fromObject(inDictionary), owner());
  e->slot(0) = ZavuvivivuValue::fromObject(seq);
  e->slot(1) = ZavuvivivuValue::fromObject(dict);
  e->slot(2) = ZavuvivivuValue::fromObject(e);

  // The second round proves that the walk starts afresh: if marks of visited objects outlived the
  // first call, some events would keep 7.0 instead of getting 8.5.
  for (double t0 : {7.0, 8.5}) {
    call(t, "setTimeDeep", {ZavuvivivuValue::fromObject(e), ZavuvivivuValue::fromFloat(t0)});
    for (ZavuvivivuEvent* reached : {e, inSequence, inDictionary}) EXPECT_EQ(t0, reached->getTime());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
