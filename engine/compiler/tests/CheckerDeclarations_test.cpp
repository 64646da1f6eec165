// Event, aggregate and field declarations of injected sources and Java
// applications' event definitions: the index-slot limit, re-declared
// events, nested events, field clashes and the member limit, the actions an
// aggregate must have, and annotations on events, monitors and fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SemanticChecker.h"
#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "types/CodeSource.h"
#include "types/CompilerException.h"
#include "compiler/RequesterWatch.h"
#include "compiler/ZIvoEventCompiler.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "testsupport/AnnotationTypes.h"
#include "compiler/checker/StatementChecks.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/LogLineRecorder.h"
#include "logging/LoggingService.h"
#include "testsupport/UnitCompilation.h"
#include "types/EPLAnnotation.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using Messages = std::vector<std::string>;
using testsupport::AnnotationTypes;
using testsupport::CheckerFrame;
using testsupport::LogLineRecorder;
using logging::LoggingService;
using testsupport::UnitCompilation;

class CheckerDeclarationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    types_.add("FieldNote", EPLAnnotationType::kOnMembers, {ZavuvivivuType::integerType});
    types_.add("EventNote", EPLAnnotationType::kOnEvents);
    types_.add("PairNote", EPLAnnotationType::kOnEvents, {ZavuvivivuType::integerType, ZavuvivivuType::stringType});
    types_.add("RatioNote", EPLAnnotationType::kOnEvents, {ZavuvivivuType::floatType});
  }

  ZavuvivivuEventType* event(const std::string& name) { return dynamic_cast<ZavuvivivuEventType*>(unit_.find(name)); }
  std::string full(const std::string& name) const { return unit_.package() + "." + name; }

  // Destroyed in reverse: the unit's declarations before their annotation
  // types.
  AnnotationTypes types_;
  UnitCompilation unit_;
};

// The fields of one event declaration, by kind.
struct Fields {
  unsigned integers;
  unsigned locations;
  unsigned wildcards;     // wildcard integer fields
  unsigned unindexable;   // sequence<integer> fields
  bool overLimit;
};

std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << f.integers << " integer, " << f.locations << " location, " << f.wildcards << " wildcard, "
             << f.unindexable << " sequence fields";
}

std::string eventWith(const Fields& f) {
  std::string text = "\nevent E {\n";
  for (unsigned i = 0; i < f.integers; ++i) text += "  integer i" + std::to_string(i) + ";\n";
  for (unsigned i = 0; i < f.locations; ++i) text += "  location l" + std::to_string(i) + ";\n";
  for (unsigned i = 0; i < f.wildcards; ++i) text += "  wildcard integer w" + std::to_string(i) + ";\n";
  for (unsigned i = 0; i < f.unindexable; ++i) text += "  sequence<integer> s" + std::to_string(i) + ";\n";
  return text + "}\n";
}

class IndexSlotTest : public CheckerDeclarationsTest, public ::testing::WithParamInterface<Fields> {};

TEST_P(IndexSlotTest, MoreThan32SlotsAreReportedAtTheEventsName) {
  const Messages errors = unit_.compile(eventWith(GetParam()));
  if (GetParam().overLimit) {
    EXPECT_EQ(Messages{"Error on line 2: Event type \"" + full("E") +
                       "\" has more than 32 indexed fields. Hint: \"location\" members occupy two fields instead of "
                       "one."},
              errors);
  } else {
    EXPECT_EQ(Messages{}, errors);
  }
}

INSTANTIATE_TEST_SUITE_P(Events, IndexSlotTest,
                         ::testing::Values(Fields{32, 0, 0, 0, false}, Fields{33, 0, 0, 0, true},
                                           Fields{0, 16, 0, 0, false}, Fields{1, 16, 0, 0, true},
                                           Fields{0, 17, 0, 0, true}, Fields{32, 0, 8, 0, false},
                                           Fields{32, 0, 0, 8, false}));

TEST_F(CheckerDeclarationsTest, AFieldNamedTwiceIsReportedAndStillCounts) {
  std::string text = "\nevent E {\n  integer i0;\n";
  for (unsigned i = 0; i < 32; ++i) text += "  integer i" + std::to_string(i) + ";\n";
  text += "}\n";
  EXPECT_EQ((Messages{"Error on line 2: Event type \"" + full("E") +
                          "\" has more than 32 indexed fields. Hint: \"location\" members occupy two fields instead "
                          "of one.",
                      "Error on line 4: \"i0\" already exists"}),
            unit_.compile(text));
}

// A client that leaves while its source is checked: the check stops at the
// next declaration with the one error, on no line (none is at fault), and
// the compilation fails as a whole, so nothing of the source stays declared.
TEST_F(CheckerDeclarationsTest, AClientThatLeavesStopsTheCheckAtTheNextDeclaration) {
  // Asked once before the check, then at each declaration: gone from the
  // third question on, that is at the second declaration.
  unsigned asked = 0;
  RequesterWatch::Scope watch([&asked] { return ++asked > 2; });
  EXPECT_EQ((Messages{RequesterWatch::kAbandoned}),
            unit_.compile("\nevent A {}\nevent B {}\nmonitor M {}\naggregate G() returns integer {}\n"));
  EXPECT_EQ(3u, asked) << "nothing asks once the check has ended";
  EXPECT_EQ(nullptr, unit_.find("A"));
  EXPECT_EQ(nullptr, unit_.find("B"));
}

// Each declaration kind asks, so a source of one kind only stops as well.
TEST_F(CheckerDeclarationsTest, EveryKindOfDeclarationStopsForAClientThatLeft) {
  for (const char* text : {"\nmonitor M {}\n", "\naggregate G() returns integer {}\n", "\nevent A {}\n"}) {
    bool gone = false;
    RequesterWatch::Scope watch([&gone] { return std::exchange(gone, true); });
    EXPECT_EQ((Messages{RequesterWatch::kAbandoned}), unit_.compile(text)) << text;
  }
}

// Without a watching connection (recovery, files named at start-up) the
// requester never counts as gone.
TEST_F(CheckerDeclarationsTest, ACompilationWithoutAWatchingClientRunsToItsEnd) {
  EXPECT_EQ(Messages{}, unit_.compile("\nevent A {}\nevent B {}\n"));
  EXPECT_NE(nullptr, unit_.find("B"));
}

// An event type's built-in methods share the generic forms' action type:
// declaring the type makes none of its own for them, and a form is made
// only when asked for.
TEST_F(CheckerDeclarationsTest, AnEventTypesBuiltInMethodsMakeNoGenericActionTypeOfTheirOwn) {
  ASSERT_EQ(Messages{}, unit_.compile("\nevent E { string s; integer i; float f; }\n"));
  ZavuvivivuEventType* type = event("E");
  ASSERT_NE(nullptr, type);
  ZavuvivivuDynamicCallableType::Sig own;
  own.returnType = ZavuvivivuType::anyType;
  own.paramTypes = {type, ZavuvivivuType::seqAnyType};
  EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::findType(own));
  auto* getTime = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine("getTime"));
  ASSERT_NE(nullptr, getTime);
  ZavuvivivuDynamicCallable* form = getTime->getGeneric(nullptr, true);
  ASSERT_NE(nullptr, form);
  EXPECT_EQ("action<any,sequence<any> > returns any", form->getType()->getFullName());
  EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::findType(own));
}

// The built-in methods that name their event type only as the receiver
// share one action type per signature across event types: declaring a
// type makes none of its own for them, while the routine's own signature,
// its name and the type's listing name the type itself.
TEST_F(CheckerDeclarationsTest, EventTypesShareTheActionTypesOfTheBuiltInMethodsOnTheirReceiver) {
  ASSERT_EQ(Messages{}, unit_.compile("\nevent E { string s; integer i; float f; }\n"
                                      "event F { string s; integer i; float f; }\n"));
  ZavuvivivuEventType* e = event("E");
  ZavuvivivuEventType* f = event("F");
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, f);
  for (const char* name : {"toString", "getTime", "isExternal", "getFieldValues", "setTimeDeep"}) {
    ZavuvivivuRoutine* ofE = e->getRoutine(name);
    ZavuvivivuRoutine* ofF = f->getRoutine(name);
    ASSERT_NE(nullptr, ofE) << name;
    ASSERT_NE(nullptr, ofF) << name;
    EXPECT_EQ(ofE->getCallableType(), ofF->getCallableType()) << name;
    ZavuvivivuDynamicCallableType::Sig own = ofE->getCallableType()->getSig();
    own.paramTypes[0] = e;
    EXPECT_EQ(nullptr, ZavuvivivuDynamicCallableType::findType(own)) << name;
  }
  EXPECT_EQ(full("E") + ".toString(" + full("E") + ") returns string", e->getRoutine("toString")->makeFQName());
  EXPECT_EQ(full("E") + ".setTimeDeep(" + full("E") + ",float)", e->getRoutine("setTimeDeep")->makeFQName());
}

// The action types made with the built-in types (those of the methods all
// event types share among them) live as long as the process: a declared
// type is not recorded on them, nor they among what it depends on, while
// it still is on the action types that name it.
TEST_F(CheckerDeclarationsTest, ADeclaredEventTypeIsNotRecordedOnTheBuiltInActionTypes) {
  ASSERT_EQ(Messages{}, unit_.compile("\nevent E { string s; integer i; float f; }\n"));
  ZavuvivivuEventType* e = event("E");
  ASSERT_NE(nullptr, e);
  for (const char* name : {"toString", "getName", "getFieldNames"}) {
    ZavuvivivuDynamicCallableType* type = e->getRoutine(name)->getCallableType();
    ASSERT_TRUE(type->isBuiltin()) << name << ": " << type->getFullName();
    EXPECT_FALSE(type->dependents.contains(e)) << name;
    EXPECT_FALSE(e->dependencies().contains(type)) << name;
  }
  ZavuvivivuDynamicCallableType* clone = e->getRoutine("clone")->getCallableType();
  EXPECT_TRUE(clone->dependents.contains(e));
  EXPECT_TRUE(e->dependencies().contains(clone));
}

// ROZ code sees those methods typed as before: bound to an instance
// without the receiver, named on the type with the type as receiver. A
// method named on its type is held as a value itself, so from then on it
// has the action type of its own signature; the other types' methods
// keep sharing theirs.
TEST_F(CheckerDeclarationsTest, TheSharedBuiltInMethodsAreTypedByTheirOwnSignaturesInCode) {
  const std::string text =
      "\nevent E { string s; integer i; float f; }\n"
      "event F { string s; integer i; float f; }\n"
      "monitor M {\n"
      "  action onload() {\n"
      "    E e := E(\"a\", 1, 2.0);\n"
      "    action<> returns string bound := e.toString;\n"
      "    action<> returns E copy := e.clone;\n"
      "    string text := e.toString();\n"
      "    sequence<string> values := e.getFieldValues();\n"
      "    action<E> returns string unbound := E.toString;\n"
      "    action<E, float> deep := E.setTimeDeep;\n"
      "  }\n"
      "}\n";
  ASSERT_EQ(Messages{}, unit_.compile(text));
  ZavuvivivuEventType* e = event("E");
  ZavuvivivuEventType* f = event("F");
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ("action<" + full("E") + "> returns string", e->getRoutine("toString")->getCallableType()->getFullName());
  EXPECT_EQ("action<" + full("E") + ",float>", e->getRoutine("setTimeDeep")->getCallableType()->getFullName());
  // The constant member keeps the shared type, which names the receiver
  // by its stand-in: threads reading it never see it change.
  EXPECT_EQ(f->getRoutine("toString")->getCallableType(), e->getMember("toString")->type);
  EXPECT_EQ(f->getRoutine("getTime")->getCallableType(), e->getRoutine("getTime")->getCallableType());
  EXPECT_NE(e->getRoutine("toString")->getCallableType(), f->getRoutine("toString")->getCallableType());
  // Code compiled later names the method on its type as before.
  ASSERT_EQ(Messages{}, unit_.compile("\nmonitor N {\n"
                                      "  action onload() {\n"
                                      "    action<E> returns string again := E.toString;\n"
                                      "    string text := again(E(\"b\", 2, 3.0));\n"
                                      "  }\n"
                                      "}\n"));
}

// Event types with the same field types share their constructor's action
// type, which returns the receiver's stand-in; a construction is still of
// the type constructed, which code cannot take for another.
TEST_F(CheckerDeclarationsTest, EventTypesWithTheSameFieldsShareTheirConstructorsActionType) {
  ASSERT_EQ(Messages{}, unit_.compile("\nevent E { string s; integer i; float f; }\n"
                                      "event F { string s; integer i; float f; }\n"
                                      "monitor M {\n"
                                      "  action onload() {\n"
                                      "    E e := E(\"a\", 1, 2.0);\n"
                                      "    F f := F(\"a\", 1, 2.0);\n"
                                      "    string text := E(\"b\", 2, 3.0).s;\n"
                                      "  }\n"
                                      "}\n"));
  ZavuvivivuEventType* e = event("E");
  ZavuvivivuEventType* f = event("F");
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, f);
  ZavuvivivuRoutine* ofE = e->getRoutine("::init::");
  ASSERT_NE(nullptr, ofE);
  EXPECT_EQ(ofE->getCallableType(), f->getRoutine("::init::")->getCallableType());
  EXPECT_EQ(e, ofE->ownSig().returnType);
  const Messages refused = unit_.compile("\nmonitor N {\n  action onload() {\n    E e := F(\"a\", 1, 2.0);\n  }\n}\n");
  ASSERT_EQ(1u, refused.size());
  EXPECT_NE(std::string::npos, refused[0].find(full("F"))) << refused[0];
}

TEST_F(CheckerDeclarationsTest, ReInjectingAnEventHandsBackTheExistingTypeSilently) {
  const std::string text = "\nevent E {\n  integer i;\n  wildcard string w;\n}\n";
  ASSERT_EQ(Messages{}, unit_.compile(text));
  ZavuvivivuEventType* first = event("E");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Messages{}, unit_.compile(text));
  EXPECT_EQ(first, event("E"));
  EXPECT_EQ(2u, first->numMembers());
}

// The log of an injection that declares an event again reads as a Java
// application's does: the type named as its source names it, added, and the
// re-declaration compared with it removed.
TEST_F(CheckerDeclarationsTest, ReInjectingAnEventLogsItAddedAndTheReDeclarationRemovedByItsName) {
  const std::string name = full("E");
  const std::vector<std::string> expected = {"Added type " + name, "Removed type " + name};
  // The lines about types, in order.
  const auto typeLines = [](LogLineRecorder& log) {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      if (line.rfind("Added type ", 0) == 0 || line.rfind("Removed type ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  const std::string text = "\nevent E {\n  integer i;\n}\n";
  ASSERT_EQ(Messages{}, unit_.compile(text));
  {
    LogLineRecorder log(LoggingService::INFO);
    EXPECT_EQ(Messages{}, unit_.compile(text));
    EXPECT_EQ(expected, typeLines(log)) << "an injection";
  }
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "app.jar", ""), "test");
  const std::string java = "package " + unit_.package() + ";" + text;
  ZavuvivivuEventType* declared = event("E");
  LogLineRecorder log(LoggingService::INFO);
  {
    NameStore::Locker lock;
    EXPECT_EQ(declared, ZIvoEventCompiler(java.c_str(), source).compile());
  }
  EXPECT_EQ(expected, typeLines(log)) << "a Java application's definition";
}

// A refused injection added nothing, so its log removes nothing: not the
// type it declares again (which stays), not its monitors, nested or not.
TEST_F(CheckerDeclarationsTest, ARefusedInjectionLogsNoRemoval) {
  const std::string alive = "\nevent Alive {\n  integer i;\n}\n";
  ASSERT_EQ(Messages{}, unit_.compile(alive));
  ZavuvivivuEventType* first = event("Alive");
  const std::string refused[] = {
      alive + "monitor Alive2 {\n  action onload() {\n    integer x := \"s\";\n  }\n}\n",
      "monitor Live1 {\n  event clash1 {\n    integer i;\n  }\n  action onload() {\n    nosuch();\n  }\n}\n",
  };
  for (const std::string& text : refused) {
    LogLineRecorder log(LoggingService::INFO);
    EXPECT_FALSE(unit_.compile(text).empty()) << text;
    for (const std::string& line : log.lines()) EXPECT_NE(line.rfind("Removed ", 0), 0u) << line << "\n" << text;
  }
  EXPECT_EQ(first, event("Alive"));
}

TEST_F(CheckerDeclarationsTest, AnEventWithActionsIsNotReInjected) {
  const std::string text = "\nevent E {\n  integer i;\n  action f() returns integer { return i; }\n}\n";
  ASSERT_EQ(Messages{}, unit_.compile(text));
  ZavuvivivuEventType* first = event("E");
  EXPECT_EQ(Messages{"Error on line 2: It is not currently permitted to inject an event definition with actions twice"},
            unit_.compile(text));
  EXPECT_EQ(first, event("E"));
}

TEST_F(CheckerDeclarationsTest, AReDeclarationThatDoesNotConformIsReportedAtItsName) {
  ASSERT_EQ(Messages{}, unit_.compile("\nevent E {\n  integer i;\n}\n"));
  ZavuvivivuEventType* first = event("E");
  const Messages errors = unit_.compile("\nevent E {\n  string i;\n}\n");
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(0u, errors[0].rfind("Error on line 2: ", 0)) << errors[0];
  EXPECT_EQ(first, event("E"));
  EXPECT_EQ(ZavuvivivuType::integerType, first->getMemberType("i"));
}

TEST_F(CheckerDeclarationsTest, ANestedEventLivesUnderItsMonitorAndIsActiveBeforeItsActions) {
  ASSERT_EQ(Messages{}, unit_.compile("monitor M {\n  event N {\n    integer i;\n    action get() returns integer { "
                                      "return i; }\n  }\n  action onload() {}\n}\n"));
  ZavuvivivuEventType* nested = event("M.N");
  ASSERT_NE(nullptr, nested);
  EXPECT_TRUE(nested->isActive());
  EXPECT_NE(nullptr, nested->getAction("get"));
  EXPECT_EQ(nullptr, unit_.find("N"));
}

TEST_F(CheckerDeclarationsTest, ReservedFieldNamesAreRefused) {
  EXPECT_EQ(Messages{"Error on line 3: An event may not have a member called \"onBeginRecovery\""},
            unit_.compile("\nevent E {\n  integer onBeginRecovery;\n}\n"));
}

TEST_F(CheckerDeclarationsTest, AnnotationsApplyByTheKindOfDefinition) {
  EXPECT_EQ(Messages{}, unit_.compile("\n@EventNote()\nevent E {\n  @FieldNote(1) integer i;\n}\n"));
  ASSERT_NE(nullptr, event("E"));
  EXPECT_NE(nullptr, event("E")->getAnnotation("EventNote"));
  EXPECT_EQ(Messages{"Error on line 3: EventNote cannot apply to field definitions"},
            unit_.compile("\nevent F {\n  @EventNote() integer i;\n}\n"));
  EXPECT_EQ(Messages{"Error on line 3: FieldNote cannot apply to event definitions"},
            unit_.compile("\n@FieldNote(1)\nevent G {\n}\n"));
  EXPECT_EQ(Messages{"Error on line 3: EventNote cannot apply to monitor definitions"},
            unit_.compile("\n@EventNote()\nmonitor M {\n  action onload() {}\n}\n"));
}

TEST_F(CheckerDeclarationsTest, AnEventTypeCannotBeUsedAsAnAnnotation) {
  ASSERT_EQ(Messages{}, unit_.compile("event X {}"));
  EXPECT_EQ(Messages{"Error on line 2: " + full("X") + " cannot be used as an annotation"},
            unit_.compile("\n@" + full("X") + "()\nevent E {\n}\n"));
  EXPECT_EQ(nullptr, event("E"));
}

// What the annotations written before an event give: the errors of the
// annotation type and its one constructor, in source.
struct Annotated {
  const char* text;
  Messages errors;  // "%P" stands for the unit's package
};

std::ostream& operator<<(std::ostream& out, const Annotated& a) { return out << a.text; }

class AnnotationInSourceTest : public CheckerDeclarationsTest, public ::testing::WithParamInterface<Annotated> {};

TEST_P(AnnotationInSourceTest, ReportsExactly) {
  Messages expected;
  for (std::string m : GetParam().errors) {
    for (size_t at; (at = m.find("%P")) != std::string::npos;) m.replace(at, 2, unit_.package());
    expected.push_back(m);
  }
  EXPECT_EQ(expected, unit_.compile(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Constructors, AnnotationInSourceTest,
    ::testing::Values(
        Annotated{"@PairNote(1, \"a\")\n@RatioNote(2.5)\nevent E {\n}\n", {}},
        Annotated{"@PairNote(1)\nevent E {\n}\n", {"Error on line 1: too few parameters to constructor of PairNote. Should be 2"}},
        Annotated{"@PairNote(1, \"a\", 2)\nevent E {\n}\n",
                  {"Error on line 1: too many parameters to constructor of PairNote. Should be 2"}},
        Annotated{"@PairNote(1, 2)\nevent E {\n}\n",
                  {"Error on line 1: Providing an integer for parameter 2 of a PairNote constructor which takes a string"}},
        // No conversion of literals.
        Annotated{"@RatioNote(1)\nevent E {\n}\n",
                  {"Error on line 1: Providing an integer for parameter 1 of a RatioNote constructor which takes a float"}},
        Annotated{"@EventNote(1)\nevent E {\n}\n",
                  {"Error on line 1: too many parameters to constructor of EventNote. Should be 0"}},
        // Only the lookup's message: the error annotation type fails silently.
        Annotated{"@Nope()\nevent E {\n}\n", {"Error on line 1: \"Nope\" does not exist"}},
        Annotated{"@com()\nevent E {\n}\n", {"Error on line 1: com is not a type"}},
        Annotated{"event X {\n}\n@X(1)\nevent E {\n}\n", {"Error on line 3: %P.X cannot be used as an annotation"}}));

// One event declaration walked by itself, so that a bad annotation does not
// undo the declaration: the values made in source order are attached, each
// owned by no instance and holding its literals; the bad one is left out.
TEST_F(CheckerDeclarationsTest, ABadAnnotationIsLeftOutAndTheOthersAreAttached) {
  const char* source = "@EventNote()\n@Nope(1)\n@PairNote(7, \"x\")\nevent Annotated {\n}\n";
  CheckerFrame frame(source, 143);  // the 'event' node
  ASSERT_NE(nullptr, frame.ctx());
  NameSpace* space = nullptr;
  {
    NameStore::Locker lock;
    space = new NameSpace("declAnnotated", NameStore::root);
  }
  // The log takes the declared event with it, and the event its namespace.
  auto log = std::make_unique<Compiler::NameStoreLog>(true);
  pSemanticChecker ctx = frame.ctx();
  CHECKER_PUSH(ctx, global);
  checker::enterUnit(ctx, false, nullptr, log.get(), false);
  CHECKER_TOP(ctx, global)->nameSpace = space;
  ctx->eventdeclaration(ctx);
  CHECKER_POP(ctx, global);
  EXPECT_EQ(Messages{"\"Nope\" does not exist"}, frame.messages());
  auto* event = dynamic_cast<ZavuvivivuEventType*>(space->getChild("Annotated"));
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(2u, event->getAnnotations().size());
  EPLAnnotation* bare = event->getAnnotation("EventNote");
  ASSERT_NE(nullptr, bare);
  EXPECT_EQ(0u, bare->fieldCount());
  EXPECT_EQ(nullptr, bare->getOwner());
  EPLAnnotation* pair = event->getAnnotation("PairNote");
  ASSERT_NE(nullptr, pair);
  EXPECT_EQ(nullptr, pair->getOwner());
  ASSERT_EQ(2u, pair->fieldCount());
  EXPECT_EQ(7, pair->field(0).i);
  auto* text = static_cast<ZavuvivivuString*>(pair->field(1).o);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("x", text->getText());
  // The emptied namespace goes with the event.
  log.reset();
  EXPECT_EQ(nullptr, NameStore::root->getChild("declAnnotated"));
}

// The actions an aggregate must have, the first missing one reported at
// the aggregate's name.
struct Aggregate {
  const char* qualifier;
  const char* addReturns;
  bool add;
  bool remove;
  bool value;
  const char* error;  // null: none
};

std::ostream& operator<<(std::ostream& out, const Aggregate& a) {
  return out << a.qualifier << (a.add ? " add" : "") << a.addReturns << (a.remove ? " remove" : "")
             << (a.value ? " value" : "");
}

class RequiredActionTest : public CheckerDeclarationsTest, public ::testing::WithParamInterface<Aggregate> {};

TEST_P(RequiredActionTest, AreCheckedInOrder) {
  const Aggregate& a = GetParam();
  const bool metadata = std::string(a.addReturns).empty() == false;
  std::string text = std::string("\naggregate ") + a.qualifier + "A(integer x) returns float {\n";
  if (a.add) text += std::string("  action add(integer x)") + a.addReturns + (metadata ? " { return 1; }\n" : " {}\n");
  if (a.remove) text += metadata ? "  action remove(integer x, integer m) {}\n" : "  action remove(integer x) {}\n";
  if (a.value) text += "  action value() returns float { return 1.0; }\n";
  text += "}\n";
  const Messages errors = unit_.compile(text);
  if (a.error == nullptr) {
    EXPECT_EQ(Messages{}, errors);
  } else {
    EXPECT_EQ(Messages{std::string("Error on line 2: ") + a.error}, errors);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Aggregates, RequiredActionTest,
    ::testing::Values(Aggregate{"", "", true, false, true, nullptr}, Aggregate{"unbounded ", "", true, false, true, nullptr},
                      Aggregate{"bounded ", "", true, true, true, nullptr},
                      Aggregate{"bounded ", "", true, false, true, "A bounded aggregate must have a \"remove\" action"},
                      Aggregate{"", "", false, false, true, "An aggregate must have an \"add\" action"},
                      Aggregate{"", "", false, false, false, "An aggregate must have an \"add\" action"},
                      Aggregate{"", "", true, true, false, "An aggregate must have a \"value\" action"},
                      Aggregate{"", " returns integer", true, false, true,
                                "An aggregate must have both an \"add\" and a \"remove\" action in order to use metadata"},
                      Aggregate{"bounded ", " returns integer", true, false, true,
                                "A bounded aggregate must have a \"remove\" action"},
                      Aggregate{"", " returns integer", true, true, true, nullptr}));

// Declarations whose names are taken: each reported once at the name, and
// the compilation rolled back whole.
class NameClashTest : public CheckerDeclarationsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NameClashTest, IsReportedOnceAndRolledBack) {
  const Messages errors = unit_.compile(GetParam());
  ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
  EXPECT_NE(std::string::npos, errors[0].find("already exists")) << errors[0];
  EXPECT_EQ(nullptr, unit_.find("X"));
}

INSTANTIATE_TEST_SUITE_P(
    Declarations, NameClashTest,
    ::testing::Values("event X {}\nmonitor X {\n  action onload() {}\n}",
                      "monitor X {\n  action onload() {}\n}\nevent X {}",
                      "monitor X {\n  action onload() {}\n}\nmonitor X {\n  action onload() {}\n}",
                      "aggregate X() returns float {\n  action add() {}\n  action value() returns float { return 1.0; }\n}\n"
                      "aggregate X() returns float {\n  action add() {}\n  action value() returns float { return 1.0; }\n}",
                      "monitor X {\n  action onload() {}\n  event N {}\n  event N {}\n}"));

TEST_F(CheckerDeclarationsTest, AnAggregateIsATypeOfItsFamilyActivatedWithItsActions) {
  ASSERT_EQ(Messages{}, unit_.compile("aggregate bounded A(integer x) returns float {\n  action add(integer x) {}\n"
                                      "  action remove(integer x) {}\n  action value() returns float { return 1.0; }\n}\n"));
  auto* family = dynamic_cast<esq::AggregateFamily*>(unit_.find("A"));
  ASSERT_NE(nullptr, family);
  esq::AggregateType* type = family->getFirst();
  ASSERT_NE(nullptr, type);
  EXPECT_TRUE(type->isActive());
  EXPECT_EQ(esq::AggregateType::bounded, type->getSig().windowKind);
  EXPECT_EQ(ZavuvivivuType::floatType, type->getReturnType());
  EXPECT_NE(nullptr, type->getAddRoutine());
  EXPECT_NE(nullptr, type->getRemoveRoutine());
  EXPECT_NE(nullptr, type->getValueRoutine());
}

TEST_F(CheckerDeclarationsTest, AJavaApplicationsEventIsDeclaredOnceAndThenHandedBack) {
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "app.jar", ""), "test");
  const std::string text = "package " + unit_.package() + ";\nevent J {\n  integer i;\n}\n";
  ZavuvivivuType* first = nullptr;
  {
    NameStore::Locker lock;
    first = ZIvoEventCompiler(text.c_str(), source).compile();
  }
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(full("J"), first->getFullName());
  NameStore::Locker lock;
  EXPECT_EQ(first, ZIvoEventCompiler(text.c_str(), source).compile());
  const std::string changed = "package " + unit_.package() + ";\nevent J {\n  float i;\n}\n";
  EXPECT_THROW(ZIvoEventCompiler(changed.c_str(), source).compile(), CompilerException);
}

// The member limit, with the owner's member names made by hand: fields
// and, beside them, named constants (added without the limit's test). An
// owner at or past the limit takes no further field.
struct Held {
  unsigned fields;
  unsigned constants;
  bool refused;
};

class CheckerMemberLimitTest : public ::testing::TestWithParam<Held> {};

TEST_P(CheckerMemberLimitTest, IsTestedAsAtLeast) {
  NameStore::makingBuiltins = false;
  const Held& held = GetParam();
  CheckerFrame frame("x");
  ZavuvivivuTypeDependent* owner = nullptr;
  {
    NameStore::Locker lock;
    owner = new ZavuvivivuTypeDependent("::limit::", NameStore::root);
    for (unsigned i = 0; i < held.fields; ++i) {
      owner->addMember(new ZavuvivivuMember(("m" + std::to_string(i)).c_str(), ZavuvivivuType::integerType));
    }
    for (unsigned i = 0; i < held.constants; ++i) {
      owner->addConstant(ZavuvivivuValue::fromInt(i), ZavuvivivuType::integerType, ("c" + std::to_string(i)).c_str());
    }
  }
  CHECKER_PUSH(frame.ctx(), global);
  checker::enterUnit(frame.ctx(), false, nullptr, nullptr, false);
  CHECKER_PUSH(frame.ctx(), TopLevelScope);
  CHECKER_TOP(frame.ctx(), TopLevelScope)->owner = owner;
  EXPECT_EQ(1u, checker::declareField(frame.ctx(), frame.node(), ZavuvivivuType::integerType, false, {}))
      << "the slots count also for a refused field";
  if (held.refused) {
    EXPECT_EQ(std::vector<std::string>{"Member variable limit reached"}, frame.messages());
    EXPECT_EQ(held.fields, owner->numMembers());
  } else {
    EXPECT_EQ(std::vector<std::string>{}, frame.messages());
    EXPECT_EQ(held.fields + 1, owner->numMembers());
  }
  CHECKER_POP(frame.ctx(), TopLevelScope);
  CHECKER_POP(frame.ctx(), global);
  NameStore::Locker lock;
  delete owner;
}

INSTANTIATE_TEST_SUITE_P(Owners, CheckerMemberLimitTest,
                         ::testing::Values(Held{checker::kMemberLimit - 1, 0, false}, Held{checker::kMemberLimit, 0, true},
                                           Held{checker::kMemberLimit + 3, 0, true},
                                           Held{checker::kMemberLimit - 2, 1, false},
                                           Held{checker::kMemberLimit - 2, 5, true}));

}  // namespace
}  // namespace com::veloq::zavuvivivu
