// Action declarations and bodies of injected sources: the implicit self,
// the actions the runtime calls by name, an aggregate's "add", "remove" and
// "value", parameters, annotations on actions, and what a body is bound to
// with its generic companion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/Compiler.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/AnnotationTypes.h"
#include "testsupport/UnitCompilation.h"
#include "types/EPLAnnotationType.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Messages = std::vector<std::string>;
using testsupport::AnnotationTypes;
using testsupport::UnitCompilation;

// A text and every error it gives.
struct Case {
  const char* text;
  Messages errors;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.text; }

class CheckerActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }

  ZavuvivivuTypeDependent* owner(const char* name) { return dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find(name)); }

  UnitCompilation unit_;
};

// The actions the runtime calls by name, by the kind of their owner.
class LifecycleActionTest : public CheckerActionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LifecycleActionTest, ChecksParametersAndResult) { EXPECT_EQ(GetParam().errors, unit_.compile(GetParam().text)); }

const char kOndieTail[] = " should have no arguments or optional<com.veloq.exceptions.Exception> and optional<string>";

INSTANTIATE_TEST_SUITE_P(
    Owners, LifecycleActionTest,
    ::testing::Values(
        Case{"monitor M {\n  action onload(integer x) {}\n}",
             {"Error on line 2: onload action cannot take parameters"}},
        Case{"monitor M {\n  action onload() returns integer {}\n}",
             {"Error on line 2: onload action trying to return a value",
              "Error on line 2: Action \"onload\" does not always return a value"}},
        Case{"monitor M {\n  action onload() {}\n  action onunload(string s) {}\n}",
             {"Error on line 3: onunload action cannot take parameters"}},
        Case{"monitor M {\n  action onload() {}\n  action onBeginRecovery(string s) {}\n}",
             {"Error on line 3: onBeginRecovery action cannot take parameters"}},
        Case{"monitor M {\n  action onload() {}\n  action onConcludeRecovery() {}\n}", {}},
        Case{"event E {\n  action onBeginRecovery() {}\n}", {}},
        Case{"event E {\n  static action onBeginRecovery() {}\n}", {}},
        Case{"event E {\n  action onBeginRecovery(integer x) {}\n}",
             {"Error on line 2: onBeginRecovery action cannot take parameters"}},
        Case{"event E {\n  static action onBeginRecovery(integer x) {}\n}",
             {"Error on line 2: onBeginRecovery action cannot take parameters"}},
        Case{"event E {\n  action onConcludeRecovery() returns string {}\n}",
             {"Error on line 2: onConcludeRecovery action trying to return a value",
              "Error on line 2: Action \"onConcludeRecovery\" does not always return a value"}},
        Case{"event E {\n  action onload(integer x) {}\n}", {}},
        Case{"monitor M {\n  action onload() {}\n"
             "  action ondie(optional<com.veloq.exceptions.Exception> e, optional<string> s) {}\n}",
             {}},
        Case{"monitor M {\n  action onload() {}\n  action ondie(optional<string> s) {}\n}",
             {std::string("Error on line 3: ondie") + kOndieTail}},
        Case{"monitor M {\n  action onload() {}\n  action ondie(optional<string> a, optional<string> b) {}\n}",
             {std::string("Error on line 3: ondie") + kOndieTail}},
        Case{"monitor M {\n  action onload() {}\n"
             "  action ondie(optional<com.veloq.exceptions.Exception> e, string s) {}\n}",
             {std::string("Error on line 3: ondie") + kOndieTail}},
        Case{"monitor M {\n  action onload() {}\n  action ondie() returns integer {}\n}",
             {"Error on line 3: ondie action trying to return a value",
              "Error on line 3: Action \"ondie\" does not always return a value"}}));

// Declarations refused whatever the name.
class ActionDeclarationTest : public CheckerActionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ActionDeclarationTest, Reports) { EXPECT_EQ(GetParam().errors, unit_.compile(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Declarations, ActionDeclarationTest,
    ::testing::Values(
        Case{"monitor M {\n  action onload() {}\n  static action f() {}\n}",
             {"Error on line 3: Illegal to declare static actions outside of events"}},
        Case{"monitor M {\n  action onload() {}\n  action f(integer x, string x) {}\n}",
             {"Error on line 3: Duplicate parameter name \"x\" in this declaration"}},
        Case{"event E {\n  action f(integer self) {}\n}",
             {"Error on line 2: Duplicate parameter name \"self\" in this declaration"}},
        Case{"event E {\n  static action f(integer self) {}\n}", {}},
        Case{"event E {\n  integer f;\n  action f() {}\n}", {"Error on line 3: \"f\" already exists"}},
        Case{"monitor M {\n  action onload() {}\n  action onload() {}\n}",
             {"Error on line 3: \"onload\" already exists"}},
        Case{"monitor M {\n  action onload() {}\n  action f() returns integer {\n  }\n}",
             {"Error on line 4: Action \"f\" does not always return a value"}}));

// Bodies: parameters are initialised locals of the outermost block, whose
// names a local of that block cannot take again; the missing-return check
// comes after the body's own errors.
class ActionBodyTest : public CheckerActionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ActionBodyTest, Reports) { EXPECT_EQ(GetParam().errors, unit_.compile(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Bodies, ActionBodyTest,
    ::testing::Values(
        Case{"monitor M {\n  action onload() {}\n  action f(integer x) returns integer {\n    return x;\n  }\n}", {}},
        Case{"monitor M {\n  action onload() {}\n  action f(integer x) {\n    integer x := 1;\n  }\n}",
             {"Error on line 4: Local variable x declared twice"}},
        Case{"monitor M {\n  action onload() {}\n  action f(integer x) {\n    if true {\n      integer x := 1;\n    }\n  }\n}",
             {}},
        Case{"event E {\n  integer i;\n  action f() returns integer {\n    return i;\n  }\n}", {}},
        Case{"event E {\n  integer i;\n  static action f() returns integer {\n    return 1;\n  }\n}", {}},
        Case{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    integer y := \"s\";\n  }\n}",
             {"Error on line 4: assigning a string to an integer variable",
              "Error on line 5: Action \"f\" does not always return a value"}},
        Case{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    return 1;\n    print \"a\";\n"
             "    print \"b\";\n  }\n}",
             {"Error on line 5: Statement never reached", "Error on line 6: Statement never reached",
              "Error on line 7: Action \"f\" does not always return a value"}},
        Case{"event E {\n  integer f;\n  action f() {\n    integer y := \"s\";\n  }\n}",
             {"Error on line 3: \"f\" already exists", "Error on line 4: assigning a string to an integer variable"}}));

TEST_F(CheckerActionsTest, NonStaticEventActionsTakeSelfFirst) {
  ASSERT_EQ(Messages{}, unit_.compile("event E {\n  action f(integer x) {}\n  static action g(integer x) {}\n}"));
  ZavuvivivuTypeDependent* e = owner("E");
  ASSERT_NE(nullptr, e);
  ZavuvivivuAction* f = e->getAction("f");
  ASSERT_NE(nullptr, f);
  EXPECT_FALSE(f->isStatic);
  ASSERT_EQ(2u, f->paramCount);
  EXPECT_STREQ("self", f->members[0]->name);
  EXPECT_EQ(dynamic_cast<ZavuvivivuType*>(e), f->members[0]->type);
  EXPECT_STREQ("x", f->members[1]->name);
  ZavuvivivuAction* g = e->getAction("g");
  ASSERT_NE(nullptr, g);
  EXPECT_TRUE(g->isStatic);
  ASSERT_EQ(1u, g->paramCount);
  EXPECT_STREQ("x", g->members[0]->name);
}

TEST_F(CheckerActionsTest, MonitorActionsHaveNoSelf) {
  ASSERT_EQ(Messages{}, unit_.compile("monitor M {\n  action onload() {}\n  action f(integer x) {}\n}"));
  ZavuvivivuAction* f = owner("M")->getAction("f");
  ASSERT_NE(nullptr, f);
  EXPECT_TRUE(f->isStatic);
  EXPECT_EQ(1u, f->paramCount);
}

TEST_F(CheckerActionsTest, ABodyGetsAGenericCompanionWithItsIndexLocal) {
  ASSERT_EQ(Messages{}, unit_.compile("event F {\n  action f(integer x) {}\n  static action g() {}\n}"));
  ZavuvivivuTypeDependent* e = owner("F");
  ASSERT_NE(nullptr, e);
  ZavuvivivuAction* companion = e->getAction("f")->genericCompanion;
  ASSERT_NE(nullptr, companion);
  EXPECT_EQ("::generic.f", companion->getName());
  EXPECT_EQ(ZavuvivivuType::anyType, companion->getCallableType()->getReturnType());
  EXPECT_FALSE(companion->isStatic);
  ASSERT_EQ(2u, companion->paramCount);
  EXPECT_STREQ("self", companion->members[0]->name);
  EXPECT_STREQ("args", companion->members[1]->name);
  EXPECT_EQ(ZavuvivivuType::seqAnyType, companion->members[1]->type);
  ASSERT_EQ(3u, companion->members.count());
  EXPECT_STREQ(".index", companion->members[2]->name);
  EXPECT_TRUE(companion->members[2]->isLocal);
  EXPECT_EQ(ZavuvivivuType::integerType, companion->members[2]->type);
  EXPECT_EQ(nullptr, e->getMember("::generic.f")) << "internal names are not member names";

  ZavuvivivuAction* staticCompanion = e->getAction("g")->genericCompanion;
  ASSERT_NE(nullptr, staticCompanion);
  EXPECT_TRUE(staticCompanion->isStatic);
  ASSERT_EQ(1u, staticCompanion->paramCount);
  EXPECT_STREQ("args", staticCompanion->members[0]->name);
}

TEST_F(CheckerActionsTest, ABodyWithoutItsActionIsNeverLinkedToTheErrorAction) {
  // The declaration loses its name to the field: the body is checked
  // against the process-wide error action, which must not keep this
  // compilation's companion once the compilation is rolled back.
  EXPECT_EQ(Messages{"Error on line 3: \"f\" already exists"},
            unit_.compile("event E {\n  integer f;\n  action f() returns integer {}\n}"));
  EXPECT_EQ(nullptr, Compiler::errorAction->genericCompanion);
  EXPECT_EQ(nullptr, owner("E")) << "rolled back";
}

// An aggregate's actions against its signature: the parameters
// (integer x) and the return type float.
class AggregateActionTest : public CheckerActionsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AggregateActionTest, AreCheckedAgainstTheSignature) {
  Messages errors;
  // The bodies cannot return anything yet: those reports are left out.
  for (const std::string& e : unit_.compile(GetParam().text)) {
    if (e.find("does not always return a value") == std::string::npos) errors.push_back(e);
  }
  EXPECT_EQ(GetParam().errors, errors);
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, AggregateActionTest,
    ::testing::Values(
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) {}\n"
             "  action remove(integer x) {}\n  action value() returns float {}\n}",
             {}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) returns integer {}\n"
             "  action remove(integer x, integer m) {}\n  action value() returns float {}\n}",
             {}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) returns integer {}\n"
             "  action remove(integer x, float m) {}\n  action value() returns float {}\n}",
             {"Error on line 3: Aggregate has an invalid \"remove\" action"}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer y) {}\n"
             "  action value() returns float {}\n}",
             {"Error on line 2: Aggregate has an \"add\" action with mismatched parameter names"}},
        Case{"aggregate A(integer x) returns float {\n  action add(float x) {}\n"
             "  action value() returns float {}\n}",
             {"Error on line 2: Aggregate has an invalid \"add\" action"}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) {}\n"
             "  action remove(integer y) {}\n  action value() returns float {}\n}",
             {"Error on line 3: Aggregate has a \"remove\" action with mismatched parameter names"}},
        Case{"aggregate unbounded A(integer x) returns float {\n  action add(integer x) {}\n"
             "  action remove(integer x) {}\n  action value() returns float {}\n}",
             {"Error on line 3: Unbounded aggregates may not have a \"remove\" action"}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) {}\n"
             "  action value() returns integer {}\n}",
             {"Error on line 3: Aggregate has an invalid \"value\" action"}},
        Case{"aggregate A(integer x) returns float {\n  action add(integer x) {}\n"
             "  action value(integer x) returns float {}\n}",
             {"Error on line 3: Aggregate has an invalid \"value\" action"}},
        Case{"aggregate A() returns float {\n  action init(integer x) {}\n  action add() {}\n"
             "  action value() returns float {}\n}",
             {"Error on line 2: init action cannot take parameters"}},
        Case{"aggregate A() returns float {\n  static action init() {}\n  action add() {}\n"
             "  action value() returns float {}\n}",
             {"Error on line 2: Illegal to declare static actions outside of events"}}));

// Annotations on actions: the annotation type "DeclAnno" (one integer)
// may annotate actions and fields, "EventOnly" events only.
class ActionAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    types_.add("DeclAnno", EPLAnnotationType::kOnActions | EPLAnnotationType::kOnMembers, {ZavuvivivuType::integerType});
    types_.add("EventOnly", EPLAnnotationType::kOnEvents);
  }

  ZavuvivivuTypeDependent* owner(const char* name) { return dynamic_cast<ZavuvivivuTypeDependent*>(unit_.find(name)); }

  // Destroyed in reverse: the unit's declarations before their annotation
  // types.
  AnnotationTypes types_;
  UnitCompilation unit_;
};

TEST_F(ActionAnnotationTest, AnAllowedAnnotationIsAttached) {
  ASSERT_EQ(Messages{}, unit_.compile("monitor M {\n  action onload() {}\n  @DeclAnno(3)\n  action f() {}\n}"));
  ZavuvivivuAction* f = owner("M")->getAction("f");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1u, f->annotations.size());
  EXPECT_EQ(1u, f->annotations.count("DeclAnno"));
}

TEST_F(ActionAnnotationTest, RefusedAnnotationsAreReportedAtTheName) {
  EXPECT_EQ(Messages{"Error on line 3: EventOnly cannot apply to action definitions"},
            unit_.compile("monitor M {\n  action onload() {}\n  @EventOnly() action f() {}\n}"));
  EXPECT_EQ(Messages{"Error on line 3: too few parameters to constructor of DeclAnno. Should be 1"},
            unit_.compile("monitor M {\n  action onload() {}\n  @DeclAnno() action f() {}\n}"));
  EXPECT_EQ(Messages{"Error on line 3: Providing a float for parameter 1 of a DeclAnno constructor which takes an integer"},
            unit_.compile("monitor M {\n  action onload() {}\n  @DeclAnno(1.5) action f() {}\n}"));
  EXPECT_EQ(Messages{"Error on line 3: \"Nowhere\" does not exist"},
            unit_.compile("monitor M {\n  action onload() {}\n  @Nowhere() action f() {}\n}"));
}

TEST_F(ActionAnnotationTest, ASecondAnnotationOfOneTypeReportsTheAttachFailure) {
  EXPECT_EQ(Messages{"Error on line 3: Multiple DeclAnno annotations are not permitted"},
            unit_.compile("monitor M {\n  action onload() {}\n  @DeclAnno(1) @DeclAnno(2) action f() {}\n}"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
