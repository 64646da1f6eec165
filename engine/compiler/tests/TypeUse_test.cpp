// The checker's type-use helpers over types in the name store: using a
// named object as a type, choosing constructors, fitting call arguments,
// reaching members, event-field values and type names in messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "compiler/checker/TypeUse.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/RecordingCheckSite.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::FunctionMethod;
using testsupport::RecordingCheckSite;
using testsupport::UnitCompilation;

// Functions, not constants, so the static type pointers are read when a test runs and not during
// static initialisation.
ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* F() { return ZavuvivivuType::floatType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }
ZavuvivivuType* A() { return ZavuvivivuType::anyType; }

// Keeps the order of the list, because the messages number parameters by position: the entry at
// index 1 is parameter 2.
vqtl::Vector<ZavuvivivuType*> types(std::vector<ZavuvivivuType*> list) {
  vqtl::Vector<ZavuvivivuType*> out;
  for (ZavuvivivuType* t : list) out.add(t);
  return out;
}

// A constructor is a method named "::init::" that returns its owner. It is not yet part of the
// owner: the caller must pass it to addMethod. The body returns an empty result, since these tests
// choose constructors and never need one to run.
FunctionMethod* constructor(ZavuvivivuType* owner, std::vector<ZavuvivivuType*> params) {
  return new FunctionMethod(owner, "::init::", owner, std::move(params), true, true,
                            [](MThread*, ZavuvivivuValue*) { return ZavuvivivuMethod::CallResult{}; });
}

// The type comes from getType for the signature, so it is not put in made_ and no test deletes it.
ZavuvivivuDynamicCallableType* callable(ZavuvivivuType* result, std::vector<ZavuvivivuType*> params) {
  ZavuvivivuDynamicCallableType::Sig sig;
  sig.returnType = result;
  sig.paramTypes = std::move(params);
  return ZavuvivivuDynamicCallableType::getType(sig, nullptr);
}

// A fresh type under the root for each test, deleted with the test.
class TypeUseTest : public ::testing::Test {
 protected:
  // The type stays in the name store until TearDown, so a test that calls this more than once
  // needs a different name each time.
  ZavuvivivuType* make(const char* name) {
    made_.push_back(new FakeType(name, NameStore::root));
    return made_.back();
  }
  void TearDown() override {
    // Deletes the newest first, so a type that came to depend on an earlier one goes before it. In
    // the first test typeUseOwner is recorded as a dependent of typeUseUsed and is deleted ahead
    // of it.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) delete *it;
  }
  // Stands in for the checker: it supplies the context (ownerType, memberDeclaration) and collects
  // the errors. Errors pile up across calls, so a test clears them before it reads first() for the
  // next check.
  RecordingCheckSite site;
  std::vector<ZavuvivivuType*> made_;
};

TEST_F(TypeUseTest, UseTypeRefusesWhatIsNotATypeAndRecordsTheUse) {
  auto* package = new NameSpace("typeUsePackage", NameStore::root);
  // The placeholder is the package's only content. Deleting it below removes the package too, so
  // the package pointer must not be used or deleted after that.
  auto* placeholder = new DummyNamedObject(package);
  EXPECT_EQ(useType(site, package, nullptr, false), Compiler::errorType);
  EXPECT_EQ(site.first(), "typeUsePackage is not a type");
  delete placeholder;  // takes the emptied package with it

  ZavuvivivuType* used = make("typeUseUsed");
  ZavuvivivuType* owner = make("typeUseOwner");
  // The owner is the type whose code makes the use. It is what useType enters among the dependents
  // of the used type, as the last line of the test checks.
  site.ownerType = owner;
  site.errors.clear();
  EXPECT_EQ(useType(site, used, nullptr, false), used);
  EXPECT_TRUE(site.errors.empty());
  EXPECT_TRUE(used->getDependents().contains(owner));
}

// Three conditions together make the refusal: the used type is the owner, a member is being
// declared, and the use is not nested. The calls below start with all three and then lift one at a
// time, first the nesting flag (the last argument), then memberDeclaration.
TEST_F(TypeUseTest, ATypeHoldsItselfOnlyNestedOrOutsideItsMembers) {
  ZavuvivivuType* event = make("typeUseSelf");
  site.ownerType = event;
  site.memberDeclaration = true;
  EXPECT_EQ(useType(site, event, nullptr, false), Compiler::errorType);
  EXPECT_EQ(site.first(), "Event type typeUseSelf cannot contain an instance of itself");
  site.errors.clear();
  EXPECT_EQ(useType(site, event, nullptr, true), event);  // sequence<typeUseSelf>
  site.memberDeclaration = false;
  EXPECT_EQ(useType(site, event, nullptr, false), event);  // a local of that type in an action
  EXPECT_TRUE(site.errors.empty());
}

struct ConstructorCase {
  const char* what;
  std::vector<std::vector<ZavuvivivuType*>> constructors;
  std::vector<ZavuvivivuType*> arguments;
  int chosen;                         // index of the constructor returned, -1 for errorAction
  std::vector<std::string> messages;  // "%T" stands for the type's full name
};

// One constructor and several are treated differently. A single one is fitted like a call: any
// accepts an integer, and a failure says exactly what is wrong. Among several only an exact match
// counts, so any does not accept an integer, and a failure gives one general message.
TEST_F(TypeUseTest, GetConstructorChoosesOrExplains) {
  const ConstructorCase cases[] = {
      {"exact among several", {{I()}, {S()}}, {S()}, 1, {}},
      {"none of several", {{I()}, {S()}}, {F()}, -1, {"%T does not have a constructor which matches those parameters"}},
      {"no constructor", {}, {I()}, -1, {"%T does not have a constructor"}},
      {"single, too few", {{I(), S()}}, {I()}, -1, {"too few parameters to constructor of %T. Should be 2"}},
      {"single, too many", {{I()}}, {I(), I()}, -1, {"too many parameters to constructor of %T. Should be 1"}},
      {"single, any takes an integer", {{A(), S()}}, {I(), S()}, 0, {}},
      {"several, any only exactly", {{A()}, {S()}}, {I()}, -1,
       {"%T does not have a constructor which matches those parameters"}},
      {"several, the integer one", {{A()}, {I()}}, {I()}, 1, {}},
      {"no arguments", {{I()}, {}}, {}, 1, {}},
      {"single, every misfit", {{I(), S()}}, {F(), F()}, -1,
       {"Providing a float for parameter 1 of an Order%N constructor which takes an integer",
        "Providing a float for parameter 2 of an Order%N constructor which takes a string"}},
  };
  // Numbers the cases from 0 to give each its own type name. The types of earlier cases are still
  // in the name store, and a shared type would also carry over their constructors.
  int n = 0;
  for (const ConstructorCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Order" + std::to_string(n++);
    ZavuvivivuType* type = make(name.c_str());
    // Holds the constructors in table order, so that chosen can index it.
    std::vector<ZavuvivivuRoutine*> made;
    for (const auto& params : c.constructors) {
      made.push_back(constructor(type, params));
      type->addMethod(static_cast<FunctionMethod*>(made.back()));
    }
    site.errors.clear();
    ZavuvivivuRoutine* got = getConstructor(site, type, nullptr, types(c.arguments));
    // The cast gives both branches of the conditional one pointer type. A failed choice returns
    // the shared errorAction and not null.
    EXPECT_EQ(got, c.chosen < 0 ? static_cast<ZavuvivivuRoutine*>(Compiler::errorAction) : made[c.chosen]);
    std::vector<std::string> expected;
    for (std::string m : c.messages) {
      for (size_t at; (at = m.find("%T")) != std::string::npos;) m.replace(at, 2, name);
      // Dropping the five letters of "Order" leaves the case number. For the last case, number 9,
      // "Order%N" becomes "Order9". The replacements contain no placeholder themselves, which is
      // what lets these loops end.
      for (size_t at; (at = m.find("%N")) != std::string::npos;) m.replace(at, 2, name.substr(5));
      expected.push_back(m);
    }
    // Compares the whole list, so a case without messages also proves that a successful choice
    // reports nothing.
    EXPECT_EQ(site.messages(), expected);
  }
}

// A wrong count is reported alone, with the number expected. Only when the counts agree are the
// arguments compared, with one message for each misfit: (float, float) given (integer, string)
// yields two, for parameters 1 and 2. An integer is not widened to float, while any takes both.
TEST_F(TypeUseTest, CheckArgumentsReportsCountOrEachMisfit) {
  struct Case {
    std::vector<ZavuvivivuType*> params;
    std::vector<ZavuvivivuType*> arguments;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {{I(), S()}, {I(), S()}, {}},
      {{I(), S()}, {I(), I()}, {"Providing an integer for parameter 2 of a call which takes a string"}},
      {{I(), S()}, {I()}, {"too few parameters passed in call. Should be 2"}},
      {{}, {I()}, {"too many parameters passed in call. Should be 0"}},
      {{A(), A()}, {I(), S()}, {}},
      {{F(), F()}, {I(), S()},
       {"Providing an integer for parameter 1 of a call which takes a float",
        "Providing a string for parameter 2 of a call which takes a float"}},
  };
  for (const Case& c : cases) {
    site.errors.clear();
    checkArguments(site, callable(nullptr, c.params), nullptr, types(c.arguments));
    EXPECT_EQ(site.messages(), c.messages);
  }
}

// The last two arguments of getMember say that the member is to be assigned and that it must be a
// field. A constant passes only when both are false.
TEST_F(TypeUseTest, GetMemberReachesFieldsAndGuardsConstants) {
  ZavuvivivuType* event = make("typeUseMembers");
  auto* field = new ZavuvivivuMember("f", I());
  event->addMember(field);
  ZavuvivivuMember* constant = event->addConstant(ZavuvivivuValue::fromInt(3), I(), "C");

  EXPECT_EQ(getMember(site, event, "f", nullptr, true, true), field);
  EXPECT_TRUE(site.errors.empty());
  EXPECT_EQ(getMember(site, event, "C", nullptr, false, false), constant);
  EXPECT_TRUE(site.errors.empty());
  // The constant is returned despite the error, so the caller can go on with the real member. Only
  // a name that is not found gives errorMember.
  EXPECT_EQ(getMember(site, event, "C", nullptr, true, false), constant);
  EXPECT_EQ(site.first(), "Illegal to assign to read-only value \"typeUseMembers.C\"");
  site.errors.clear();
  EXPECT_EQ(getMember(site, event, "C", nullptr, false, true), constant);
  EXPECT_EQ(site.first(), "\"typeUseMembers.C\" is not a field");
  site.errors.clear();
  EXPECT_EQ(getMember(site, event, "g", nullptr, false, false), Compiler::errorMember);
  EXPECT_EQ(site.first(), "typeUseMembers does not have a member \"g\"");
  // errorMember is one shared object, so a failed lookup must leave its index at -1.
  EXPECT_EQ(Compiler::errorMember->index, -1);
}

TEST_F(TypeUseTest, GetMemberOnAnOptionalHintsAtIfpresentAndAnyListenerNamesItsFields) {
  ZavuvivivuType* event = make("typeUseContained");
  event->addMember(new ZavuvivivuMember("x", I()));
  ZavuvivivuOptionalType* optional = ZavuvivivuOptionalType::getOptionalType(event, nullptr);
  for (const char* name : {"x", "y"}) {  // whether or not the contained type has it
    site.errors.clear();
    EXPECT_EQ(getMember(site, optional, name, nullptr, false, false), Compiler::errorMember);
    EXPECT_EQ(site.first(), optional->getFullName() + " does not have a member \"" + name +
                                "\". To access members of the contained \"typeUseContained\" use "
                                "'ifpresent <expr> as <varname> { ... }'.");
  }
  site.errors.clear();
  EXPECT_EQ(getMember(site, ZavuvivivuType::dummyAnyListenerType, "other", nullptr, false, true),
            Compiler::errorMember);
  EXPECT_EQ(site.first(), "'any' listener supports only typeName and values as named parameters");
  site.errors.clear();
  // A null type gives errorMember without a message, unlike a missing name on a real type.
  EXPECT_EQ(getMember(site, nullptr, "x", nullptr, false, false), Compiler::errorMember);
  EXPECT_TRUE(site.errors.empty());
}

TEST_F(TypeUseTest, FieldValuesMustHaveTheFieldsType) {
  ZavuvivivuType* event = make("typeUseE");
  auto* field = new ZavuvivivuMember("f", I());
  event->addMember(field);
  // Arguments are the event type, then the value's type, then the field. The types must agree: a
  // float for the integer field is refused below.
  checkMemberIndexConformance(site, event, I(), field, nullptr);
  EXPECT_TRUE(site.errors.empty());
  checkMemberIndexConformance(site, event, F(), field, nullptr);
  EXPECT_EQ(site.first(), "Expected type 'integer' for event type 'typeUseE', field 'f'");
  site.errors.clear();
  // The 'any' listener has a type of its own with members such as typeName. A mismatch there is
  // worded as a named parameter, not as a field of an event.
  ZavuvivivuMember* typeName = ZavuvivivuType::dummyAnyListenerType->getMember("typeName");
  ASSERT_NE(typeName, nullptr);
  checkMemberIndexConformance(site, ZavuvivivuType::dummyAnyListenerType, I(), typeName, nullptr);
  EXPECT_EQ(site.first(), "'any' listener named parameter 'typeName' should be of type 'string'");
}

TEST_F(TypeUseTest, TypeNamesTakeTheirArticleFromTheFirstLetter) {
  ZavuvivivuDynamicCallableType* action = callable(S(), {I()});
  // Makes sure the name contains a space, since this is the case where the expected text puts the
  // name in quotes.
  ASSERT_NE(action->getFullName().find(' '), std::string::npos);
  struct Case {
    const ZavuvivivuType* type;
    std::string text;
  };
  // The article goes by the letter and not by the sound, hence "an unit". With a quoted name the
  // letter after the quote decides, and a null type still gets a text.
  const Case cases[] = {
      {I(), "an integer"},
      {ZavuvivivuType::seqStringType, "a sequence<string>"},
      {static_cast<ZavuvivivuType*>(Compiler::errorType), "an unknown type"},
      {nullptr, "a 'null type'"},
      {action, "an '" + action->getFullName() + "'"},
      {make("Order"), "an Order"},
      {make("unit"), "an unit"},
      {make("Tick"), "a Tick"},
  };
  for (const Case& c : cases) EXPECT_EQ(getTypeStringIA(c.type), c.text);
}

// ---------------------------------------------------------------- in injected sources

// A unit and every error it gives, in order; "%P" stands for the unit's
// package. Each unit declares the event E (integer a, string b, constant
// C) on its first three lines.
struct Source {
  const char* text;
  std::vector<std::string> errors;
};

// Lets GoogleTest print the unit's text for a failing parameter instead of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const Source& s) { return out << s.text; }

constexpr const char kEventE[] = "event E {\n  integer a; string b;\n  constant integer C := 1;\n}\n";

class TypeUseInSourceTest : public ::testing::TestWithParam<Source> {
 protected:
  // The flag is static and outlives a single test, so it is reset before each unit is compiled.
  void SetUp() override { NameStore::makingBuiltins = false; }
  UnitCompilation unit_;
};

TEST_P(TypeUseInSourceTest, ReportsExactly) {
  std::vector<std::string> expected;
  for (std::string m : GetParam().errors) {
    // The package name is known only from unit_ at run time, so the tables carry "%P" and it is
    // filled in here, as often as it occurs in the message.
    for (size_t at; (at = m.find("%P")) != std::string::npos;) m.replace(at, 2, unit_.package());
    expected.push_back(m);
  }
  // The lists must be equal in content and order. An extra follow-up error fails the test as much
  // as a missing one, and an empty list means the unit must compile without errors.
  EXPECT_EQ(unit_.compile(std::string(kEventE) + GetParam().text), expected);
}

// A type holds itself only nested in another type or a signature; its
// actions may have locals of it.
INSTANTIATE_TEST_SUITE_P(
    SelfContainment, TypeUseInSourceTest,
    ::testing::Values(
        Source{"event F {\n  F f;\n}", {"Error on line 6: Event type %P.F cannot contain an instance of itself"}},
        Source{"event F {\n  sequence<F> s;\n  optional<F> o;\n  dictionary<integer, F> d;\n"
               "  action<F> returns F g;\n  action make() returns F {\n    F f := new F;\n    return f;\n  }\n}",
               {}}));

// Constructions of E: its single constructor takes its fields in order.
INSTANTIATE_TEST_SUITE_P(
    Constructors, TypeUseInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  action onload() {\n    E e := E(1, \"s\");\n  }\n}", {}},
        Source{"monitor M {\n  action onload() {\n    E e := E(1);\n  }\n}",
               {"Error on line 7: too few parameters to constructor of %P.E. Should be 2"}},
        Source{"monitor M {\n  action onload() {\n    E e := E(1, \"s\", 3);\n  }\n}",
               {"Error on line 7: too many parameters to constructor of %P.E. Should be 2"}},
        // The article follows the full name's first letter: "unitN.E".
        Source{"monitor M {\n  action onload() {\n    E e := E(1, 2);\n  }\n}",
               {"Error on line 7: Providing an integer for parameter 2 of an %P.E constructor which takes a string"}}));

// Calls of an action against its parameters.
INSTANTIATE_TEST_SUITE_P(
    Calls, TypeUseInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  action f(integer a, string b) {}\n  action onload() {\n    f(1, 2);\n  }\n}",
               {"Error on line 8: Providing an integer for parameter 2 of a call which takes a string"}},
        Source{"monitor M {\n  action f(integer a, string b) {}\n  action onload() {\n    f(1);\n  }\n}",
               {"Error on line 8: too few parameters passed in call. Should be 2"}},
        Source{"monitor M {\n  action f(any a) {}\n  action onload() {\n    f(1);\n    f(\"s\");\n  }\n}", {}}));

// Members reached through a value, and the fields an event template names.
INSTANTIATE_TEST_SUITE_P(
    Members, TypeUseInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  action onload() {\n    E e := new E;\n    e.C := 2;\n  }\n}",
               {"Error on line 8: Illegal to assign to read-only value \"%P.E.C\""}},
        Source{"monitor M {\n  action onload() {\n    E e := new E;\n    print e.z.toString();\n  }\n}",
               {"Error on line 8: %P.E does not have a member \"z\""}},
        Source{"monitor M {\n  action onload() {\n    optional<E> o := new optional<E>;\n    integer i := o.a;\n  }\n}",
               {"Error on line 8: optional<%P.E> does not have a member \"a\". To access members of the contained "
                "\"%P.E\" use 'ifpresent <expr> as <varname> { ... }'."}},
        Source{"monitor M {\n  action onload() {\n    on E(C = 1) {}\n  }\n}",
               {"Error on line 7: \"%P.E.C\" is not a field"}},
        Source{"monitor M {\n  action onload() {\n    on E(a = 1.0) {}\n  }\n}",
               {"Error on line 7: Expected type 'integer' for event type '%P.E', field 'a'"}},
        Source{"monitor M {\n  action onload() {\n    on any(z = 1) {}\n  }\n}",
               {"Error on line 7: 'any' listener supports only typeName and values as named parameters"}},
        Source{"monitor M {\n  action onload() {\n    on any(typeName = 1) {}\n  }\n}",
               {"Error on line 7: 'any' listener named parameter 'typeName' should be of type 'string'"}}));

}  // namespace
}  // namespace com::veloq::zavuvivivu
