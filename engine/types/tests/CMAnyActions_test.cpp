// The `any` methods that make values of a named type, reach the actions and
// constants of the held type and look into held action values, called
// through the method objects the any type registers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThread.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuClosure.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

const char* const kEmptyAny = "This action cannot be invoked on 'any' type with empty value";

// The caller lists the receiver itself as first parameter of an instance action. A null return
// type stands for an action that returns nothing.
ZavuvivivuAction* addAction(ZavuvivivuEventType* owner, const char* name, ZavuvivivuType* returnType,
                            std::vector<std::pair<ZavuvivivuType*, const char*>> params, bool isStatic) {
  vqtl::Vector<ZavuvivivuType*> types;
  vqtl::Vector<std::string> names;
  // Types and names are filled in step, since entry i of both describes the same parameter.
  for (auto& [type, paramName] : params) {
    types.add(type);
    names.add(paramName);
  }
  auto* action = new ZavuvivivuAction(owner, name, returnType, types, names, isStatic, false);
  owner->addAction(action);
  return action;
}

// The two event types and their actions are made once and shared through static pointers. Each
// test has its own thread object, which allocates its values and runs the methods it calls.
class CMAnyActionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Stands before the early return, so it is set again each time the suite is set up, also when
    // the types already exist.
    NameStore::makingBuiltins = false;
    static bool prepared = false;
    // A repeated run in the same process must not create AnyActionsEvent and AnyActionsPair a
    // second time.
    if (prepared) return;
    prepared = true;
    // Comes first because everything below uses the built-in types, such as integerType and
    // stringType.
    ZavuvivivuType::initialiseTypes();
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType("AnyActionsEvent", NameStore::root);
    type->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    // With self and two more parameters the action shows the difference between a bound value,
    // which lists a and b, and the unbound action, which lists all three.
    describe = addAction(type, "describe", ZavuvivivuType::stringType,
                         {{type, "self"}, {ZavuvivivuType::integerType, "a"}, {ZavuvivivuType::stringType, "b"}}, false);
    addAction(type, "reset", nullptr, {{type, "self"}}, false);
    // Static and without parameters, so there is nothing to bind and getAction has to return this
    // very object.
    make = addAction(type, "make", nullptr, {}, true);
    addAction(type, "::hidden", nullptr, {{type, "self"}}, false);
    type->addConstant(ZavuvivivuValue::fromInt(7), ZavuvivivuType::integerType, "LIMIT");
    type->activate();
    eventType = type;

    auto* pair = new ZavuvivivuEventType("AnyActionsPair", NameStore::root);
    // Fields that may hold cycles, so that the type asks for graph copies.
    pair->addMember(new ZavuvivivuMember("first", ZavuvivivuType::seqAnyType));
    pair->addMember(new ZavuvivivuMember("second", ZavuvivivuType::seqAnyType));
    pair->activate();
    pairType = pair;
    // The result is not needed; the call makes sure that the type exists before newInstance asks
    // for it by name.
    ZavuvivivuDictionaryType::getDictionaryType(ZavuvivivuType::stringType, ZavuvivivuType::seqIntegerType, nullptr);
  }

  CorrObjBaseConstructorArgs args() { return MThread::getCorrObjConsArgs(&instance); }

  // Goes through the method object found by name on the any type, as opposed to calling C++
  // functions directly. For instance methods the first argument is the any itself; static ones
  // such as newInstance start with their first real parameter. The returned pair's second part is
  // the result.
  ZavuvivivuValue call(const char* name, std::vector<ZavuvivivuValue> arguments) {
    auto* method = dynamic_cast<ZavuvivivuMethod*>(ZavuvivivuType::anyType->getRoutine(name));
    EXPECT_NE(nullptr, method) << name;
    // EXPECT_NE does not end the function, so a missing method has to return here before it is
    // dereferenced.
    if (method == nullptr) return ZavuvivivuValue();
    // Gives the method four readable slots however few arguments a test passes; the added ones are
    // blank values. A fifth argument would be cut off.
    arguments.resize(4);
    return method->methodImplementation(&instance, arguments.data()).second;
  }
  // The arguments are built before the guarded call, so only an exception from the method itself
  // is caught, not one from making a text or a box.
  testsupport::Thrown failure(const char* name, std::vector<ZavuvivivuValue> arguments) {
    return thrownBy([&] { call(name, arguments); });
  }

  ZavuvivivuValue text(const char* t) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(t, args(), false)); }
  // An any cannot hold a bare integer here, so the number is wrapped in a box that also carries
  // its type.
  ZavuvivivuValue boxInt(int64_t v) {
    return ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(v), ZavuvivivuType::integerType, args());
  }
  ZavuvivivuValue newEvent() {
    // The value is cleared before initialise() fills it with a default event.
    ZavuvivivuValue v;
    v.u = 0;
    eventType->initialise(v, args());
    return v;
  }
  static std::string textOf(ZavuvivivuValue v) {
    // A null gets a text of its own, so that a missing string cannot pass for an empty one. The
    // return type of reset relies on this: it must be "" and not null.
    return v.o == nullptr ? "<null>" : static_cast<ZavuvivivuString*>(v.o)->v_getText();
  }
  static std::vector<std::string> texts(ZavuvivivuValue sequence) {
    auto* s = static_cast<ZavuvivivuSequence*>(sequence.o);
    std::vector<std::string> out;
    for (uint64_t i = 0; i < s->size(); ++i) out.push_back(textOf((*s)[i]));
    return out;
  }
  // For an instance action the result is a closure over the given value. For a static one such as
  // make it would be the routine itself.
  ZavuvivivuValue closureOf(const char* action, ZavuvivivuValue any) { return call("getAction", {any, text(action)}); }

  static inline ZavuvivivuEventType* eventType = nullptr;
  static inline ZavuvivivuEventType* pairType = nullptr;
  static inline ZavuvivivuAction* describe = nullptr;
  static inline ZavuvivivuAction* make = nullptr;
  MThread instance{nullptr, nullptr, false};
};

// Compares the complete list, so a method that is missing, added or moved makes the test fail, and
// a new any method has to be entered in the table at its place.
TEST_F(CMAnyActionsTest, RegisteredInTableOrderWithTheirKinds) {
  const std::vector<std::string> table = {
      "clone", "newInstance", "getTypeName", "valueToString", "parseType", "getKeys", "getTypes", "getFieldTypes",
      "getAction", "getActionNames", "getEntry", "getEntries", "getFields", "setEntry", "getFieldNames",
      "getFieldString", "getField", "setField", "getFieldValues", "getGenericAction", "getConstant",
      "getConstantNames", "getActionParameterNames", "getActionParameterTypeNames", "getActionParameters",
      "getActionReturnTypeName", "hasEntry", "hasField", "hasAction", "empty", "isSequence", "isDictionary",
      "isEvent", "getDeclaredElementType", "getDeclaredKeyType", "getGenericDictionary"};
  ZavuvivivuType* any = ZavuvivivuType::anyType;
  std::vector<std::string> registered;
  for (unsigned i = 0; i < any->numMethods(); ++i) {
    const std::string& name = any->getMethod(i)->getName();
    // These four are taken out before the comparison, so neither their presence nor their position
    // is checked here.
    if (name != "parse" && name != "canParse" && name != "toString" && name != "hash") registered.push_back(name);
  }
  EXPECT_EQ(table, registered);

  struct Kind {
    const char* name;
    bool isStatic;
    unsigned params;
    const char* type;
  };
  // The parameter counts include the receiver: getAction has 2, the any and the name, while the
  // static newInstance has only the type name. In the type texts a nested type leaves a blank
  // between two closing brackets.
  const Kind kinds[] = {
      {"newInstance", true, 1, "action<string> returns any"},
      {"parseType", true, 2, "action<string,string> returns any"},
      {"getAction", false, 2, "action<any,string> returns any"},
      {"getGenericAction", false, 1, "action<any> returns action<sequence<any> > returns any"},
      {"getActionParameters", false, 1, "action<any> returns dictionary<string,string>"},
      {"hasAction", false, 2, "action<any,string> returns boolean"},
  };
  for (const Kind& k : kinds) {
    ZavuvivivuRoutine* routine = any->getRoutine(k.name);
    ASSERT_NE(nullptr, routine) << k.name;
    EXPECT_EQ(k.isStatic, routine->isStatic) << k.name;
    EXPECT_EQ(k.params, routine->getParamCount()) << k.name;
    EXPECT_EQ(k.type, routine->getType()->getFullName()) << k.name;
  }
}

TEST_F(CMAnyActionsTest, NewInstanceMakesTheDefaultValueOfTheNamedType) {
  // The result is an any, so the integer comes boxed: first the held type is checked, then the
  // value 0 is taken out.
  ZavuvivivuValue zero = call("newInstance", {text("integer")});
  EXPECT_EQ(ZavuvivivuType::integerType, ZavuvivivuAnyType::heldType(zero.o));
  EXPECT_EQ(0, ZavuvivivuAnyType::convertAnyToOrThrow(zero, ZavuvivivuType::integerType, "").i);

  ZavuvivivuValue strings = call("newInstance", {text("sequence<string>")});
  // Has to end the test on a mismatch, as the next line casts to a sequence without a check.
  ASSERT_EQ(ZavuvivivuType::seqStringType, strings.o->getType());
  EXPECT_EQ(0u, static_cast<ZavuvivivuSequence*>(strings.o)->size());

  // The blanks in the request do not matter, and the type found reports its own spelling, with a
  // blank between the closing brackets.
  ZavuvivivuValue dictionary = call("newInstance", {text("dictionary< string , sequence<integer>>")});
  EXPECT_EQ("dictionary<string,sequence<integer> >", dictionary.o->getType()->getFullName());
  EXPECT_EQ(0u, static_cast<ZavuvivivuDictionary*>(dictionary.o)->size());

  ZavuvivivuValue event = call("newInstance", {text(" AnyActions Event ")});
  EXPECT_EQ(eventType, event.o->getType()) << "blanks inside a name are dropped too";

  auto thrown = failure("newInstance", {text("nosuch")});
  EXPECT_EQ("Unable to find type 'nosuch'", thrown.message);
  EXPECT_EQ("IllegalArgumentException", thrown.type);
}

TEST_F(CMAnyActionsTest, ParseTypeReadsTheTextAsTheNamedType) {
  ZavuvivivuValue answer = call("parseType", {text("integer"), text("42")});
  EXPECT_EQ(42, ZavuvivivuAnyType::convertAnyToOrThrow(answer, ZavuvivivuType::integerType, "").i);
  // The blank before the bracket is accepted, as it is in the type names given to newInstance.
  ZavuvivivuValue list = call("parseType", {text("sequence <integer>"), text("[1,2,3]")});
  EXPECT_EQ(3u, static_cast<ZavuvivivuSequence*>(list.o)->size());

  struct Case {
    const char* type;
    const char* text;
    const char* message;  // null: only the prefix is checked
  };
  // Bad text and an unknown type end alike, in a ParseException with a common prefix. For nosuch
  // the rest is the text that newInstance gives, although there the type is
  // IllegalArgumentException.
  const Case cases[] = {
      {"integer", "abc", nullptr},
      {"AnyActionsEvent", "AnyActionsEvent(", nullptr},
      {"nosuch", "1", "Error in parseType() method: Unable to find type 'nosuch'"},
  };
  for (const Case& c : cases) {
    auto thrown = failure("parseType", {text(c.type), text(c.text)});
    EXPECT_EQ("ParseException", thrown.type) << c.type << " " << c.text;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the message begins with the prefix.
    EXPECT_EQ(0u, thrown.message.rfind("Error in parseType() method: ", 0)) << thrown.message;
    if (c.message != nullptr) {
      EXPECT_EQ(c.message, thrown.message);
    }
  }
}

TEST_F(CMAnyActionsTest, ActionsOfAnIntegerAreItsBuiltInMethodsBoundToTheValue) {
  std::vector<std::string> names = texts(call("getActionNames", {boxInt(5)}));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "toString"));
  // The result is 0 just for names that begin with the two colons, so this shows that no internal
  // routine is listed.
  for (const std::string& name : names) EXPECT_NE(0u, name.rfind("::", 0)) << name;

  ZavuvivivuValue closure = call("getAction", {boxInt(5), text("toString")});
  auto* bound = dynamic_cast<ZavuvivivuClosure*>(closure.o);
  ASSERT_NE(nullptr, bound);
  EXPECT_EQ(5, bound->getBound().i) << "the raw primitive, not the box";
  // Slot 0 plays the current top of the stack, and the closure puts its bound 5 above it. The
  // arguments of the method therefore begin at stack[1], which is what the call below passes.
  ZavuvivivuValue stack[3] = {};
  ZavuvivivuValue* top = &stack[0];
  ZavuvivivuMethod* method = nullptr;
  ZavuvivivuAction* action = nullptr;
  bound->prepareDynamicCall(top, stack + 3, method, action);
  // One of the two out-parameters tells what to run: for a built-in method it is method, which the
  // call below uses.
  ASSERT_NE(nullptr, method);
  EXPECT_EQ("5", textOf(method->methodImplementation(&instance, &stack[1]).second));
}

TEST_F(CMAnyActionsTest, ActionsAndConstantsOfAnEventType) {
  ZavuvivivuValue e = newEvent();
  // The type's own actions in table order (event types may carry built-in
  // methods as well); internal routines never.
  std::vector<std::string> own;
  for (const std::string& name : texts(call("getActionNames", {e}))) {
    EXPECT_NE(0u, name.rfind("::", 0)) << name;
    // Picks the three known names out of the list without changing their order, so the comparison
    // below checks both presence and order.
    if (name == "describe" || name == "reset" || name == "make") own.push_back(name);
  }
  EXPECT_EQ((std::vector<std::string>{"describe", "reset", "make"}), own);
  EXPECT_EQ((std::vector<std::string>{"LIMIT"}), texts(call("getConstantNames", {e})));
  EXPECT_EQ(7, ZavuvivivuAnyType::convertAnyToOrThrow(call("getConstant", {e, text("LIMIT")}),
                                                      ZavuvivivuType::integerType, "")
                   .i);
  EXPECT_EQ(make, call("getAction", {e, text("make")}).o) << "a static action is the routine itself";
  auto* closure = dynamic_cast<ZavuvivivuClosure*>(closureOf("describe", e).o);
  // Stops the test if the result is null or no closure, before it is dereferenced.
  ASSERT_NE(nullptr, closure);
  EXPECT_EQ(e.o, closure->getBound().o);
  // The declared parameters are self, integer and string; self is bound and therefore gone from
  // the type.
  EXPECT_EQ("action<integer,string> returns string", closure->getType()->getFullName());

  struct HasCase {
    const char* name;
    bool has;
  };
  // hasAction answers false for a field, a constant, an internal routine and an unknown name. For
  // count, LIMIT and ::hidden, getAction throws below.
  const HasCase hasCases[] = {{"describe", true}, {"make", true},    {"count", false},
                              {"LIMIT", false},   {"::hidden", false}, {"nosuch", false}};
  for (const HasCase& c : hasCases) EXPECT_EQ(c.has, call("hasAction", {e, text(c.name)}).b) << c.name;
  // An empty any is a plain false as well, whereas getAction and getConstant refuse it with an
  // exception.
  EXPECT_FALSE(call("hasAction", {ZavuvivivuValue(), text("describe")}).b);

  struct FailCase {
    const char* method;
    const char* name;
    const char* message;
  };
  // A name that exists as another kind fails like an unknown one, and the message names the kind
  // that was asked for.
  const FailCase fails[] = {
      {"getAction", "count", "Cannot find field 'count' as action"},
      {"getAction", "LIMIT", "Cannot find field 'LIMIT' as action"},
      {"getAction", "::hidden", "Cannot find field '::hidden' as action"},
      {"getConstant", "describe", "Cannot find field 'describe' as constant"},
      {"getConstant", "count", "Cannot find field 'count' as constant"},
  };
  for (const FailCase& c : fails) {
    auto thrown = failure(c.method, {e, text(c.name)});
    EXPECT_EQ(c.message, thrown.message);
    EXPECT_EQ("IllegalArgumentException", thrown.type);
  }
}

TEST_F(CMAnyActionsTest, ParametersOfHeldActionValues) {
  ZavuvivivuValue e = newEvent();
  ZavuvivivuValue closure = closureOf("describe", e);
  // The bound receiver is left out of the names and types, so of self, a and b only the last two
  // remain.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), texts(call("getActionParameterNames", {closure})));
  EXPECT_EQ((std::vector<std::string>{"integer", "string"}), texts(call("getActionParameterTypeNames", {closure})));
  EXPECT_EQ("string", textOf(call("getActionReturnTypeName", {closure})));
  // reset was made with a null return type, which is reported as an empty text and not as null.
  EXPECT_EQ("", textOf(call("getActionReturnTypeName", {closureOf("reset", e)})));

  // The action object itself, not obtained through getAction, has nothing bound, so its lists
  // begin with the receiver.
  ZavuvivivuValue unbound = ZavuvivivuValue::fromObject(describe);
  EXPECT_EQ((std::vector<std::string>{"self", "a", "b"}), texts(call("getActionParameterNames", {unbound})));
  EXPECT_EQ((std::vector<std::string>{"AnyActionsEvent", "integer", "string"}),
            texts(call("getActionParameterTypeNames", {unbound})));

  // Unlike the two list methods, the dictionary has the same three entries for the closure as for
  // the plain action.
  for (ZavuvivivuValue held : {closure, unbound}) {
    auto* parameters = static_cast<ZavuvivivuDictionary*>(call("getActionParameters", {held}).o);
    ASSERT_EQ(3u, parameters->size()) << "the bound receiver is entered too";
    for (auto [name, type] : {std::pair<const char*, const char*>{"self", "AnyActionsEvent"},
                              {"a", "integer"},
                              {"b", "string"}}) {
      EXPECT_EQ(type, textOf(parameters->get(text(name), &instance))) << name;
    }
  }

  ZavuvivivuValue builtin = call("getAction", {boxInt(5), text("toString")});
  // The only input of toString is the bound integer, so no parameter types are left. Types and
  // return type work for built-in methods; the two calls that need parameter names are refused
  // below.
  EXPECT_TRUE(texts(call("getActionParameterTypeNames", {builtin})).empty());
  EXPECT_EQ("string", textOf(call("getActionReturnTypeName", {builtin})));
  for (const char* method : {"getActionParameterNames", "getActionParameters"}) {
    auto thrown = failure(method, {builtin});
    EXPECT_EQ("This action cannot be invoked on built-in methods", thrown.message) << method;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << method;
  }
}

TEST_F(CMAnyActionsTest, FailuresOnEmptyAndNonActionValues) {
  const ZavuvivivuValue empty;
  // All eight get a second argument, which those with a single parameter do not need. For
  // getAction and getConstant the empty value has to be reported before the unknown name x.
  for (const char* method : {"getAction", "getConstant", "getActionNames", "getConstantNames",
                             "getActionParameterNames", "getActionParameterTypeNames", "getActionParameters",
                             "getActionReturnTypeName"}) {
    auto thrown = failure(method, {empty, text("x")});
    EXPECT_EQ(kEmptyAny, thrown.message) << method;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << method;
  }
  struct Case {
    const char* method;
    const char* message;
  };
  // Every method has its own wording, down to the trailing blank of the third text, so the
  // messages cannot be merged without changing what callers see.
  const Case cases[] = {
      {"getActionParameterNames", "This action can only be invoked on action types"},
      {"getActionParameters", "This action can be invoked only on action type"},
      {"getActionParameterTypeNames", "This action can be invoked only on an action value "},
      {"getActionReturnTypeName", "This action can be invoked only on action type"},
      {"getGenericAction", "Not an action"},
  };
  for (const Case& c : cases) {
    auto thrown = failure(c.method, {boxInt(5)});
    EXPECT_EQ(c.message, thrown.message) << c.method;
    EXPECT_EQ("IllegalArgumentException", thrown.type) << c.method;
  }
  // Here an empty any is reported as any other value that is no action, not with the common text
  // for empty values.
  EXPECT_EQ("Not an action", failure("getGenericAction", {empty}).message);
}

// The generic form takes all its arguments in one sequence of any. The receiver is not among them:
// it stays bound, here as the raw 5.
TEST_F(CMAnyActionsTest, GenericActionOfAClosureBindsTheSameValue) {
  ZavuvivivuValue generic = call("getGenericAction", {call("getAction", {boxInt(5), text("toString")})});
  auto* closure = dynamic_cast<ZavuvivivuClosure*>(generic.o);
  ASSERT_NE(nullptr, closure);
  EXPECT_EQ("action<sequence<any> > returns any", closure->getType()->getFullName());
  EXPECT_EQ(5, closure->getBound().i);

  // The same toString routine is passed without a bound value. This time it is refused, so a
  // generic version is available for the closure only.
  auto thrown = failure("getGenericAction", {ZavuvivivuValue::fromObject(ZavuvivivuType::integerType->getRoutine("toString"))});
  EXPECT_EQ("No generic version of this action available", thrown.message);
  EXPECT_EQ("IllegalArgumentException", thrown.type);
}

TEST_F(CMAnyActionsTest, CloneKeepsSharedReferencesShared) {
  ZavuvivivuEvent* pair = ZavuvivivuEvent::factory(pairType, args());
  ZavuvivivuValue shared;
  ZavuvivivuType::seqAnyType->initialise(shared, args());
  // Both fields refer to one sequence. A clone that copied field by field would give two separate
  // sequences, which the last comparison of the slots would catch.
  pair->slot(0) = shared;
  pair->slot(1) = shared;
  ZavuvivivuValue copy = call("clone", {ZavuvivivuValue::fromObject(pair)});
  auto* copied = static_cast<ZavuvivivuEvent*>(copy.o);
  ASSERT_NE(nullptr, copied);
  EXPECT_NE(pair, copied);
  // The copy is deep: its sequence is a new object and not the one that the original pair holds.
  EXPECT_NE(shared.o, copied->slot(0).o);
  EXPECT_EQ(copied->slot(0).o, copied->slot(1).o);
  // Cloning an empty any gives an empty any and does not fail.
  EXPECT_EQ(nullptr, call("clone", {ZavuvivivuValue()}).o);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
