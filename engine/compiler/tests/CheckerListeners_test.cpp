// The checker's listener and event-expression rules, run on subtrees of
// parsed monitors with the scopes of an action body pushed by hand: the
// locals a listener action may read, the two actions a listener makes, the
// listener that names a monitor action, coassignment slots and targets, and
// the type checks of timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/Monitor.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/BigStackPhase.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ListenerCheckFrame.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::ListenerCheckFrame;
using Messages = std::vector<std::string>;

constexpr unsigned kUnmatchedToken = 195;
constexpr unsigned kCompletedToken = 196;

// The indexes of the set bits, blank-separated.
std::string bits(const vqtl::BitSet& set) {
  std::string out;
  for (unsigned i = 0; i < set.size(); ++i) {
    if (set.get(i)) out += (out.empty() ? "" : " ") + std::to_string(i);
  }
  return out;
}

ANTLR3_BASE_TREE_struct* child(ANTLR3_BASE_TREE_struct* node, unsigned i) {
  return static_cast<ANTLR3_BASE_TREE_struct*>(node->getChild(node, i));
}

// A listener inside the body of an action of monitor: the source of the
// unit around it.
std::string inMonitor(const std::string& listener) {
  return "monitor Listening { action body() { " + listener + " } }";
}

// Event types A and B (no fields) and the monitor Listening with the
// variables held (A) and count (integer) and the actions ready(),
// takes(integer) and gives() returns integer.
class CheckerListenersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::initialiseTypesOnce();
  }

  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    a_ = new ZavuvivivuEventType("A", NameStore::root);
    a_->activate();
    b_ = new ZavuvivivuEventType("B", NameStore::root);
    b_->activate();
    monitor_ = new Monitor("Listening");
    monitor_->addMember(new ZavuvivivuMember("held", a_));
    monitor_->addMember(new ZavuvivivuMember("count", ZavuvivivuType::integerType));
    vqtl::Vector<ZavuvivivuType*> none;
    vqtl::Vector<std::string> noNames;
    monitor_->addAction(new ZavuvivivuAction(monitor_, "ready", nullptr, none, noNames, false, false));
    vqtl::Vector<ZavuvivivuType*> integer;
    integer.add(ZavuvivivuType::integerType);
    vqtl::Vector<std::string> one;
    one.add("n");
    monitor_->addAction(new ZavuvivivuAction(monitor_, "takes", nullptr, integer, one, false, false));
    monitor_->addAction(new ZavuvivivuAction(monitor_, "gives", ZavuvivivuType::integerType, none, noNames, false, false));
  }

  void TearDown() override {
    NameStore::Locker lock;
    delete monitor_;
    delete a_;
    delete b_;
  }

  ZavuvivivuEventType* a_ = nullptr;
  ZavuvivivuEventType* b_ = nullptr;
  Monitor* monitor_ = nullptr;
};

// --- coassigned sets ---

struct CoassignCase {
  const char* listener;
  unsigned root;  // the token type of the event expression's root
  const char* readable;
};

class CoassignedSetTest : public CheckerListenersTest, public ::testing::WithParamInterface<CoassignCase> {};

// x (index 0) and y (index 1) are locals of type any, z (2) is already
// initialised and never coassigned.
TEST_P(CoassignedSetTest, HoldsTheLocalsEveryFiringAssigns) {
  const CoassignCase& c = GetParam();
  ListenerCheckFrame frame(inMonitor(c.listener).c_str(), c.root, monitor_, true, true);
  ASSERT_TRUE(frame.found()) << c.listener;
  frame.declareLocal("x", ZavuvivivuType::anyType, false);
  frame.declareLocal("y", ZavuvivivuType::anyType, false);
  frame.declareLocal("z", ZavuvivivuType::anyType, true);
  vqtl::BitSet set = frame.ctx()->topLevelEventExpression(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{}) << c.listener;
  EXPECT_EQ(bits(set), c.readable) << c.listener;
}

INSTANTIATE_TEST_SUITE_P(
    EventOperators, CoassignedSetTest,
    ::testing::Values(CoassignCase{"on A():x {}", COLON, "0"}, CoassignCase{"on A() as w {}", testsupport::kAsToken, "3"},
                      CoassignCase{"on A():x or B():x {}", testsupport::kOrToken, "0"},
                      CoassignCase{"on A():x or B():y {}", testsupport::kOrToken, ""},
                      CoassignCase{"on A():x xor B():x {}", testsupport::kXorToken, "0"},
                      CoassignCase{"on A():x xor B():y {}", testsupport::kXorToken, ""},
                      CoassignCase{"on A():x and B():y {}", testsupport::kAndToken, "0 1"},
                      CoassignCase{"on A():x -> B():y {}", FOLLOWBY, "0 1"},
                      CoassignCase{"on not A():x {}", testsupport::kNotToken, ""},
                      CoassignCase{"on all A():x {}", testsupport::kAllToken, "0"},
                      CoassignCase{"on A():x within(1.0) {}", testsupport::kWithinToken, "0"},
                      CoassignCase{"on unmatched A():x {}", kUnmatchedToken, "0"},
                      CoassignCase{"on completed A():y {}", kCompletedToken, "1"},
                      CoassignCase{"on (A():x -> B():y) or (B():y and not A():x) {}", testsupport::kOrToken, "1"},
                      CoassignCase{"on A():x and wait(1.0) {}", testsupport::kAndToken, "0"}));

TEST_F(CheckerListenersTest, SlotsAreNumberedPerListenerInOrder) {
  ListenerCheckFrame frame(inMonitor("on A():x -> A():held -> B() as b {}").c_str(), testsupport::kOnToken,
                           monitor_, true);
  ASSERT_TRUE(frame.found());
  frame.declareLocal("x", a_, false);
  frame.ctx()->on(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{});
  // The identifiers of the three coassignments, in order.
  ANTLR3_BASE_TREE_struct* outer = child(frame.node(), 0);  // (-> (-> (: A x) (: A held)) (as B b))
  ANTLR3_BASE_TREE_struct* inner = child(outer, 0);
  ASTNode* x = frame.compiler().getNodeMeta(child(child(inner, 0), 1));
  ASTNode* held = frame.compiler().getNodeMeta(child(child(inner, 1), 1));
  ASTNode* b = frame.compiler().getNodeMeta(child(child(outer, 1), 1));
  EXPECT_EQ(x->index2, 0);
  EXPECT_EQ(x->index, 0u);
  EXPECT_TRUE(x->result.isLocal());
  EXPECT_EQ(held->index2, 1);
  EXPECT_EQ(held->index, 0u);  // the monitor's first variable
  EXPECT_EQ(held->result.dependent, monitor_);
  EXPECT_EQ(b->index2, 2);
  // 'as' declared b in the enclosing action, after x.
  ASSERT_EQ(frame.action()->members.count(), 2u);
  EXPECT_STREQ(frame.action()->members[1]->name, "b");
  EXPECT_EQ(frame.action()->members[1]->type, b_);
  EXPECT_EQ(b->index, 1u);
}

TEST_F(CheckerListenersTest, CoassignmentTargetsAreLocalsOrMonitorVariablesOfTheTemplatesType) {
  {
    ListenerCheckFrame frame(inMonitor("on A():x {}").c_str(), testsupport::kOnToken, monitor_, true);
    frame.declareLocal("x", b_, false);
    frame.ctx()->on(frame.ctx());
    EXPECT_EQ(frame.messages(), Messages{"Mismatching types in coassignment"});
  }
  {
    ListenerCheckFrame frame(inMonitor("on A():count {}").c_str(), testsupport::kOnToken, monitor_, true);
    frame.ctx()->on(frame.ctx());
    EXPECT_EQ(frame.messages(), Messages{"Mismatching types in coassignment"});
  }
  {
    // A field of an event type is no coassignment target.
    NameStore::Locker lock;
    auto* holder = new FakeType("Holder", NameStore::root);
    holder->addMember(new ZavuvivivuMember("f", a_));
    {
      ListenerCheckFrame frame(inMonitor("on A():f {}").c_str(), testsupport::kOnToken, holder, false);
      frame.ctx()->on(frame.ctx());
      EXPECT_EQ(frame.messages(), Messages{"Can only coassign to local and monitor variables"});
    }
    delete holder;
  }
  {
    // The ':' form needs an existing variable; what the lookup reports is
    // the one message.
    ListenerCheckFrame frame(inMonitor("on A():nowhere {}").c_str(), testsupport::kOnToken, monitor_, true);
    frame.ctx()->on(frame.ctx());
    EXPECT_EQ(frame.messages(), Messages{"\"nowhere\" does not exist"});
  }
}

// --- the listener's actions ---

TEST_F(CheckerListenersTest, AListenerWithABlockAddsTwoActionsToItsOwner) {
  ListenerCheckFrame frame(inMonitor("on A():x {}").c_str(), testsupport::kOnToken, monitor_, true);
  frame.declareLocal("x", a_, false);
  const unsigned before = monitor_->numActions();
  frame.ctx()->on(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{});
  ASSERT_EQ(monitor_->numActions(), before + 2);

  ANTLR3_BASE_TREE_struct* root = frame.node();
  auto* listener = static_cast<ZavuvivivuActionNested*>(frame.compiler().getNodeMeta(root)->object);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(frame.compiler().getNodeMeta(child(root, 1))->object, listener);  // LISTENER_ACTION
  EXPECT_EQ(listener->getName().rfind("::listenerAction::", 0), 0u) << listener->getName();
  EXPECT_NE(listener->getName(), "::listenerAction::");  // made unique
  EXPECT_EQ(listener->outerMemberCount, 1u);             // x of the enclosing action
  EXPECT_EQ(listener->getCallableType()->getReturnType(), nullptr);

  auto* expression = static_cast<ZavuvivivuAction*>(frame.compiler().getNodeMeta(child(root, 0))->object2);
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->getName(), "::eventExpressionAction::");
  EXPECT_TRUE(monitor_->getAction("::listenerAction::") == nullptr);  // internal names stay out of the table
}

TEST_F(CheckerListenersTest, AListenerThatNamesAnActionAddsOnlyTheExpressionsAction) {
  ListenerCheckFrame frame(inMonitor("on A():x -> A():held ready;").c_str(), OLD_STYLE_ON, monitor_, true);
  ASSERT_TRUE(frame.found());
  frame.declareLocal("x", a_, false);
  const unsigned before = monitor_->numActions();
  frame.ctx()->on(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{});
  EXPECT_EQ(monitor_->numActions(), before + 1);
  EXPECT_EQ(frame.compiler().getNodeMeta(frame.node())->object, nullptr);
  // The named action runs without the body's locals: x gets no slot, the
  // monitor variable still does.
  ANTLR3_BASE_TREE_struct* followedBy = child(frame.node(), 0);
  EXPECT_EQ(frame.compiler().getNodeMeta(child(child(followedBy, 0), 1))->index2, -1);
  EXPECT_EQ(frame.compiler().getNodeMeta(child(child(followedBy, 1), 1))->index2, 0);
}

struct NamedActionCase {
  const char* listener;
  bool inMonitor;
  const char* message;
};

class NamedActionTest : public CheckerListenersTest, public ::testing::WithParamInterface<NamedActionCase> {};

TEST_P(NamedActionTest, MustBeAMonitorActionWithoutParametersOrResult) {
  const NamedActionCase& c = GetParam();
  ListenerCheckFrame frame(inMonitor(c.listener).c_str(), OLD_STYLE_ON, monitor_, c.inMonitor);
  ASSERT_TRUE(frame.found()) << c.listener;
  frame.ctx()->on(frame.ctx());
  EXPECT_EQ(frame.messages(), *c.message == '\0' ? Messages{} : Messages{c.message}) << c.listener;
}

INSTANTIATE_TEST_SUITE_P(
    Listeners, NamedActionTest,
    ::testing::Values(
        NamedActionCase{"on A() ready;", true, ""},
        NamedActionCase{"on A() nowhere;", true, "Action nowhere not defined"},
        NamedActionCase{"on A() takes;", true, "Only actions that do not return a value or take parameters can be called by listeners"},
        NamedActionCase{"on A() gives;", true, "Only actions that do not return a value or take parameters can be called by listeners"},
        NamedActionCase{"on A() ready;", false, "Can only call a monitor action directly from on, use ready() instead"}));

// --- what a listener action may read ---

struct ReadCase {
  const char* body;
  const char* message;  // the one message, or "" for none
};

class ListenerActionReadTest : public CheckerListenersTest, public ::testing::WithParamInterface<ReadCase> {};

// The body of an action whose locals x, y (any) and l (listener) are not
// initialised and z (any) and m (listener) are.
TEST_P(ListenerActionReadTest, SeesTheLocalsEveryFiringAssigns) {
  const ReadCase& c = GetParam();
  ListenerCheckFrame frame(inMonitor(c.body).c_str(), BLOCK, monitor_, true);
  ASSERT_TRUE(frame.found()) << c.body;
  frame.declareLocal("x", ZavuvivivuType::anyType, false);
  frame.declareLocal("y", ZavuvivivuType::anyType, false);
  frame.declareLocal("z", ZavuvivivuType::anyType, true);
  frame.declareLocal("l", ZavuvivivuType::listenerType, false);
  frame.declareLocal("m", ZavuvivivuType::listenerType, true);
  frame.ctx()->block(frame.ctx(), true);
  EXPECT_EQ(frame.messages(), *c.message == '\0' ? Messages{} : Messages{c.message}) << c.body;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ListenerActionReadTest,
    ::testing::Values(
        ReadCase{"on A():x or B():x { z := x; }", ""},
        ReadCase{"on A():x or B():y { z := x; }", "Local variable \"x\" might not have been initialised"},
        ReadCase{"on A():x or B():y { z := y; }", "Local variable \"y\" might not have been initialised"},
        ReadCase{"on A():x and B():y { z := x; z := y; }", ""},
        ReadCase{"on A():x -> B():y { z := x; z := y; }", ""},
        ReadCase{"on not A():x { z := x; }", "Local variable \"x\" might not have been initialised"},
        ReadCase{"on all A():x { z := x; }", ""},
        ReadCase{"on A():x z := x;", ""},
        ReadCase{"on A():x { } z := x;", "Local variable \"x\" might not have been initialised"},
        ReadCase{"on A() as a { z := a; }", ""},
        ReadCase{"on A() as a { } z := a;", "\"a\" does not exist"},
        ReadCase{"on A():x { on B():y { z := x; z := y; } }", ""},
        ReadCase{"on A():x { on B() or A():y { z := y; } }", "Local variable \"y\" might not have been initialised"},
        ReadCase{"l := on A() { m := l; }", ""},
        ReadCase{"listener k := on A() { m := k; }", ""},
        ReadCase{"m := on A() { m := l; }", "Local variable \"l\" might not have been initialised"},
        ReadCase{"on A():x ready;", ""}));

// --- the listener action's scopes ---

// Inside a listener action: the enclosing initialised locals, the
// coassigned ones and the local the listener is assigned to are readable;
// the new action is nested in the enclosing one.
TEST_F(CheckerListenersTest, AListenerActionReadsWhatTheEnclosingActionAndTheListenerInitialised) {
  ListenerCheckFrame frame(inMonitor("on A() {}").c_str(), testsupport::kOnToken, monitor_, true);
  pSemanticChecker ctx = frame.ctx();
  frame.declareLocal("before", a_, true);
  frame.declareLocal("x", a_, false);
  frame.declareLocal("l", ZavuvivivuType::listenerType, false);
  frame.declareLocal("other", a_, false);
  frame.assignTo(2);
  vqtl::BitSet coassigned;
  coassigned.set(1, true);
  vqtl::BitSet readable = checker::listenerReadable(ctx, coassigned);
  EXPECT_EQ(bits(readable), "1 2");
  EXPECT_EQ(readable.size(), 4u);  // as wide as the enclosing set

  vqtl::BitSet own;
  checker::LocalNames locals;
  CHECKER_PUSH(ctx, LocalInitialisedVars);
  CHECKER_PUSH(ctx, ActionScope);
  CHECKER_PUSH(ctx, LocalScope);
  auto* action = checker::enterListenerAction(ctx, "::listenerAction::", readable, &own, &locals);
  EXPECT_EQ(bits(*CHECKER_TOP(ctx, LocalInitialisedVars)->initialised), "0 1 2");
  EXPECT_EQ(CHECKER_TOP(ctx, ActionScope)->action, action);
  EXPECT_EQ(CHECKER_TOP(ctx, ActionScope)->loopDepth, 0);
  EXPECT_EQ(action->outerMemberCount, 4u);
  EXPECT_EQ(action->members.count(), 4u);  // the enclosing locals are its leading parameters

  // A listener in the listener action's block nests in the listener action:
  // its leading parameters are the listener action's locals, its own too.
  checker::declareLocalVariable(ctx, "inner", a_, true);
  vqtl::BitSet nestedOwn;
  checker::LocalNames nestedLocals;
  CHECKER_PUSH(ctx, LocalInitialisedVars);
  CHECKER_PUSH(ctx, ActionScope);
  CHECKER_PUSH(ctx, LocalScope);
  auto* nested = checker::enterListenerAction(ctx, "::listenerAction::", vqtl::BitSet(), &nestedOwn, &nestedLocals);
  EXPECT_EQ(nested->outerMemberCount, 5u);
  EXPECT_NE(nested->getName(), action->getName());
  EXPECT_EQ(bits(nestedOwn), "0 1 2");  // inner is declared, not yet initialised
  for (int i = 0; i < 2; ++i) {
    CHECKER_POP(ctx, LocalScope);
    CHECKER_POP(ctx, ActionScope);
    CHECKER_POP(ctx, LocalInitialisedVars);
  }
}

// --- timers ---

struct TimerCase {
  const char* listener;
  const char* message;
};

class TimerTest : public CheckerListenersTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTest, TakeExactlyTheirTypes) {
  const TimerCase& c = GetParam();
  ListenerCheckFrame frame(inMonitor(c.listener).c_str(), testsupport::kOnToken, monitor_, true);
  ASSERT_TRUE(frame.found()) << c.listener;
  frame.ctx()->on(frame.ctx());
  EXPECT_EQ(frame.messages(), *c.message == '\0' ? Messages{} : Messages{c.message}) << c.listener;
}

INSTANTIATE_TEST_SUITE_P(
    WithinWaitAndAt, TimerTest,
    ::testing::Values(
        TimerCase{"on A() within(5.0) {}", ""}, TimerCase{"on A() within(5) {}", "within takes a float argument"},
        TimerCase{"on wait(1.0) {}", ""}, TimerCase{"on wait(1) {}", "wait takes a float argument"},
        TimerCase{"on wait(1.0d) {}", "wait takes a float argument"},
        TimerCase{"on at(*/15, 9:17, [1, 15], *, [1:5], 30) {}", ""},
        TimerCase{"on at(\"0\", *, *, *, *) {}", ""},
        TimerCase{"on at(new sequence<integer>, *, *, *, *) {}", ""},
        TimerCase{"on at(new sequence<string>, *, *, *, *) {}",
                  "The at operator takes only integer, string or integer sequence arguments"},
        TimerCase{"on at(1.5, *, *, *, *) {}", "The at operator takes only integer, string or integer sequence arguments"},
        TimerCase{"on at(*/1.5, *, *, *, *) {}", "The at divisor operator takes only integer arguments"},
        TimerCase{"on at(*, 1:\"2\", *, *, *) {}", "The at range operator takes only integer arguments"},
        TimerCase{"on at(*, [3, 1.0:2], *, *, *) {}", "The at range operator takes only integer arguments"}));

TEST_F(CheckerListenersTest, AnAtValueRecordsItsType) {
  ListenerCheckFrame frame(inMonitor("on at(5, *, *, *, *) {}").c_str(), AT_EXPR, monitor_, true);
  ASSERT_TRUE(frame.found());
  frame.ctx()->atExpr(frame.ctx());
  const ExpressionResult& result = frame.compiler().getNodeMeta(frame.node())->result;
  EXPECT_EQ(result.type, ZavuvivivuType::integerType);
  EXPECT_TRUE(result.isInstance);
}

// --- whole monitors ---

// Sources compiled as injections compile them; Tick has the fields a
// (integer), b (float) and c (string).
class ListenersInMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override { NameStore::makingBuiltins = false; }

  // The errors of a new monitor whose onload holds body (from line 5 on),
  // after the event Tick of the first compilation.
  Messages compile(const std::string& body) {
    const std::string event = serial_ == 0 ? "event Tick { integer a; float b; string c; }" : "";
    name_ = "M" + std::to_string(serial_++);
    return unit_.compile(event + "\nmonitor " + name_ + " {\n  Tick held;\n  action onload() {\n" + body +
                         "\n  }\n  action ready() {}\n}");
  }
  // The actions of the monitor compiled last.
  unsigned actions() {
    auto* m = dynamic_cast<Monitor*>(unit_.find(name_));
    return m == nullptr ? 0u : m->numActions();
  }
  std::string tick() const { return unit_.package() + ".Tick"; }

  testsupport::UnitCompilation unit_;
  int serial_ = 0;
  std::string name_;
};

TEST_F(ListenersInMonitorsTest, ListenersCheckWholeWithTheirActions) {
  ASSERT_EQ(Messages{}, compile(""));
  const unsigned plain = actions();
  ASSERT_EQ(Messages{}, compile("Tick t;\n"
                                "on Tick(a = 1):t or Tick(b > 1.0):t { print t.c; }\n"
                                "on Tick(1, 2.0, \"x\") as u -> Tick(a = 2, c in [\"a\" : \"b\")):held { print u.c + held.c; }\n"
                                "on wait(1.0) and at(*/15, 9:17, [1, 15], *, [1:5], 30) within(2.0) ready;"));
  // Two listeners with blocks (two actions each), one naming an action.
  EXPECT_EQ(actions(), plain + 5);
}

TEST_F(ListenersInMonitorsTest, ReportTheirProblemsAtTheirLines) {
  ASSERT_EQ(Messages{}, compile(""));
  EXPECT_EQ(Messages{"Syntax error on line 6: Error following event template 'Tick(a=1)'. Hint: is the action missing?"},
            compile("Tick t;\non Tick(a = 1):t;"));
  EXPECT_EQ(Messages{"Error on line 6: Positional parameter found after parameter 'a' in event template '" + tick() + "'"},
            compile("\non Tick(a = 1, 2.0) {}"));
  EXPECT_EQ(Messages{"Error on line 6: Local variable \"t\" might not have been initialised"},
            compile("Tick t; Tick u;\non Tick(a = 1):t or Tick(b > 1.0):u { print t.c; }"));
  EXPECT_EQ(Messages{"Error on line 6: within takes a float argument"}, compile("\non Tick() within(5) {}"));
  EXPECT_EQ(Messages{"Error on line 6: wait takes a float argument"}, compile("\non wait(5) {}"));
  EXPECT_EQ(Messages{"Error on line 6: Action nowhere not defined"}, compile("\non Tick() nowhere;"));
  EXPECT_EQ(Messages{"Error on line 6: Mismatching types in coassignment"}, compile("integer i;\non Tick():i {}"));
}

// Outside a monitor a listener cannot name an action; the name is still
// looked up among the event type's own actions.
TEST_F(ListenersInMonitorsTest, AListenerInAnEventsActionCannotNameAnAction) {
  ASSERT_EQ(Messages{}, compile(""));
  EXPECT_EQ(Messages{"Error on line 3: Can only call a monitor action directly from on, use g() instead"},
            unit_.compile("event E {\n  action f() {\n    on Tick() g;\n  }\n  action g() {}\n}"));
  EXPECT_EQ(Messages{"Error on line 3: Can only call a monitor action directly from on, use nowhere() instead"},
            unit_.compile("event F {\n  action f() {\n    on Tick() nowhere;\n  }\n}"));
}

// --- listeners as values ---

TEST_F(CheckerListenersTest, AListenerIsAValueOfTheListenerType) {
  ListenerCheckFrame frame(inMonitor("listener l := on A() {}").c_str(), testsupport::kOnToken, monitor_, true);
  ASSERT_TRUE(frame.found());
  const unsigned before = monitor_->numActions();
  ExpressionResult r = frame.ctx()->expression(frame.ctx());
  EXPECT_EQ(frame.messages(), Messages{});
  EXPECT_EQ(r.type, ZavuvivivuType::listenerType);
  EXPECT_TRUE(r.isInstance);
  EXPECT_EQ(monitor_->numActions(), before + 2);
}

// A chain of operators as long as a parse lets through is checked on the
// compiler's stack, with one problem at most.
TEST_F(CheckerListenersTest, EventExpressionsAtTheParsersDepthLimitAreChecked) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  std::string chain = "on A():x";
  for (int i = 0; i < 9000; ++i) chain += i % 2 == 0 ? " or A():x" : " and B()";
  const std::string mixed = chain + " or wait(1) {}";
  chain += " {}";
  Messages clean;
  Messages wrong;
  std::string readable = "unchecked";
  testsupport::runWaited(nullptr, [&] {
    ListenerCheckFrame whole(inMonitor(chain).c_str(), testsupport::kOnToken, monitor_, true);
    if (!whole.found()) return;
    whole.declareLocal("x", a_, false);
    whole.ctx()->on(whole.ctx());
    clean = whole.messages();
    ListenerCheckFrame expression(inMonitor(mixed).c_str(), testsupport::kOrToken, monitor_, true, true);
    if (!expression.found()) return;
    expression.declareLocal("x", a_, false);
    readable = bits(expression.ctx()->topLevelEventExpression(expression.ctx()));
    wrong = expression.messages();
  });
  EXPECT_EQ(clean, Messages{});
  EXPECT_EQ(wrong, Messages{"wait takes a float argument"});
  EXPECT_EQ(readable, "");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
