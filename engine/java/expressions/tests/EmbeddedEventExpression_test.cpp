// Embedded event expressions on a running engine: the node trees, volumes
// and tables generated from texts, the refusals, and listeners that fire
// into a recording Triggerable when events are sent to the engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/AllNode.h"
#include "events/EventTemplateNode.h"
#include "events/FollowbyNode.h"
#include "events/HyperVolume.h"
#include "events/NotNode.h"
#include "events/TimePattern.h"
#include "events/AtNode.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "java/expressions/EmbeddedEventExpression.h"
#include "java/expressions/PreparedEmbeddedEventExpression.h"
#include "java/expressions/Triggerable.h"
#include "runtime/EngineLogger.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::runOn;
using testsupport::waitUntilIdle;

// What the Java listener object would see: each firing's names and event
// texts, and the expressions that told it they ended.
class RecordingTriggerable : public Triggerable {
 public:
  // Writes one line per firing, as in "first=EeeA(1,0) second=EeeA(5,2)". A null event leaves
  // nothing after its "=", and a firing without names records an empty line, so the size of
  // firings still counts it.
  Result<bool> trigger(vqtl::Vector<const char*>& names, vqtl::Vector<ZavuvivivuEvent*>& events) override {
    std::string line;
    for (unsigned long i = 0; i < names.count(); ++i) {
      line += std::string(i == 0 ? "" : " ") + names[i] + "=";
      if (events[i] != nullptr) {
        StringBuffer out;
        events[i]->toString(out);
        line += std::string(out.data, out.size);
      }
    }
    firings.push_back(line);
    return Result<bool>(true);
  }
  // Keeps only the addresses. The tests count them or compare them with a pointer they hold, and
  // never dereference them.
  void deadEventExpression(EmbeddedEventExpressionBase* expression) override { dead.push_back(expression); }

  std::vector<std::string> firings;
  std::vector<EmbeddedEventExpressionBase*> dead;
};

// One engine and one set of event types serve the whole suite; each test makes its own expressions
// and receivers. Expressions are built, started and ended on the main context through the helpers
// below, and the events travel through the engine's normal input.
class EmbeddedExpressionEngine : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    Lines warnings, errors;
    // EeeTick carries one field for each literal kind the tests write, plus a sequence, a wildcard
    // field and a constant, which the refusal cases need. Changing the order or number of fields
    // in these types breaks the positional templates and the event texts below.
    engine().injectMonitor(
        ("event EeeA { integer x; integer y; }\n"
         "event EeeB { }\n"
         "event EeeOne { integer v; }\n"
         "event EeeTick { string sym; integer qty; float price; boolean flag; location loc; decimal d;"
         " sequence<integer> s; wildcard integer w; constant integer K := 3; }\n"),
        warnings, errors, "eee.mon");
    ASSERT_TRUE(errors.empty()) << errors.front();
    // More indexed fields than an index may have: a type without a match
    // index (the ROZ compiler refuses to declare one).
    NameStore::Locker lock;
    // Built by hand and made usable by activate, which has to come after the last addMember. The
    // lock is held until the function returns, so it covers the whole change to the name tree.
    auto* wide = new ZavuvivivuEventType("EeeWide", NameStore::root);
    for (int i = 0; i < 40; ++i) {
      wide->addMember(new ZavuvivivuMember(("x" + std::to_string(i)).c_str(), ZavuvivivuType::integerType));
    }
    wide->activate();
    // The tests on EeeWide mean something only if 40 fields really leave the type without an
    // index, so the suite stops here otherwise.
    ASSERT_FALSE(wide->isIndexBuilt());
  }
  static void TearDownTestSuite() {
    NameStore::Locker lock;
    // EeeWide is looked up by name like the injected types, because SetUpTestSuite keeps no
    // pointer to it.
    for (const char* name : {"EeeA", "EeeB", "EeeOne", "EeeTick", "EeeWide"}) delete NameStore::root->getChild(name);
  }

  // The expression made from text on the main context, or the refusal's
  // message and type.
  static EmbeddedEventExpression* make(const std::string& text, Triggerable* receiver, std::string* error = nullptr) {
    // Stays null when the constructor throws, which is how callers recognise a refusal. The lambda
    // writes it by reference, so the value is read only after runOn has come back.
    EmbeddedEventExpression* made = nullptr;
    runOn(mainContext(), [&](Context*) {
      try {
        made = new EmbeddedEventExpression(text.c_str(), receiver);
      } catch (const ZavuvivivuException& e) {
        // Caught inside the body, so a refusal does not leave the function handed to runOn. Other
        // kinds of exception are not turned into text.
        if (error != nullptr) *error = std::string(e.getType()) + ": " + e.what();
      }
    });
    return made;
  }
  // Started as the Java listener starts it.
  static void start(EmbeddedEventExpression* expression) {
    runOn(mainContext(), [&](Context*) { expression->evaluate(); });
  }
  static void send(const std::vector<const char*>& events) {
    // A parallel array for sendEvents, with one channel entry per event text.
    std::vector<const char*> channels(events.size(), "");
    // data() of a const vector yields pointers to const elements, while the parameter is a plain
    // const char**; hence the cast.
    engine().sendEvents({3, 1}, const_cast<const char**>(events.data()), channels.data(),
                        static_cast<unsigned>(events.size()), "eee", false, false);
    // Events are handled on the main context, not in this call. Passing an empty body through it
    // and then waiting for it to go idle lets callers check their receivers straight after send.
    runOn(mainContext(), [](Context*) {});
    waitUntilIdle(mainContext());
  }
  // The receiver goes away first.
  static void endByReceiver(EmbeddedEventExpression* expression) {
    // The receiver hears nothing back on this path, unlike with destroy: its dead list stays
    // empty.
    runOn(mainContext(), [&](Context*) { expression->deadTriggerable(); });
  }
  static void destroy(EmbeddedEventExpression* expression) {
    // Deleting an expression that still has its receiver calls deadEventExpression on it, so the
    // receiver must outlive this call.
    runOn(mainContext(), [&](Context*) { delete expression; });
  }
};

// Each instantiation is a plain function pointer that fits TreeCase::rootIs. A class derived from
// T also passes, and a null node gives false.
template <typename T>
bool isA(EventExpressionNode* node) {
  return dynamic_cast<T*>(node) != nullptr;
}

// The template leaf's (number, coassignment slot).
std::pair<int32_t, int32_t> slots(EventExpressionNode* node) {
  // A node that is no template leaf gives (-2, -2), which can't be confused with the -1 that a
  // leaf without a coassignment has as its slot.
  auto* leaf = dynamic_cast<EventTemplateBaseNode*>(node);
  return leaf == nullptr ? std::pair<int32_t, int32_t>{-2, -2} : std::pair{leaf->getTemplateSlot(), leaf->getCoassignSlot()};
}

// Only the class of the root is checked, so "EeeA():a -> EeeB() -> EeeA():c" needs just a
// FollowbyNode on top. The names are expected in slot order and leave out templates without a
// coassignment.
struct TreeCase {
  const char* text;
  bool (*rootIs)(EventExpressionNode*);
  unsigned templates;
  std::vector<std::string> names;
};

// The leaf class depends on the prefix and on whether a field is constrained: "EeeA(*, *)" is
// still a wildcard template, "EeeA(1, 2)" is not. Timers are not templates, so "wait(1.0) ->
// EeeA():#and" counts one, and the "#" is not part of the name "and".
TEST_F(EmbeddedExpressionEngine, GeneratesTheNodeClassesAndTablesOfEachText) {
  const std::vector<TreeCase> cases = {
      {"all EeeA()", isA<RepeatingWildcardEventTemplateNode>, 1, {}},
      {"all EeeA(x=1)", isA<RepeatingEventTemplateNode>, 1, {}},
      {"all EeeA():a", isA<RepeatingWildcardEventTemplateNode>, 1, {"a"}},
      {"all EeeA() -> EeeB()", isA<FollowbyNode>, 2, {}},
      {"not not EeeA()", isA<NotNode>, 1, {}},
      {"EeeA(1, 2)", isA<EventTemplateNode>, 1, {}},
      {"EeeA(*, *)", isA<WildcardEventTemplateNode>, 1, {}},
      {"unmatched EeeA()", isA<UnmatchedWildcardEventTemplateNode>, 1, {}},
      {"unmatched EeeA(y < 4)", isA<UnmatchedEventTemplateNode>, 1, {}},
      {"completed EeeA(x in [1 : 5))", isA<CompletedEventTemplateNode>, 1, {}},
      {"completed EeeB():b", isA<CompletedWildcardEventTemplateNode>, 1, {"b"}},
      {"EeeA() within(2.5)", isA<WithinNode>, 1, {}},
      {"wait(1.0) -> EeeA():#and", isA<FollowbyNode>, 1, {"and"}},
      {"EeeA():a -> EeeB() -> EeeA():c", isA<FollowbyNode>, 3, {"a", "c"}},
  };
  for (const TreeCase& c : cases) {
    RecordingTriggerable receiver;
    std::string error;
    EmbeddedEventExpression* e = make(c.text, &receiver, &error);
    // Stops the test before the pointer is used, and shows the refusal's text as the reason.
    ASSERT_NE(e, nullptr) << c.text << ": " << error;
    EXPECT_TRUE(c.rootIs(e->getRoot())) << c.text;
    EXPECT_EQ(e->getTemplateCount(), c.templates) << c.text;
    std::vector<std::string> names;
    // Copied into strings so that the comparison is by content.
    for (unsigned long i = 0; i < e->getCoassignmentNames().count(); ++i) names.emplace_back(e->getCoassignmentNames()[i]);
    EXPECT_EQ(names, c.names) << c.text;
    // Names and types are parallel tables: one type for each coassigned template.
    EXPECT_EQ(e->getCoassignmentTypes().count(), c.names.size()) << c.text;
    destroy(e);
    // The receiver is told exactly once when its expression is deleted, even though the expression
    // was never started.
    EXPECT_EQ(receiver.dead.size(), 1u) << c.text;
  }
}

TEST_F(EmbeddedExpressionEngine, NumbersTemplatesInWrittenOrderAndSlotsOnlyCoassignedOnes) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("EeeA():a -> EeeB() -> EeeA():c", &receiver);
  ASSERT_NE(e, nullptr);
  // The followed-by operator groups to the left: the root holds (EeeA -> EeeB) on its left and the
  // last EeeA on its right.
  auto* outer = dynamic_cast<FollowbyNode*>(e->getRoot());
  ASSERT_NE(outer, nullptr);
  auto* inner = dynamic_cast<FollowbyNode*>(outer->getLeft());
  ASSERT_NE(inner, nullptr);
  // Template numbers run 0, 1, 2 as written, while slots are handed out only to coassigned
  // templates: a gets 0, EeeB gets -1 and c gets 1. A slot is therefore the index into the names
  // table, not the template number.
  EXPECT_EQ(slots(inner->getLeft()), std::make_pair(0, 0));
  EXPECT_EQ(slots(inner->getRight()), std::make_pair(1, -1));
  EXPECT_EQ(slots(outer->getRight()), std::make_pair(2, 1));
  EXPECT_EQ(e->getNumberCoassignments(), 2u);
  destroy(e);
}

TEST_F(EmbeddedExpressionEngine, TimerSlotsAndDurationsFollowTheWalkWithWithinAfterItsOperand) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("(wait(1.5) -> EeeA()) within(7.0)", &receiver);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->getTimeValueCount(), 2u);
  // The wait lies inside the operand of within, so it is numbered first: 1.5 takes slot 0 and 7.0
  // slot 1, although within is the root of the tree.
  EXPECT_EQ(e->getTimeValue(0), 1.5);
  EXPECT_EQ(e->getTimeValue(1), 7.0);
  auto* within = dynamic_cast<WithinNode*>(e->getRoot());
  ASSERT_NE(within, nullptr);
  // The node's slot has to select its own duration in the time value table, here index 1 for 7.0.
  EXPECT_EQ(within->getTimerSlot(), 1u);
  destroy(e);
}

TEST_F(EmbeddedExpressionEngine, ConstrainedFieldsAreClosedAndOthersLeftOpen) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("EeeA(y >= 2) -> EeeA(1, *)", &receiver);
  ASSERT_NE(e, nullptr);
  ZavuvivivuEventType* type = e->getTemplateType(0);
  // Fields are addressed by routing index, which is asked from the type instead of being assumed
  // from the order of declaration.
  const unsigned x = type->getMember("x")->routingIndex();
  const unsigned y = type->getMember("y")->routingIndex();
  // Template 0 names only y, so x stays open. In template 1 the positional 1 closes x and the "*"
  // leaves y open.
  EXPECT_TRUE(e->fieldIsWildcard(0, x));
  EXPECT_FALSE(e->fieldIsWildcard(0, y));
  EXPECT_FALSE(e->fieldIsWildcard(1, x));
  EXPECT_TRUE(e->fieldIsWildcard(1, y));
  ASSERT_NE(e->getVolume(0), nullptr);
  ASSERT_NE(e->getVolume(1), nullptr);
  destroy(e);
}

// In the volume text a square bracket includes its bound and a round one excludes it, a missing
// bound is unlimited and "*" is an open field. So "y > 2" reads "(2,]" and "y <= -4" reads
// "[,-4]".
struct VolumeCase {
  const char* text;
  const char* volume;  // the template's match volume as text
  std::vector<std::string> debugLines;
};

// The debug lines are compared in order. Constraints are logged as they are applied, and a last
// pass over the fields wildcards those that are still unset. That is why "EeeA(3, *)" reports
// field 1 as wildcarded first and as already set later. A range writes no line of its own.
TEST_F(EmbeddedExpressionEngine, FieldConstraintsWriteTheVolumeAndTheirDebugLines) {
  const std::string head = "EmbeddedEventExpressionGenerator: ";
  const std::vector<VolumeCase> cases = {
      {"EeeA(3, *)", "([3,3],*)",
       {"EventTemplate for type EeeA with 2 fields", "Exact match on field 0", "Wildcarding field 1",
        "Not wildcarding field 0 - already set", "Not wildcarding field 1 - already set"}},
      {"EeeA(y > 2)", "(*,(2,])",
       {"EventTemplate for type EeeA with 2 fields", "Ordering match on field 1", "Greater than match on field 1",
        "Wildcarding field 0", "Not wildcarding field 1 - already set"}},
      {"EeeA(x in [1 : 5), y <= -4)", "([1,5),[,-4])",
       {"EventTemplate for type EeeA with 2 fields", "Ordering match on field 1", "Less than equal match on field 1",
        "Not wildcarding field 0 - already set", "Not wildcarding field 1 - already set"}},
      // Bounds are applied as written, without comparing them.
      {"EeeA(x in (5 : 1], y = 0x10)", "((5,1],[16,16])",
       {"EventTemplate for type EeeA with 2 fields", "Exact match on field 1", "Not wildcarding field 0 - already set",
        "Not wildcarding field 1 - already set"}},
  };
  for (const VolumeCase& c : cases) {
    RecordingTriggerable receiver;
    EmbeddedEventExpression* e = nullptr;
    std::vector<std::string> lines;
    // Drops the lines of the previous case, which would otherwise be counted again.
    recorder().clear();
    // The engine's own log, at DEBUG for the one parse.
    recorder().setThreshold(logging::LoggingService::DEBUG);
    // Both thresholds have to let DEBUG through: the logger's own and the recorder's. They go back
    // to INFO right after the parse and before the first assertion, so a failing case does not
    // leave the engine logging at DEBUG.
    logger->setThreshold(logging::LoggingService::DEBUG);
    e = make(c.text, &receiver);
    logger->setThreshold(logging::LoggingService::INFO);
    recorder().setThreshold(logging::LoggingService::INFO);
    for (const std::string& line : recorder().lines()) {
      // Keeps the generator's lines and cuts everything up to and including its prefix; lines from
      // elsewhere in the engine are ignored.
      const std::string::size_type at = line.find(head);
      if (at != std::string::npos) lines.push_back(line.substr(at + head.size()));
    }
    ASSERT_NE(e, nullptr) << c.text;
    StringBuffer out;
    // Template 0 is the only one in each of these texts.
    e->toStringVolume(out, 0);
    EXPECT_EQ(std::string(out.data, out.size), c.volume) << c.text;
    EXPECT_EQ(lines, c.debugLines) << c.text;
    destroy(e);
  }
}

// The error has the form that make writes and is compared whole, including the newline that ends
// some of the messages. The at timer refusals use the same struct.
struct ErrorCase {
  const char* text;
  const char* error;  // "<type>: <message>"
};

// Some near misses show where the limits lie. "EeeA(1)" is refused because positional values must
// cover every indexed field, while naming a single field is accepted elsewhere in this suite.
// Numbers are not converted either way: price refuses 1 and qty refuses 1.0.
TEST_F(EmbeddedExpressionEngine, RefusesTextsWithTheirMessages) {
  const std::vector<ErrorCase> cases = {
      {"EeeA(x=?)", "IllegalArgumentException: Can't use PreparedEventExpression parameters in EventExpressions"},
      {"EeeOne(?)", "IllegalArgumentException: Can't use PreparedEventExpression parameters in EventExpressions"},
      {"EeeA() within(?)", "IllegalArgumentException: Can't use PreparedEventExpression parameters in EventExpressions"},
      {"%", "CompilerException: Lexer error in EmbeddedEventExpression: line 1:1: unexpected char: '%'"},
      {"", "ParseException: Parse error in EmbeddedEventExpression: line 1:1: unexpected end of file"},
      {"Nope()", "CompilerException: \"Nope\" does not exist\n"},
      {"EeeA.x()", "CompilerException: \"EeeA\" is not a namespace\n"},
      {"com()", "IllegalArgumentException: \"com\" is not an event type\n"},
      {"com.nope()", "CompilerException: \"nope\" does not exist in namespace \"com\"\n"},
      {"EeeA(x=1, 2)", "IllegalArgumentException: Can't use a positional parameter after named parameters"},
      {"EeeA(x=1, x=2)", "CompilerException: Member x referenced multiple times in event EeeA"},
      {"EeeA(z=1)", "CompilerException: No such member, z, in event EeeA"},
      {"EeeTick(K=1)", "CompilerException: 'K' is not a data member of event type 'EeeTick'"},
      {"EeeA(1)",
       "IllegalArgumentException: Not all index-able fields specified. Use field name and comparison if only filtering "
       "some fields."},
      {"EeeA(1, 2, 3)", "IllegalArgumentException: Too many fields in event template for event EeeA"},
      {"EeeTick(price=1)", "IllegalArgumentException: Can't use integer literal in field price, of type float"},
      {"EeeTick(qty=1.0)", "IllegalArgumentException: Can't use float literal in field qty, of type integer"},
      {"EeeTick(qty=true)", "IllegalArgumentException: Can't use 'true' literal in field qty, of type integer"},
      {"EeeTick(d=1)", "IllegalArgumentException: Can't use integer literal in field d, of type decimal"},
      {"EeeTick(flag < true)",
       "IllegalArgumentException: Relational operators (<,>,<=,>=) are not permitted on fields of type 'boolean'"},
      {"EeeTick(loc in [(0.0,0.0,1.0,1.0) : (2.0,2.0,3.0,3.0)])",
       "IllegalArgumentException: Ranges are not permitted on fields of type 'location'"},
      {"EeeTick(w=1)", "IllegalArgumentException: Exact matches(=) are not permitted on wildcard field 'w'"},
      {"EeeTick(w<1)",
       "IllegalArgumentException: Relational operators (<,>,<=,>=) are not permitted on wildcard field 'w'"},
      // A template over a type without a match index has no volume to
      // constrain.
      {"EeeWide(x0=1)",
       "IllegalArgumentException: Event type EeeWide has no match index; its fields cannot be constrained"},
  };
  for (const ErrorCase& c : cases) {
    RecordingTriggerable receiver;
    std::string error;
    EXPECT_EQ(make(c.text, &receiver, &error), nullptr) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // A refused expression was never handed over, so its receiver must not hear of an end.
    EXPECT_TRUE(receiver.dead.empty()) << c.text;
  }
}

TEST_F(EmbeddedExpressionEngine, RefusesANullText) {
  RecordingTriggerable receiver;
  std::string error;
  runOn(mainContext(), [&](Context*) {
    try {
      // The constructor is expected to throw, so there is no pointer to keep; new releases the
      // storage itself in that case. Null has a message of its own, unlike the empty text, which
      // fails as an unexpected end of file.
      new EmbeddedEventExpression(nullptr, &receiver);
    } catch (const ZavuvivivuException& e) {
      error = std::string(e.getType()) + ": " + e.what();
    }
  });
  EXPECT_EQ(error, "ParseException: Parse error in EmbeddedEventExpression: no expression text");
}

TEST_F(EmbeddedExpressionEngine, AcceptsWildcardsOnFieldsThatCannotBeMatched) {
  RecordingTriggerable receiver;
  std::string error;
  // A "*" asks for no match, so it is accepted even on the sequence s and the wildcard field w,
  // where a value could not be compared. The other fields named here take literals of their own
  // type.
  EmbeddedEventExpression* e = make("EeeTick(s=*, w=*, flag=true, loc=(0.0,0.0,1.0,1.0), sym=\"x\\n\")", &receiver, &error);
  ASSERT_NE(e, nullptr) << error;
  destroy(e);
  EmbeddedEventExpression* wide = make("EeeWide()", &receiver, &error);
  ASSERT_NE(wide, nullptr) << error;
  // An unconstrained template over a type without an index is accepted but has no volume, so code
  // that calls getVolume has to expect null.
  EXPECT_EQ(wide->getVolume(0), nullptr);
  destroy(wide);
}

TEST_F(EmbeddedExpressionEngine, RepeatingListenerFiresForEachMatchingEventWithItsNames) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("all EeeTick(sym=\"A\", qty > 10):t", &receiver);
  ASSERT_NE(e, nullptr);
  start(e);
  // Only the first and last events pass both constraints: the second has another sym, and the
  // third has qty 5, which is not above 10. Two firings from one expression show that "all" keeps
  // it listening.
  send({"EeeTick(\"A\",11,0.0,false,(0,0,0,0),0d,[],0)", "EeeTick(\"B\",20,0.0,false,(0,0,0,0),0d,[],0)",
        "EeeTick(\"A\",5,0.0,false,(0,0,0,0),0d,[],0)", "EeeTick(\"A\",12,0.0,false,(0,0,0,0),0d,[],0)"});
  ASSERT_EQ(receiver.firings.size(), 2u);
  // rfind with position 0 tests for a prefix, so the way the remaining fields are printed does not
  // matter here.
  EXPECT_EQ(receiver.firings[0].rfind("t=EeeTick(\"A\",11,", 0), 0u) << receiver.firings[0];
  EXPECT_EQ(receiver.firings[1].rfind("t=EeeTick(\"A\",12,", 0), 0u) << receiver.firings[1];
  endByReceiver(e);
  EXPECT_TRUE(receiver.dead.empty());
  // This event would match, so an unchanged count proves that deadTriggerable stopped the
  // listener.
  send({"EeeTick(\"A\",13,0.0,false,(0,0,0,0),0d,[],0)"});
  EXPECT_EQ(receiver.firings.size(), 2u);
}

TEST_F(EmbeddedExpressionEngine, FollowedByFiresOnceThenTellsItsReceiverOnce) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("EeeA(x=1):first -> EeeB() -> EeeA(y=2):second", &receiver);
  ASSERT_NE(e, nullptr);
  start(e);
  // EeeA(1,0) binds first. EeeA(0,2) has y=2 but comes before EeeB, so it can't be second. After
  // EeeB, EeeA(5,2) completes the chain, and EeeA(6,2) finds the expression already ended.
  send({"EeeA(1,0)", "EeeA(0,2)", "EeeB()", "EeeA(5,2)", "EeeA(6,2)"});
  EXPECT_EQ(receiver.firings, std::vector<std::string>{"first=EeeA(1,0) second=EeeA(5,2)"});
  ASSERT_EQ(receiver.dead.size(), 1u);
  // Compares addresses only. The expression reported its own end, so the test does not call
  // destroy on it.
  EXPECT_EQ(receiver.dead[0], e);
}

TEST_F(EmbeddedExpressionEngine, ExpressionWithoutCoassignmentsFiresWithNoNames) {
  RecordingTriggerable receiver;
  EmbeddedEventExpression* e = make("EeeB()", &receiver);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getNumberCoassignments(), 0u);
  start(e);
  send({"EeeB()"});
  // One firing with no names is a list holding one empty line, which differs from an empty list,
  // meaning no firing.
  EXPECT_EQ(receiver.firings, std::vector<std::string>{""});
  EXPECT_EQ(receiver.dead.size(), 1u);
}

// The day rule of the pattern: of a wildcard day field and a given one,
// only the given one counts (the wildcard field's set is empty).
struct PatternCase {
  const char* text;
  uint64_t seconds, minutes;
  // Hours count from bit 0, but days of the month and months start at 1 and are stored one bit
  // lower: day 31 is bit 30 and month 12 is bit 11. Days of the week use their own number, 0 to 6
  // in these cases.
  uint32_t hours, daysOfMonth;
  uint16_t months;
  uint8_t daysOfWeek;
};

TEST_F(EmbeddedExpressionEngine, AtTimersBuildTheirTimePatterns) {
  const std::vector<PatternCase> cases = {
      // Five fields fire at second 0 only.
      {"at(5, 3, 1, 2, 0)", 1, 1ull << 5, 1u << 3, 1u << 0, 1u << 1, 1u << 0},
      {"at(*/15, [3:5, 7], 31, */5, *, 30)", 1ull << 30, (1ull << 0) | (1ull << 15) | (1ull << 30) | (1ull << 45),
       (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7), 1u << 30, (1u << 4) | (1u << 9), 0},
      {"at(0, 5:3, *, 12, 6)", 1, 1, (1u << 3) | (1u << 4) | (1u << 5), 0, 1u << 11, 1u << 6},
  };
  for (const PatternCase& c : cases) {
    RecordingTriggerable receiver;
    std::string error;
    EmbeddedEventExpression* e = make(c.text, &receiver, &error);
    ASSERT_NE(e, nullptr) << c.text << ": " << error;
    ASSERT_TRUE(isA<AtNode>(e->getRoot())) << c.text;
    ASSERT_EQ(e->getTimePatternCount(), 1u);
    // Refers to a pattern held by the expression, so all comparisons come before destroy.
    const TimePattern& p = *e->getTimePattern(0);
    EXPECT_EQ(p.seconds, c.seconds) << c.text;
    EXPECT_EQ(p.minutes, c.minutes) << c.text;
    EXPECT_EQ(p.hours, c.hours) << c.text;
    EXPECT_EQ(p.daysOfMonth, c.daysOfMonth) << c.text;
    EXPECT_EQ(p.months, c.months) << c.text;
    EXPECT_EQ(p.daysOfWeek, c.daysOfWeek) << c.text;
    destroy(e);
  }
}

// The message names the field and the kind of entry. A range has its lower end checked first:
// "0:13" is refused for its 0, and only "1:13" gets as far as the 13. A divisor must be above 0
// and is also refused when too large, such as 25 for hours.
TEST_F(EmbeddedExpressionEngine, AtTimersRefuseValuesOutsideTheirFields) {
  const std::vector<ErrorCase> cases = {
      {"at(60, *, *, *, *)", "IllegalArgumentException: Invalid minutes value specified in at operator: 60"},
      {"at(*, *, 0, *, *)", "IllegalArgumentException: Invalid day of month value specified in at operator: 0"},
      {"at(-1, *, *, *, *)", "IllegalArgumentException: Invalid minutes value specified in at operator: -1"},
      {"at(*, *, *, 0:13, *)", "IllegalArgumentException: Invalid min month value specified in at range operator: 0"},
      {"at(*, *, *, 1:13, *)", "IllegalArgumentException: Invalid max month value specified in at range operator: 13"},
      {"at(*/0, *, *, *, *)", "IllegalArgumentException: Invalid minutes value specified in at divisor operator: 0"},
      {"at(*, */25, *, *, *)", "IllegalArgumentException: Invalid hours value specified in at divisor operator: 25"},
  };
  for (const ErrorCase& c : cases) {
    RecordingTriggerable receiver;
    std::string error;
    EXPECT_EQ(make(c.text, &receiver, &error), nullptr) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Texts of the language's pieces over this suite's types, in random
// order: each becomes an expression or is refused with the engine's own
// exception, never anything else.
TEST_F(EmbeddedExpressionEngine, RandomTextsAreGeneratedOrRefusedCleanly) {
  const char* const pieces[] = {"EeeA(", "EeeTick(", "EeeB()", "EeeWide(", "x", "y", "sym", "qty", "price", "flag",
                                "loc", "d", "s", "w", "K", "(", ")", "[", "]", ",", ":", "=", "<", ">=", "?", "*",
                                "-", "->", "1", "2.5", "\"s\"", "true", "(1.0,2.0,3.0,4.0)", "all ", "not ",
                                " and ", " or ", " within(1.0)", "wait(1.0)", " in ", "unmatched ", ":a", " "};
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::uint32_t seed = 4242;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition, which the generator relies on. The lowest eight
    // bits are dropped because they repeat after short periods in a generator of this kind.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffu;
  };
  int made = 0;
  RecordingTriggerable receiver;
  // The whole loop runs as one body on the main context instead of being dispatched once for each
  // text.
  runOn(mainContext(), [&](Context*) {
    for (int n = 0; n < 3000; ++n) {
      std::string text;
      // From 1 to 12 pieces, so single pieces that are complete expressions, such as "EeeB()",
      // come up as well as long nonsense.
      const unsigned length = 1 + next() % 12;
      for (unsigned i = 0; i < length; ++i) text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
      try {
        // Deleted at once, so accepted texts do not pile up as live expressions; a text that is
        // refused never reaches the delete.
        delete new EmbeddedEventExpression(text.c_str(), &receiver);
        ++made;
      } catch (const ZavuvivivuException&) {
      } catch (...) {
        // Records the failure without leaving the loop, so one run shows every offending text.
        ADD_FAILURE() << "unexpected exception for " << text;
      }
    }
  });
  // Without this the test would also pass if every text were refused.
  EXPECT_GT(made, 0);
}

// --- prepared expressions ---

// "<type>: <message>" of what body throws, empty when it throws nothing.
std::string refusal(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZavuvivivuException& e) {
    return std::string(e.getType()) + ": " + e.what();
  }
  return "";
}

TEST_F(EmbeddedExpressionEngine, PreparedInstancesBindTheirOwnValuesAndFireIndependently) {
  PreparedEmbeddedEventExpressionTemplate* t = nullptr;
  runOn(mainContext(), [&](Context*) { t = new PreparedEmbeddedEventExpressionTemplate("all EeeA(x = ?, y in [? : 10]):a"); });
  // Parameters are numbered as written: 0 is the value of x and 1 the lower bound of y. The upper
  // bound 10 is fixed in the text and shared by both instances.
  ASSERT_EQ(t->getParameterCount(), 2u);
  EXPECT_EQ(t->getSetterType(0), ZavuvivivuType::integerType);
  RecordingTriggerable first, second;
  auto* one = new PreparedEmbeddedEventExpression(t);
  auto* two = new PreparedEmbeddedEventExpression(t);
  one->setInteger(0, 1);
  one->setInteger(1, 0);
  two->setInteger(0, 2);
  two->setInteger(0, 3);  // bound again: the second value counts
  two->setInteger(1, 5);
  // Attaching the receiver activates the instance, so it has to follow the last binding: later
  // setters are refused, and so is activation with a parameter unset.
  one->setTriggerable(&first);
  two->setTriggerable(&second);
  runOn(mainContext(), [&](Context*) {
    one->evaluate();
    two->evaluate();
  });
  // One listens for x=1 with y from 0 to 10, two for x=3 with y from 5 to 10. EeeA(3,3) is below
  // two's range, EeeA(2,6) would match only the replaced value 2, and EeeA(1,11) is above the
  // upper bound.
  send({"EeeA(1,3)", "EeeA(3,3)", "EeeA(3,6)", "EeeA(2,6)", "EeeA(1,11)"});
  EXPECT_EQ(first.firings, std::vector<std::string>{"a=EeeA(1,3)"});
  EXPECT_EQ(second.firings, std::vector<std::string>{"a=EeeA(3,6)"});
  // The owner lets go first: the instances keep the template's tree alive.
  t->release();
  send({"EeeA(3,7)"});
  EXPECT_EQ(second.firings.size(), 2u);
  runOn(mainContext(), [&](Context*) {
    one->deadTriggerable();
    two->deadTriggerable();
  });
}

TEST_F(EmbeddedExpressionEngine, PreparedParametersRefuseWrongUse) {
  PreparedEmbeddedEventExpressionTemplate* t = nullptr;
  runOn(mainContext(), [&](Context*) { t = new PreparedEmbeddedEventExpressionTemplate("EeeTick(sym = ?) within(?)"); });
  ASSERT_EQ(t->getParameterCount(), 2u);
  // The kind comes from where the "?" stands: a duration in within is a float, and the one
  // compared with sym is a string.
  EXPECT_EQ(t->getSetterType(1), ZavuvivivuType::floatType);
  auto* p = new PreparedEmbeddedEventExpression(t);
  RecordingTriggerable receiver;
  const std::string illegal = "IllegalArgumentException: ";
  EXPECT_EQ(refusal([&] { p->setInteger(1, 5); }),
            illegal + "Illegal to set a float PreparedEventExpression parameter with an integer");
  EXPECT_EQ(refusal([&] { p->setBoolean(0, true); }),
            illegal + "Illegal to set a string PreparedEventExpression parameter with a boolean");
  // With two parameters the valid indexes are 0 and 1; the instance's setters and the template's
  // getSetter refuse 2 alike.
  EXPECT_EQ(refusal([&] { p->setFloat(2, 1.0); }), illegal + "Illegal parameter index in PreparedEventExpression");
  EXPECT_EQ(refusal([&] { t->getSetter(2); }), illegal + "Illegal parameter index in PreparedEventExpression");
  // Both parameters count as set by now (a refused kind still counts);
  // a fresh instance with one of two bound cannot start.
  auto* q = new PreparedEmbeddedEventExpression(t);
  q->setString(0, "A");
  EXPECT_EQ(refusal([&] { q->setTriggerable(&receiver); }),
            "CompilerException: Trying to activate a PreparedEventExpression when all parameters have not been set");
  q->setFloat(1, 2.0);
  EXPECT_EQ(refusal([&] { q->setTriggerable(&receiver); }), "");
  // Index 7 is out of range too, but the check for an active instance comes first and decides the
  // message.
  EXPECT_EQ(refusal([&] { q->setFloat(7, 1.0); }),
            illegal + "Trying to set a parameter on an active PreparedEventExpression");
  // The bound duration lives in the instance; the template's own entry keeps its 0.0, so other
  // instances are not affected.
  EXPECT_EQ(q->getTimeValue(0), 2.0);
  EXPECT_EQ(t->getTimeValue(0), 0.0);
  runOn(mainContext(), [&](Context*) {
    delete p;
    delete q;
    t->release();
  });
  // Only q was given the receiver, so deleting p reports nothing and one end is recorded.
  EXPECT_EQ(receiver.dead.size(), 1u);
}

TEST_F(EmbeddedExpressionEngine, PreparedTemplatesAreNotCountedAsLiveExpressions) {
  // The counter is shared by the whole process, so the test compares against its starting value
  // instead of zero.
  const int32_t before = EventExpression::nEventExpressions.load();
  PreparedEmbeddedEventExpressionTemplate* t = nullptr;
  runOn(mainContext(), [&](Context*) { t = new PreparedEmbeddedEventExpressionTemplate("EeeB()"); });
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before);
  auto* p = new PreparedEmbeddedEventExpression(t);
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before + 1);
  runOn(mainContext(), [&](Context*) {
    // Released while p still uses it: the count returns to its start only once p is deleted as
    // well.
    t->release();
    delete p;
  });
  EXPECT_EQ(EventExpression::nEventExpressions.load(), before);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
