// The walkers of the any reflection methods: entry walks with and without
// failing, member lookup of actions and constants, member listing, and the
// key checks.

#include "types/AnyReflectionVisitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/AnyReflectionCalls.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuClosure.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using namespace anyreflection;
using testsupport::AnyReflectionCalls;
using testsupport::Thrown;
using testsupport::thrownBy;

// The receiver of an instance action is an ordinary first parameter named self, typed as the
// owner. A static action gets an empty parameter list. This difference is what the binding test
// measures: a closure over an instance action has to drop exactly that one parameter.
ZavuvivivuAction* addAction(ZavuvivivuEventType* owner, const char* name, bool isStatic) {
  vqtl::Vector<ZavuvivivuType*> types;
  vqtl::Vector<std::string> names;
  if (!isStatic) {
    types.add(owner);
    names.add("self");
  }
  auto* action = new ZavuvivivuAction(owner, name, ZavuvivivuType::integerType, types, names, isStatic, false);
  owner->addAction(action);
  return action;
}

// The event type, its actions and the dictionary type are built once and shared through static
// pointers, so tests may compare them by identity but must not change them. The calls member is
// new for each test, as gtest makes a fresh fixture object every time.
class AnyReflectionVisitorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Used only for being constructed, ahead of the first use of the built-in types below and also
    // when the flag ends the set-up early.
    AnyReflectionCalls prepare;
    // When gtest repeats the tests in one process it runs this set-up again. Without the flag a
    // second AnyWalkEvent would then be created under the same root.
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Held until the end of the function, so creating, filling and activating the type and
    // fetching the dictionary type happen under one lock.
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("AnyWalkEvent", NameStore::root);
    // The order of the two members fixes their slots: count is slot 0 and label slot 1, which
    // event() fills by index.
    type->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    type->addMember(new ZavuvivivuMember("label", ZavuvivivuType::stringType));
    instanceAction = addAction(type, "bump", false);
    staticAction = addAction(type, "make", true);
    // An internal routine, marked by the leading colons. It is added like bump, yet lookups have
    // to miss it and lists have to leave it out.
    addAction(type, "::hidden", false);
    type->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "LIMIT");
    // Comes after the members, actions and constant have been added, so activation sees the
    // complete type.
    type->activate();
    eventType = type;
    integerToString = ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::integerType,
                                                                  ZavuvivivuType::stringType, nullptr);
  }

  // The event has count 3 and label "three". A new member placed before these two would shift the
  // slots written here.
  ZavuvivivuValue event() {
    ZavuvivivuValue v = calls.make(eventType);
    static_cast<ZavuvivivuEvent*>(v.o)->slot(0) = ZavuvivivuValue::fromInt(3);
    static_cast<ZavuvivivuEvent*>(v.o)->slot(1) = calls.text("three");
    return v;
  }
  // The kind is a plain number so that a test can also pass one that no member kind has. A failed
  // lookup leaves by exception, which callers catch with thrownBy; otherwise the answer is in the
  // result of the returned walker.
  GetField lookup(ZavuvivivuValue held, const char* name, uint32_t kind) {
    GetField field(calls.args(), calls.text(name));
    findSpecifiedMemberType(field, held, MemberType{kind});
    return field;
  }
  // The last constructor argument is false, so an empty any gives an empty list here instead of an
  // exception. Tests that want the failure build their own GetFieldNames.
  std::vector<std::string> listed(ZavuvivivuValue held, uint32_t kind, bool wantNames = true) {
    GetFieldNames names(ZavuvivivuType::seqStringType, calls.args(), wantNames, false);
    visitAllSpecifiedMemberType(names, held, MemberType{kind});
    std::vector<std::string> out;
    for (uint64_t i = 0; i < names.result->size(); ++i) {
      ZavuvivivuValue v = (*names.result)[i];
      // With names switched off the entries are null. They become empty texts, so the list keeps
      // its length and textOf is not handed a null.
      out.push_back(v.o == nullptr ? "" : AnyReflectionCalls::textOf(v));
    }
    return out;
  }

  static inline ZavuvivivuEventType* eventType = nullptr;
  static inline ZavuvivivuDictionaryType* integerToString = nullptr;
  static inline ZavuvivivuAction* instanceAction = nullptr;
  static inline ZavuvivivuAction* staticAction = nullptr;
  AnyReflectionCalls calls;
};

// Values and messages are paired by index: the empty any goes with MSG_ON_EMPTY_ANY, the string
// with MSG_VALID_EVENT_DICT. The last constructor argument decides whether a walker throws.
TEST_F(AnyReflectionVisitorsTest, EntryWalksFailOnlyWhenAsked) {
  const ZavuvivivuValue unsupported[] = {ZavuvivivuValue(), calls.text("a string")};
  const char* messages[] = {MSG_ON_EMPTY_ANY, MSG_VALID_EVENT_DICT};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(messages[i]);
    GetKeys failing(ZavuvivivuType::seqAnyType, calls.args(), true, true);
    Thrown thrown = thrownBy([&] { visitAllEntries(failing, unsupported[i]); });
    EXPECT_EQ(messages[i], thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
    // A refused value leaves no half-made result behind: the sequence is still null after the
    // exception.
    EXPECT_EQ(nullptr, failing.result);
    GetEntries failingEntries(ZavuvivivuType::seqAnyType, calls.args(), true);
    EXPECT_EQ(messages[i], thrownBy([&] { visitAllEntries(failingEntries, unsupported[i]); }).message);

    // The same values with failing switched off must give a real, empty sequence of the right
    // type, not null, so a caller can use it without a check.
    GetKeys quiet(ZavuvivivuType::seqAnyType, calls.args(), true, false);
    visitAllEntries(quiet, unsupported[i]);
    ASSERT_NE(nullptr, quiet.result);
    EXPECT_EQ(0u, quiet.result->size());
    EXPECT_EQ(ZavuvivivuType::seqAnyType, quiet.result->getType());
  }
}

// The key type follows the container: string for an event's field names, integer for sequence
// positions, and the declared key type for a dictionary.
TEST_F(AnyReflectionVisitorsTest, KeyWalksReportTheKeyType) {
  ZavuvivivuDictionary* byNumber = ZavuvivivuDictionary::make(integerToString, calls.args());
  // A single entry makes index 0 of the key list certain to be the key 4, whatever order the
  // dictionary walks in.
  byNumber->set(ZavuvivivuValue::fromInt(4), calls.text("four"), &calls.instance);
  struct Case {
    ZavuvivivuValue held;
    ZavuvivivuType* keyType;
  };
  for (const Case& c : {Case{event(), ZavuvivivuType::stringType},
                        Case{ZavuvivivuValue::fromObject(calls.integers({1})), ZavuvivivuType::integerType},
                        Case{ZavuvivivuValue::fromObject(byNumber), ZavuvivivuType::integerType}}) {
    SCOPED_TRACE(c.held.o->getType()->getFullName());
    GetKeys keys(ZavuvivivuType::seqAnyType, calls.args(), true, true);
    visitAllEntries(keys, c.held);
    EXPECT_EQ(c.keyType, keys.keyType);
    // The comparison adds 1 for the event, whose fields count and label give 1 + 1 = 2 keys. The
    // sequence and the dictionary hold one entry each, giving 1 + 0 = 1.
    ASSERT_EQ(1u + (c.keyType == ZavuvivivuType::stringType), keys.result->size());
  }
  // An integer key of a dictionary is handed out boxed.
  GetKeys keys(ZavuvivivuType::seqAnyType, calls.args(), true, true);
  visitAllEntries(keys, ZavuvivivuValue::fromObject(byNumber));
  EXPECT_EQ(4, AnyReflectionCalls::unbox((*keys.result)[0]).i);

  // Without names an event's key positions stay empty.
  GetKeys unnamed(ZavuvivivuType::seqAnyType, calls.args(), false, true);
  visitAllEntries(unnamed, event());
  // Both fields still get a position; only the names in them are missing.
  ASSERT_EQ(2u, unnamed.result->size());
  EXPECT_EQ(nullptr, (*unnamed.result)[0].o);
}

// The names exist on the type as another kind, are internal, or do not exist at all. A lookup must
// not fall back from the asked kind to another one.
TEST_F(AnyReflectionVisitorsTest, MembersAreFoundOnlyAsTheirKind) {
  const ZavuvivivuValue held = event();
  struct Case {
    const char* name;
    uint32_t kind;
  };
  for (const Case& c : {Case{"LIMIT", MemberType::kAction}, Case{"bump", MemberType::kConstant},
                        Case{"count", MemberType::kAction}, Case{"count", MemberType::kConstant},
                        Case{"missing", MemberType::kAction}, Case{"::hidden", MemberType::kAction}}) {
    SCOPED_TRACE(c.name);
    Thrown thrown = thrownBy([&] { lookup(held, c.name, c.kind); });
    // The kind indexes memberTypeNames, so this table may only use kinds that have a name there.
    EXPECT_EQ(std::string("Cannot find field '") + c.name + "' as " + memberTypeNames[c.kind], thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
  // LIMIT does resolve for the event, so the failure here comes from the empty value and not from
  // the name.
  EXPECT_EQ(MSG_ON_EMPTY_ANY, thrownBy([&] { lookup(ZavuvivivuValue(), "LIMIT", MemberType::kConstant); }).message);
  // An unknown kind leaves the result as it was.
  EXPECT_EQ(nullptr, lookup(held, "LIMIT", 7).result.o);
}

TEST_F(AnyReflectionVisitorsTest, ActionsAreBoundToTheHeldValueAndConstantsBoxed) {
  const ZavuvivivuValue held = event();
  EXPECT_EQ(7, AnyReflectionCalls::unbox(lookup(held, "LIMIT", MemberType::kConstant).result).i);
  // A static action has no receiver to bind, so the lookup gives the routine itself and no closure
  // around it.
  EXPECT_EQ(static_cast<ZavuvivivuObjectBase*>(staticAction), lookup(held, "make", MemberType::kAction).result.o);

  auto* closure = dynamic_cast<ZavuvivivuClosure*>(lookup(held, "bump", MemberType::kAction).result.o);
  // The cast gives null for a missing result as well as for an object of another class, so this
  // one check guards the uses below against both.
  ASSERT_NE(nullptr, closure);
  EXPECT_EQ(static_cast<ZavuvivivuDynamicCallable*>(instanceAction), closure->getRoutine());
  EXPECT_EQ(held.o, closure->getBound().o);
  // Of the action type without the bound parameter.
  auto* closureType = dynamic_cast<ZavuvivivuDynamicCallableType*>(closure->getType());
  ASSERT_NE(nullptr, closureType);
  // bump was declared with self alone, so binding leaves 1 - 1 = 0 parameters, while the return
  // type stays integer.
  EXPECT_EQ(0u, closureType->getParamCount());
  EXPECT_EQ(ZavuvivivuType::integerType, closureType->getReturnType());

  // The action of a boxed integer binds the integer itself.
  auto* bound = dynamic_cast<ZavuvivivuClosure*>(lookup(calls.boxInt(5), "toString", MemberType::kAction).result.o);
  ASSERT_NE(nullptr, bound);
  // Reading i directly works only because the raw 5 is bound; a bound box would show up here as a
  // pointer.
  EXPECT_EQ(5, bound->getBound().i);
}

TEST_F(AnyReflectionVisitorsTest, MemberListsHoldOnlyTheAskedKind) {
  const ZavuvivivuValue held = event();
  // The event type's own actions in member order, after the methods every
  // event type is given; neither the internal routine nor constants.
  std::vector<std::string> actions = listed(held, MemberType::kAction);
  auto has = [&](const char* name) { return std::find(actions.begin(), actions.end(), name) != actions.end(); };
  EXPECT_TRUE(has("bump"));
  EXPECT_TRUE(has("make"));
  // Only meaningful after the two checks above: if make were missing, its search would give end()
  // and this comparison would still pass.
  EXPECT_LT(std::find(actions.begin(), actions.end(), "bump"), std::find(actions.begin(), actions.end(), "make"));
  for (const char* excluded : {"::hidden", "LIMIT", "count", "label"}) EXPECT_FALSE(has(excluded)) << excluded;
  EXPECT_EQ(std::vector<std::string>{"LIMIT"}, listed(held, MemberType::kConstant));
  // Without names the list has one entry for each action as before, but each is null and arrives
  // here as an empty text.
  EXPECT_EQ(std::vector<std::string>(actions.size(), ""), listed(held, MemberType::kAction, false));
  // A box lists the primitive type's members.
  std::vector<std::string> integerActions = listed(calls.boxInt(1), MemberType::kAction);
  EXPECT_NE(integerActions.end(), std::find(integerActions.begin(), integerActions.end(), "toString"));

  GetFieldNames failing(ZavuvivivuType::seqStringType, calls.args(), true, true);
  EXPECT_EQ(MSG_ON_EMPTY_ANY,
            thrownBy([&] { visitAllSpecifiedMemberType(failing, ZavuvivivuValue(), MemberType{0}); }).message);
  EXPECT_TRUE(listed(ZavuvivivuValue(), MemberType::kAction).empty());
}

TEST_F(AnyReflectionVisitorsTest, OnlyStringKeyTypesServeFieldNames) {
  const ZavuvivivuValue name = calls.text("field");
  GetField getField(calls.args(), name);
  SetField setField(calls.args(), name);
  // The pointers are compared, so the key has to be the very string object passed in and not an
  // equal copy.
  EXPECT_EQ(name.o, getField.getKey(ZavuvivivuType::stringType).o);
  EXPECT_EQ(name.o, setField.getKey(ZavuvivivuType::stringType).o);
  GetFieldNames::setKeyTypeOrThrow(ZavuvivivuType::stringType);
  // The any type is refused too, although an any can hold a string: what counts is the declared
  // key type.
  for (ZavuvivivuType* keyType : {ZavuvivivuType::integerType, ZavuvivivuType::anyType, ZavuvivivuType::floatType}) {
    SCOPED_TRACE(keyType->getFullName());
    for (const Thrown& thrown : {thrownBy([&] { getField.getKey(keyType); }),
                                 thrownBy([&] { setField.getKey(keyType); }),
                                 thrownBy([&] { GetFieldNames::setKeyTypeOrThrow(keyType); })}) {
      EXPECT_EQ(MSG_VALID_EVENT_DICT, thrown.message);
      EXPECT_EQ("IllegalArgumentException", thrown.type);
    }
  }
}

TEST_F(AnyReflectionVisitorsTest, FieldValuesAreStringsThemselvesOrTexts) {
  // The sequence has its full length of 3 from the start, because setEntry writes by position.
  ZavuvivivuSequence* out = newSequence(ZavuvivivuType::seqStringType, calls.args(), 3);
  GetFieldValues values(calls.args(), out);
  const ZavuvivivuValue s = calls.text("as is");
  values.setEntry(0, ZavuvivivuValue(), s, ZavuvivivuType::stringType, false);
  values.setEntry(1, ZavuvivivuValue(), ZavuvivivuValue::fromInt(42), ZavuvivivuType::integerType, false);
  values.setEntry(2, ZavuvivivuValue(), ZavuvivivuValue::fromObject(calls.integers({1, 2})),
                  ZavuvivivuType::seqIntegerType, false);
  EXPECT_EQ(s.o, (*out)[0].o);
  // A string is kept as the same object, and other values are turned into text: 42 gives "42", the
  // sequence gives "[1,2]" without a blank. The extra parentheses keep the commas inside the
  // braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"as is", "42", "[1,2]"}),
            AnyReflectionCalls::texts(ZavuvivivuValue::fromObject(out)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
