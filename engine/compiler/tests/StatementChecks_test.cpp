// The checker's statement rules, run on the body of an action parsed from a
// whole unit, with the scopes of a monitor action pushed by hand: the first
// problem of each case, completion statuses, definite initialisation
// across branches and loops, the locals statements bind, and the nodes
// left re-typed and annotated for the later passes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/CodeSource.h"
#include "compiler/VUVUvoroCache.h"
#include "compiler/VUVUvoroCompiler.h"
#include "compiler/checker/StatementChecks.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/UnitCompilation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::ParseHarness;

// Reads the static pointer at each call instead of copying it into a namespace-scope constant, so
// its value does not hang on the order in which static objects are initialised.
ZavuvivivuType* I() { return ZavuvivivuType::integerType; }

// The outcome of checking one action body.
struct Checked {
  // Starts at a value that no test expects, so a body that gave no block to check cannot pass a
  // status comparison by accident; the statuses compared in these tests are 0, 1 and 2.
  unsigned status = 99;
  // In the order reported. Tests read the first entry as the first problem, so a change in the
  // checker's reporting order shows up here.
  std::vector<std::string> messages;
  // Printed after the check has run, so it shows nodes that the checker re-typed and not the plain
  // parse tree.
  std::string tree;
};

// Package "st" with the routable event E (field n) and the monitor st.M,
// which holds the routable event Inner and the variables b (boolean), k
// (integer), a (any), str (string), c (context), ch (channel), o
// (optional<integer>), s (sequence<integer>), e (E), inner (Inner), ex
// (the exception type) and av (an action type value); its actions f(integer)
// returning nothing and g() returning integer.
class StatementChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::initialiseTypesOnce(); }

  // Builds the types by hand, without compiling any source: the unit text given to enter only
  // supplies a tree, and its names are looked up among these objects. The lock is held until the
  // end of the method, across all the name and type creation below.
  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    package_ = new NameSpace("st", NameStore::root);
    event_ = new ZavuvivivuEventType("E", package_);
    event_->addMember(new ZavuvivivuMember("n", I()));
    event_->isRoutable = true;
    monitor_ = new Monitor("st.M");
    // Its scope is the monitor and not the package. That is the one difference from E that the
    // emit and enqueue cases rely on: E is accepted where Inner is refused for being declared
    // within a monitor.
    auto* inner = new ZavuvivivuEventType("Inner", monitor_);
    inner->isRoutable = true;
    vqtl::Vector<ZavuvivivuType*> ints;
    ints.add(I());
    vqtl::Vector<std::string> intNames;
    intNames.add("v");
    vqtl::Vector<ZavuvivivuType*> none;
    vqtl::Vector<std::string> noNames;
    // A null return type stands for an action that returns nothing. f takes one integer, which
    // makes "spawn f(1);" a valid case, while g returns an integer and so gives the refused spawn
    // and the discarded-result cases.
    monitor_->addAction(new ZavuvivivuAction(monitor_, "f", nullptr, ints, intNames, true, false));
    monitor_->addAction(new ZavuvivivuAction(monitor_, "g", I(), none, noNames, true, false));
    ZavuvivivuDynamicCallableType::Sig sig;
    const std::vector<std::pair<const char*, ZavuvivivuType*>> variables = {
        {"b", ZavuvivivuType::boolType},
        {"k", I()},
        {"a", ZavuvivivuType::anyType},
        {"str", ZavuvivivuType::stringType},
        {"c", ZavuvivivuType::contextType},
        {"ch", ZavuvivivuType::channelType},
        {"o", ZavuvivivuOptionalType::getOptionalType(I(), monitor_)},
        {"s", ZavuvivivuSequenceType::getSequenceType(I(), monitor_)},
        {"e", event_},
        {"inner", inner},
        {"ex", ZavuvivivuType::exceptionType},
        {"av", ZavuvivivuDynamicCallableType::getType(sig, monitor_)},
    };
    for (const auto& [name, type] : variables) monitor_->addMember(new ZavuvivivuMember(name, type));
  }

  // The frame goes first, because its checker scopes hold raw pointers to the action, the monitor
  // and the package. The action goes before the monitor it was created with, and needs its own
  // delete because act is never passed to addAction as f and g are.
  void TearDown() override {
    frame_.reset();
    NameStore::Locker lock;
    delete action_;
    action_ = nullptr;
    delete monitor_;
    delete package_;
  }

  // Pushes the scopes of a body of the action act of M returning returns
  // (null: nothing) over the first node of nodeType in source.
  pSemanticChecker enter(const std::string& source, unsigned nodeType, ZavuvivivuType* returns, bool inBody,
                         bool inListener = false) {
    // The assignment destroys the frame of an earlier call, and with it that call's checker and
    // tree. A test that runs several checks must therefore finish with the annotations and
    // messages of one before it starts the next.
    frame_ = std::make_unique<CheckerFrame>(source.c_str(), nodeType);
    pSemanticChecker ctx = frame_->ctx();
    if (ctx == nullptr) return nullptr;
    // Scopes are pushed from the outermost inwards, and each one's fields are filled straight
    // after its push, while it is still the top. Nothing here pops them; they stay for the rule
    // that the caller runs next.
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_TOP(ctx, global)->nameSpace = package_;
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = monitor_;
    CHECKER_PUSH(ctx, monitor);
    CHECKER_TOP(ctx, monitor)->monitorType = monitor_;
    CHECKER_TOP(ctx, monitor)->startupAction = nullptr;
    // This scope separates a local declaration from a member declaration. Without it,
    // variableDeclaration adds its names to the monitor, which is how the tests of monitor
    // variables and of the member limit use it.
    if (inBody) CHECKER_PUSH(ctx, actionBody);
    vqtl::Vector<ZavuvivivuType*> none;
    vqtl::Vector<std::string> noNames;
    // The frame that could still point at the old action has already been replaced above. A new
    // action for each call means that local indices start again from 0, which the tests on exact
    // indices depend on.
    delete action_;
    action_ = new ZavuvivivuAction(monitor_, "act", returns, none, noNames, false, false);
    CHECKER_PUSH(ctx, ActionScope);
    checker::enterAction(ctx, action_);
    // Marks the body as a listener's code block inside act. With it, "return 5;" is refused even
    // when act itself returns an integer.
    if (inListener) CHECKER_PUSH(ctx, anonymousEmbeddedAction);
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    // The scopes store bare pointers to this set and to the local names below, so the fixture owns
    // both. They have to live as long as the frame whose scopes refer to them, and both are
    // replaced on each call.
    initialised_ = std::make_unique<vqtl::BitSet>();
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = initialised_.get();
    locals_ = std::make_unique<checker::LocalNames>();
    CHECKER_PUSH(ctx, LocalScope);
    CHECKER_TOP(ctx, LocalScope)->locals = locals_.get();
    return ctx;
  }

  // Checks body as the body of act; the parse's own problems come first.
  Checked check(const std::string& body, ZavuvivivuType* returns = nullptr, bool inListener = false) {
    Checked out;
    // The search takes the first BLOCK, which is the body of act, so blocks nested in the text are
    // reached through it. The whole unit sits on one line, and the monitor's name in it plays no
    // part in the lookup: the scopes name monitor_ directly.
    pSemanticChecker ctx = enter("monitor M { action act() { " + body + " } }", BLOCK, returns, true, inListener);
    if (ctx == nullptr) {
      out.messages.push_back("no block parsed");
      return out;
    }
    // Runs the block rule over the body; its return value is the completion status. The messages
    // and the tree have to be read after this call, since the call produces the first and alters
    // the second.
    out.status = ctx->block(ctx, true);
    out.messages = frame_->messages();
    out.tree = ParseHarness::lispTree(frame_->node());
    return out;
  }

  // The annotation of the first node of the body's tree of type nodeType.
  ASTNode* annotationOf(unsigned nodeType) {
    // A depth-first walk with its own stack. Children are pushed from last to first, so the first
    // child is popped next and nodes are visited in source order: for a node with children a and
    // b, b is pushed, then a, and a is looked at first. It needs a frame left by an earlier enter
    // or check, and gives null when no node matches.
    std::vector<ANTLR3_BASE_TREE_struct*> pending{frame_->node()};
    while (!pending.empty()) {
      ANTLR3_BASE_TREE_struct* next = pending.back();
      pending.pop_back();
      if (next->getType(next) == nodeType) return frame_->compiler().getNodeMeta(next);
      for (ANTLR3_UINT32 i = next->getChildCount(next); i > 0; --i) {
        pending.push_back(static_cast<ANTLR3_BASE_TREE_struct*>(next->getChild(next, i - 1)));
      }
    }
    return nullptr;
  }

  // The node type of a keyword, as the walker's token names give it.
  unsigned keyword(const char* quoted) const {
    // The names keep their quotes, so the caller passes "'emit'" and not "emit". The table is
    // reached through the current frame, so a check must have run before this call. A result of 0
    // means that the name was not found.
    pANTLR3_UINT8* names = frame_->ctx()->pTreeParser->rec->state->tokenNames;
    for (unsigned i = 0; i < 216; ++i) {
      if (names[i] != nullptr && std::string(reinterpret_cast<const char*>(names[i])) == quoted) return i;
    }
    return 0;
  }

  // Looks up a name in the latest act. An index past the end or an empty slot gives an empty
  // string, so a wrong index makes a comparison fail instead of reading outside the list.
  std::string localName(unsigned index) const {
    if (index >= action_->members.count() || action_->members[index] == nullptr) return std::string();
    return action_->members[index]->name;
  }

  NameSpace* package_ = nullptr;
  ZavuvivivuEventType* event_ = nullptr;
  Monitor* monitor_ = nullptr;
  // The action act of the latest enter. It is owned here, and its members are the locals that the
  // checked body declared.
  ZavuvivivuAction* action_ = nullptr;
  std::unique_ptr<vqtl::BitSet> initialised_;
  std::unique_ptr<checker::LocalNames> locals_;
  // Declared last, so it is destroyed before the sets above that its scopes point to, even if
  // TearDown has not already reset it.
  std::unique_ptr<CheckerFrame> frame_;
};

struct Case {
  const char* body;
  const char* problem;  // the first problem, "" for none
};

// Every case reports exactly its problem (or none) and at most one error.
void expectCases(StatementChecksTest& test, const std::vector<Case>& cases,
                 const std::function<Checked(const char*)>& run) {
  for (const Case& c : cases) {
    // Each run gets a new frame, action and set of locals, but the monitor is shared by the whole
    // table. A case that added a member to it would change what the later cases see.
    Checked checked = run(c.body);
    const std::string first = checked.messages.empty() ? std::string() : checked.messages[0];
    EXPECT_EQ(first, c.problem) << c.body;
    // The limit of one message also catches follow-on errors, which a look at the first message
    // alone would miss. The second message is read only when there is one.
    EXPECT_LE(checked.messages.size(), 1u) << c.body << ": " << (checked.messages.size() > 1 ? checked.messages[1] : "");
  }
  static_cast<void>(test);
}

// The text fixes the name x, so a case that uses this constant has to call its variable x.
const char* const kUninitialisedX = "Local variable \"x\" might not have been initialised";

// A local counts as initialised after a branching statement when each branch that can complete has
// set it. A branch that leaves drops out: with "if b { x := 1; } else { return; }" only the first
// branch reaches the print, so x is set. A missing else counts as an empty branch that completes.
// A switch without a default is merged over its cases alone, so setting x in both the integer and
// the string case is enough.
TEST_F(StatementChecksTest, BranchesMergeTheirInitialisedLocals) {
  expectCases(*this,
              {
                  {"integer x; if b { x := 1; } else { x := 2; } print x.toString();", ""},
                  {"integer x; if b { x := 1; } print x.toString();", kUninitialisedX},
                  {"integer x; if b { x := 1; } else { return; } print x.toString();", ""},
                  {"integer x; if b { return; } else { x := 1; } print x.toString();", ""},
                  {"integer x; if b { x := 1; } else if b { x := 2; } else { x := 3; } print x.toString();", ""},
                  {"integer x; if b { x := 1; } else if b { } else { x := 3; } print x.toString();", kUninitialisedX},
                  {"integer x; if b { x := 1; } else if b { die; } else { x := 3; } print x.toString();", ""},
                  {"integer x; if b { x := 1; } else if b { x := 2; } print x.toString();", kUninitialisedX},
                  {"integer x; try { x := 1; } catch (com.veloq.exceptions.Exception ce) { } print x.toString();",
                   kUninitialisedX},
                  {"integer x; try { x := 1; } catch (com.veloq.exceptions.Exception ce) { x := 2; } print x.toString();",
                   ""},
                  {"integer x; try { x := 1; } catch (com.veloq.exceptions.Exception ce) { return; } print x.toString();",
                   ""},
                  {"integer x; ifpresent o as v { x := v; } print x.toString();", kUninitialisedX},
                  {"integer x; ifpresent o as v { x := v; } else { x := 0; } print x.toString();", ""},
                  {"integer x; switch (a) { case integer: { x := 1; } default: { x := 2; } } print x.toString();", ""},
                  {"integer x; switch (a) { case integer: { x := 1; } case string: { x := 2; } } print x.toString();",
                   ""},
                  {"integer x; switch (a) { case integer: { x := 1; } case string: { } } print x.toString();",
                   kUninitialisedX},
                  {"integer x; switch (a) { case integer: { x := 1; } default: { return; } } print x.toString();", ""},
              },
              [this](const char* body) { return check(body); });
}

// A loop body may run zero times, so what it sets is forgotten after the loop, although it counts
// within the body from the assignment on. The right side of an assignment is checked before its
// target is marked as set, which is why "x := x + 1" on a fresh x is an error.
TEST_F(StatementChecksTest, NothingInitialisedInALoopCountsAfterIt) {
  expectCases(*this,
              {
                  {"integer x; while b { x := 1; } print x.toString();", kUninitialisedX},
                  {"integer x; integer i; for i in s { x := 1; } print x.toString();", kUninitialisedX},
                  {"integer x; while b { x := 1; print x.toString(); }", ""},
                  // The loop variable is initialised in the body, not after it.
                  {"integer i; for i in s { print i.toString(); }", ""},
                  {"integer i; for i in s { } print i.toString();", "Local variable \"i\" might not have been initialised"},
                  {"integer x; x := x + 1;", kUninitialisedX},
                  {"integer x; x := 1; x := x + 1; print x.toString();", ""},
                  // An ifpresent name is initialised in its then block only.
                  {"ifpresent o as v { print v.toString(); }", ""},
                  {"integer x; ifpresent o as v { } else { x := v; }", "\"v\" does not exist"},
              },
              [this](const char* body) { return check(body); });
}

// Status 0 means that control can go on to the next statement, 1 that the body leaves by break or
// continue, and 2 that it leaves by return, die or throw. A loop takes up the 1 of its body and
// itself gives 0, as "while b { break; }" shows. An if without an else gives 0 even when its block
// returns.
TEST_F(StatementChecksTest, StatusesFollowWhatAStatementLeavesBy) {
  struct StatusCase {
    const char* body;
    unsigned status;
  };
  const std::vector<StatusCase> cases = {
      {"", 0},
      {"return;", 2},
      {"die;", 2},
      {"throw ex;", 2},
      {"while b { break; }", 0},
      {"while b { { continue; } }", 0},
      {"if b { return; } else { die; }", 2},
      {"if b { return; }", 0},
      {"while b { if b { break; } else { continue; } }", 0},
      {"switch (a) { case integer: { return; } default: { return; } }", 2},
      {"switch (a) { case integer: { return; } case string: { die; } }", 2},
      {"switch (a) { case integer: { return; } default: { } }", 0},
      {"try { return; } catch (com.veloq.exceptions.Exception ce) { return; }", 2},
      {"ifpresent o as v { return; } else { return; }", 2},
      {"k := 1;", 0},
  };
  for (const StatusCase& c : cases) {
    Checked checked = check(c.body);
    EXPECT_EQ(checked.status, c.status) << c.body;
    // The text after the condition is evaluated only when the expectation fails, and then the list
    // has an entry, so index 0 is not read from an empty list.
    EXPECT_TRUE(checked.messages.empty()) << c.body << ": " << checked.messages[0];
  }
  // Statuses 1 and 2 on the two branches: 1, seen inside a loop.
  Checked mixed = check("while b { if b { break; } else { return; } print \"x\"; }");
  // The loop gives 0 to the outside whatever its body does, so the merged status cannot be read
  // from the result. The report on the print behind the if is the sign that the merge was not 0.
  ASSERT_EQ(mixed.messages.size(), 1u);
  EXPECT_EQ(mixed.messages[0], "Statement never reached");
}

// Calls the merge directly, for all nine pairs of statuses. If both branches complete, only the
// bits they share survive; if one completes, its set is taken whole; if neither does, the outer
// set stays as it was and the smaller status wins. For {0, 2} the second branch leaves, so the
// result is the first branch's bits 0 and 1, written "110", with status 0.
TEST_F(StatementChecksTest, TheTwoBranchMergeTakesTheBranchThatMayComplete) {
  struct MergeCase {
    unsigned first;
    unsigned second;
    // Bit 0 is the leftmost character, so "101" means that bits 0 and 2 are set.
    const char* outer;  // bits 0..2 after the merge
    unsigned status;
  };
  // The outer set has bit 0, the first branch adds bit 1, the second bit 2.
  const std::vector<MergeCase> cases = {
      {0, 0, "100", 0}, {0, 1, "110", 0}, {0, 2, "110", 0}, {1, 0, "101", 0},
      {2, 0, "101", 0}, {1, 1, "100", 1}, {2, 2, "100", 2}, {1, 2, "100", 1},
      {2, 1, "100", 1},
  };
  for (const MergeCase& c : cases) {
    // Holds bits 0 to 2 only. Bit 3, set further down in both branch copies, lies past this size
    // and stands for a local that the outer set does not know yet.
    vqtl::BitSet outer(3);
    outer.set(0, true);
    vqtl::BitSet first = outer;
    first.set(1, true);
    vqtl::BitSet second = outer;
    second.set(2, true);
    // Both branches also initialised the local both declared at 3.
    first.set(3, true);
    second.set(3, true);
    // Changes outer in place and returns the merged status, so outer has to be built anew for each
    // case.
    const unsigned status = checker::mergeBranches(outer, first, c.first, second, c.second);
    std::string bits;
    // The size is tested before the bit is read, so a result set shorter than three bits counts as
    // having zeros at the end. Bit 3 is left out of the comparison.
    for (unsigned i = 0; i < 3; ++i) bits += i < outer.size() && outer.get(i) ? '1' : '0';
    EXPECT_EQ(bits, c.outer) << c.first << "/" << c.second;
    EXPECT_EQ(status, c.status) << c.first << "/" << c.second;
  }
}

// After a statement that leaves, each following statement is checked as usual and reported as
// unreachable on its own, so two of them give two messages. The surrounding loop is there because
// break and continue are refused outside one.
TEST_F(StatementChecksTest, StatementsAfterOneThatLeavesAreNeverReached) {
  for (const char* leaving : {"return;", "throw ex;", "die;", "break;", "continue;"}) {
    Checked checked = check(std::string("while b { ") + leaving + " k := 1; k := 2; }");
    // Each unreachable statement once.
    ASSERT_EQ(checked.messages.size(), 2u) << leaving;
    EXPECT_EQ(checked.messages[0], "Statement never reached") << leaving;
    EXPECT_EQ(checked.messages[1], "Statement never reached") << leaving;
  }
  // A statement that reports its own error is not also unreachable.
  Checked own = check("return; print 5;");
  // The count of one is the point here: "print 5;" is both wrong and unreachable, and its own
  // error takes the place of the second report.
  ASSERT_EQ(own.messages.size(), 1u);
  EXPECT_EQ(own.messages[0], "print requires a string expression");
}

// Several rows differ only in scope. A name bound by ifpresent may be declared again in the block,
// while a catch variable shares its block's scope and may not. In "ifpresent o as v, v as w" the
// second expression cannot see v yet. In the switch with three clauses, a is an integer, then a
// string, then still of type any, so the print in the default clause is the single error.
TEST_F(StatementChecksTest, ControlFlowChecks) {
  expectCases(*this,
              {
                  {"if k { }", "if requires a boolean expression"},
                  {"while str { }", "while requires a boolean expression"},
                  {"ifpresent k as v { }", "ifpresent requires an instance of an ROZ type which can be empty"},
                  {"ifpresent a as v { }", ""},
                  {"ifpresent c as v { }", ""},
                  {"ifpresent av as v { }", ""},
                  {"ifpresent f as v { }", ""},
                  {"ifpresent o as v, o as v { }", "Local variable v declared twice"},
                  {"ifpresent o as v { integer v; }", ""},
                  // The names are bound for the then block only.
                  {"ifpresent o as v, v as w { }", "\"v\" does not exist"},
                  {"switch (a) { case integer: { } case integer: { } }", "case integer is already defined"},
                  {"switch (a) { default: { } }", "switch should have at least one case clause"},
                  {"switch (a) { case integer: { } default: { } default: { } }", "switch can only take a single default"},
                  {"switch (a) { case any: { } }", "any should not be case type"},
                  {"switch (str) { case integer: { } }", "switch requires an any expression"},
                  // A fresh local of the case's type in each clause.
                  {"switch (a) { case integer: { k := a; } case string: { print a; } default: { print a; } }",
                   "print requires a string expression"},
                  {"string t; for t in s { }", "Trying to use a variable of type string to iterate over a sequence of integer"},
                  {"for k in 5 { }", "for loops only iterate over sequences"},
                  {"break;", "Break statement only allowed within a loop"},
                  {"continue;", "Continue statement only allowed within a loop"},
                  {"while b { if b { break; } }", ""},
                  {"integer i; for i in s { continue; }", ""},
                  {"try { } catch (string ce) { }", "Can only catch com.veloq.exceptions.Exception type"},
                  {"try { } catch (com.veloq.exceptions.Exception ce) { print ce.toString(); }", ""},
                  {"try { } catch (com.veloq.exceptions.Exception ce) { integer ce; }", "Local variable ce declared twice"},
                  {"throw 5;", "Can only throw com.veloq.exceptions.Exception type"},
                  {"throw ex;", ""},
              },
              [this](const char* body) { return check(body); });
}

// The return type has to match, except that any accepts a string. An optional<integer> return type
// refuses a plain integer, although the assignment "o := 5;" to a variable of that type is
// accepted, so the two rules must not be merged.
TEST_F(StatementChecksTest, ReturnsMatchTheActionsReturnType) {
  struct ReturnCase {
    const char* body;
    ZavuvivivuType* returns;
    const char* problem;
  };
  ZavuvivivuType* optionalInt = ZavuvivivuOptionalType::getOptionalType(I(), monitor_);
  const std::vector<ReturnCase> cases = {
      {"return;", I(), "Trying to return a null value from an action with return type integer"},
      {"return 5;", nullptr, "Trying to return a value from an action which does not return a value."},
      {"return \"x\";", I(), "Trying to return a string from an action which returns an integer"},
      {"return 5;", I(), ""},
      {"return;", nullptr, ""},
      {"return \"x\";", ZavuvivivuType::anyType, ""},
      {"return 5;", optionalInt, "Trying to return an integer from an action which returns an optional<integer>"},
  };
  // The expected type changes from row to row, so this loop calls check itself. It compares the
  // first message only and puts no limit on how many follow.
  for (const ReturnCase& c : cases) {
    Checked checked = check(c.body, c.returns);
    const std::string first = checked.messages.empty() ? std::string() : checked.messages[0];
    EXPECT_EQ(first, c.problem) << c.body;
  }
  // The code block of a listener returns nothing, whatever its action does.
  EXPECT_EQ(check("return 5;", I(), true).messages,
            std::vector<std::string>{"It is not possible to return a value from a code block associated with a listener"});
  EXPECT_TRUE(check("return;", nullptr, true).messages.empty());
}

// For while and for, the errors inside the block come before the statement's own; for if, the
// condition's error comes first. Both orders are fixed here, because other tests compare the first
// message of a body.
TEST_F(StatementChecksTest, ACompoundStatementReportsItsOwnErrorAfterItsBlocks) {
  EXPECT_EQ(check("while str { print 5; }").messages,
            (std::vector<std::string>{"print requires a string expression", "while requires a boolean expression"}));
  EXPECT_EQ(check("for k in 5 { print 5; }").messages,
            (std::vector<std::string>{"print requires a string expression", "for loops only iterate over sequences"}));
  // A statement's error still silences the rest of that statement.
  EXPECT_EQ(check("if k { print 5; }").messages,
            (std::vector<std::string>{"if requires a boolean expression", "print requires a string expression"}));
}

// The targets and values of the sending statements follow different rules, so a change to one
// should not be carried over to the others. A channel value is refused by "emit e to ch" but taken
// by "send e to ch"; a string may be emitted but neither routed nor sent; a value of type any may
// be routed, and enqueued when a target is given. Spawn wants the name of an action, so the action
// value av is refused.
TEST_F(StatementChecksTest, SimpleStatementChecks) {
  expectCases(*this,
              {
                  {"print 5;", "print requires a string expression"},
                  {"print str;", ""},
                  {"print string;", "print requires a string expression"},
                  {"log 5 at INFO;", "log requires a string expression"},
                  {"log \"x\" at info;", "\"info\" is not a valid log level. Hint: Only uppercase allowed."},
                  {"log \"x\" at INFO;", ""},
                  {"log \"x\" at OFF;", ""},
                  {"log \"x\" at FORCE;", ""},
                  {"log \"x\" at TRACE;", ""},
                  {"log \"x\" at CRIT;", ""},
                  {"log \"x\" at FATAL;", ""},
                  {"log \"x\" at ERROR;", ""},
                  {"log \"x\" at WARN;", ""},
                  {"log \"x\" at DEBUG;", ""},
                  {"log \"x\" at Info;", "\"Info\" is not a valid log level. Hint: Only uppercase allowed."},
                  {"log \"x\" at LOUD;", "\"LOUD\" is not a valid log level. Hint: Only uppercase allowed."},
                  {"log \"x\";", ""},
                  {"spawn g();", "Action g returns a value. Only actions that do not return a value are allowed in spawn statements."},
                  {"spawn av();", "av is not an action"},
                  {"spawn k();", "k is not an action"},
                  {"spawn f(1) to k;", "Can only spawn to a context"},
                  {"spawn f(1) to c;", ""},
                  {"spawn f(1);", ""},
                  {"emit e;", ""},
                  {"emit e to \"chan\";", ""},
                  {"emit e to ch;", "channel names must be strings"},
                  {"emit \"text\";", ""},
                  {"emit inner;", "event types declared within a monitor may not be emitted"},
                  {"emit c;", "Objects of type \"context\" are not emittable"},
                  {"route \"text\";", "Objects of type \"string\" are not routable"},
                  {"route a;", ""},
                  {"route e;", ""},
                  {"enqueue \"s\" to c;", "Can only enqueue-to events, not strings"},
                  {"enqueue a to c;", ""},
                  {"enqueue e to k;", "Can only enqueue to a context or a sequence of contexts"},
                  {"enqueue c to c;", "Objects of type \"context\" are not enqueueable"},
                  {"send e to 5;", "Can only send to a Channel, string, context or a sequence of contexts"},
                  {"send \"s\" to c;", "Objects of type 'string' cannot be sent"},
                  {"send e to ch;", ""},
                  {"send e to \"chan\";", ""},
                  {"send e to c;", ""},
                  {"f(1);", ""},
                  {"g();", "Trying to discard the result of a integer expression"},
                  {"k;", "Trying to discard the result of a integer expression"},
              },
              [this](const char* body) { return check(body); });
}

// The warning lands in the same list as the errors and comes first. A refused value therefore
// gives two messages, one more than expectCases allows.
TEST_F(StatementChecksTest, EnqueueWithoutATargetIsDeprecated) {
  const std::string deprecated = "warning: Use of \"enqueue\" is deprecated, please use \"send to\" instead";
  Checked plain = check("enqueue e;");
  EXPECT_EQ(plain.messages, std::vector<std::string>{deprecated});
  Checked any = check("enqueue a;");
  EXPECT_EQ(any.messages, (std::vector<std::string>{deprecated, "Objects of type \"any\" are not enqueueable"}));
  Checked inner = check("enqueue inner;");
  EXPECT_EQ(inner.messages,
            (std::vector<std::string>{deprecated, "\"enqueue\" is illegal for event types declared within a monitor"}));
}

// No conversion between numbers takes place: a float is refused for an integer variable. A value
// may go into an any variable or an optional of its own type, but an any does not go back into an
// integer. A second declaration of x is an error in the same block and allowed in a nested one.
TEST_F(StatementChecksTest, AssignmentsTakeEqualTypesAnyTargetsAndExistingOptionals) {
  expectCases(*this,
              {
                  {"integer i; i := 5.0;", "assigning a float to an integer variable"},
                  {"integer i; i := 5;", ""},
                  {"o := 5;", ""},
                  {"o := \"x\";", "assigning a string to an optional<integer> variable"},
                  {"a := 5;", ""},
                  {"a := e;", ""},
                  {"k := a;", "assigning an any to an integer variable"},
                  {"integer x := 1; print x.toString();", ""},
                  {"integer x := 1.5;", "assigning a float to an integer variable"},
                  {"integer x; string x;", "Local variable x declared twice"},
                  {"integer x; { string x; }", ""},
                  {"g() := 1;", "Attempting to assign to a non-lvalue. Can only assign to variables, members or entries"},
              },
              [this](const char* body) { return check(body); });
}

// Checks what the checker leaves behind on the tree besides messages. Each step runs its own check
// and then reads the annotations of that check's tree, so the order of the lines within a step
// matters.
TEST_F(StatementChecksTest, TheLaterPassesFindTheirAnnotationsAndRetypedNodes) {
  Checked logs = check("log \"x\" at INFO; log \"y\" + g().toString() at INFO;");
  EXPECT_TRUE(logs.messages.empty());
  // The first has no effects and becomes conditional; the call keeps the
  // second as it is.
  EXPECT_NE(logs.tree.find("(conditional log"), std::string::npos) << logs.tree;
  // "(conditional log" does not contain "(log", so this match can only come from the second
  // statement, which kept its node type.
  EXPECT_NE(logs.tree.find("(log"), std::string::npos) << logs.tree;

  Checked init = check("integer x := 1;");
  EXPECT_NE(init.tree.find("(assignment (initializer)"), std::string::npos) << init.tree;
  ASTNode* assign = annotationOf(ASSIGN);
  ASSERT_NE(assign, nullptr);
  // This flag tells the assignment made from "integer x := 1;" apart from a plain assignment to x.
  EXPECT_TRUE(assign->isInitialiser);
  EXPECT_EQ(assign->result.type, I());
  EXPECT_TRUE(assign->result.isInstance);

  // Taken here and not at the start, so that constants added by the checks above do not count.
  const unsigned constantsBefore = monitor_->numConstants();
  check("emit e;");
  // The statement without a target adds one constant to the monitor, the default channel. Further
  // down, "emit e to str;" leaves the count where it was, as its channel comes from the variable.
  EXPECT_EQ(monitor_->numConstants(), constantsBefore + 1);
  // The default channel: the owner's unnamed empty string, not a value.
  ASTNode* emit = annotationOf(keyword("'emit'"));
  ASSERT_NE(emit, nullptr);
  ASSERT_NE(emit->result.member, nullptr);
  EXPECT_EQ(emit->result.dependent, monitor_);
  EXPECT_FALSE(emit->result.isInstance);
  EXPECT_FALSE(emit->isString);
  // The member's index is a position in the monitor's table of constants, so this reads the
  // constant that the annotation refers to.
  ZavuvivivuValue channel = monitor_->getConstant(static_cast<unsigned>(emit->result.member->index), nullptr);
  EXPECT_EQ(emit->result.type, ZavuvivivuType::stringType);
  EXPECT_NE(channel.p, nullptr);
  check("emit e to str;");
  EXPECT_EQ(monitor_->numConstants(), constantsBefore + 1);

  check("send e to c;");
  ASTNode* send = annotationOf(keyword("'send'"));
  ASSERT_NE(send, nullptr);
  EXPECT_FALSE(send->isString);
  // The annotation carries the toString routine of the value's own type: that of the event type
  // here, and that of string for the enqueue below, where isString is also set.
  EXPECT_EQ(send->object, event_->getRoutine("toString"));
  // The value's node: the routine's place among the owner's peers.
  ASTNode* value = annotationOf(IDENTIFIER);
  // The first identifier in the body is e, since the value stands before the target c.
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(monitor_->getPeerRoutine(static_cast<unsigned>(value->index2)), event_->getRoutine("toString"));

  // This form also gives the deprecation warning, but the messages are not looked at here; the
  // annotation is filled in all the same.
  check("enqueue \"s\";");
  ASTNode* enqueue = annotationOf(keyword("'enqueue'"));
  ASSERT_NE(enqueue, nullptr);
  EXPECT_TRUE(enqueue->isString);
  EXPECT_EQ(enqueue->object, ZavuvivivuType::stringType->getRoutine("toString"));

  check("spawn f(1);");
  ASTNode* spawn = annotationOf(keyword("'spawn'"));
  ASSERT_NE(spawn, nullptr);
  // One entry for the one argument. The assertion stops the test before the first entry is read if
  // the list is empty.
  ASSERT_EQ(spawn->types.count(), 1u);
  EXPECT_EQ(spawn->types[0], I());
}

// The hidden locals get their indices after the locals of the loop's body and are numbered by
// loop. Here i is local 0, inside is 1, the first loop's pair takes 2 and 3, and the second loop's
// pair takes 4 and 5.
TEST_F(StatementChecksTest, ForLoopsDeclareTheirHiddenLocalsAfterTheBody) {
  Checked loops = check("integer i; for i in s { integer inside; } for i in s { }");
  ASSERT_TRUE(loops.messages.empty()) << loops.messages[0];
  // The search finds the first loop only, so the second loop's pair is read from the end of the
  // action's locals below.
  ASTNode* first = annotationOf(keyword("'for'"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(localName(first->forIterationIndex), "::ForIteration::1");
  EXPECT_EQ(localName(first->forSequenceIndex), "::ForSequence::1");
  EXPECT_EQ(localName(first->forIterationIndex - 1), "inside");
  EXPECT_EQ(first->forSequenceIndex, first->forIterationIndex + 1);
  EXPECT_EQ(localName(static_cast<unsigned>(action_->members.count()) - 2), "::ForIteration::2");
  EXPECT_EQ(localName(static_cast<unsigned>(action_->members.count()) - 1), "::ForSequence::2");
}

TEST_F(StatementChecksTest, TheCatchVariablesWholeIndexReachesTheTryNode) {
  // Locals enough that a 16-bit index would wrap.
  std::string body;
  // Gives v0 to v39999 the indices 0 to 39999, so the catch variable gets 40000. Kept in a signed
  // 16-bit field, that would read as -25536.
  for (int i = 0; i < 40000; ++i) body += "integer v" + std::to_string(i) + "; ";
  body += "try { } catch (com.veloq.exceptions.Exception ce) { }";
  Checked checked = check(body);
  ASSERT_TRUE(checked.messages.empty()) << checked.messages[0];
  ASTNode* tryNode = annotationOf(TRY);
  ASSERT_NE(tryNode, nullptr);
  EXPECT_EQ(tryNode->index2, 40000);
  EXPECT_EQ(localName(static_cast<unsigned>(tryNode->index2)), "ce");
  // The node's other index is a place in the monitor's table of peer types and not a local, so the
  // two must not be swapped.
  EXPECT_EQ(monitor_->getPeerType(tryNode->index), ZavuvivivuType::exceptionType);
}

// One if, 989 else-ifs and a final else make 990 conditions. Each branch sets x, so the result is
// clean only if the merge holds through the whole chain: one lost level would make the print
// report x.
TEST_F(StatementChecksTest, AnElseIfChainJustUnderTheNestingLimitIsChecked) {
  std::string body = "integer x; if b { x := 0; }";
  for (int i = 1; i < 990; ++i) body += " else if b { x := " + std::to_string(i) + "; }";
  body += " else { x := 990; } print x.toString();";
  Checked checked = check(body);
  EXPECT_TRUE(checked.messages.empty()) << checked.messages[0];
  EXPECT_EQ(checked.status, 0u);
}

// --- declarations outside action bodies ---

TEST_F(StatementChecksTest, MonitorVariablesAndConstantsBecomeMembers) {
  pSemanticChecker ctx = enter("monitor M { integer fresh; }", VARIABLEDECL, nullptr, false);
  ASSERT_NE(ctx, nullptr);
  // Runs the declaration rule directly on its node, as there is no action body around it. The name
  // then becomes a member of monitor_, and the name node's index is the index of that member.
  ctx->variableDeclaration(ctx);
  EXPECT_TRUE(frame_->messages().empty());
  ASSERT_NE(monitor_->getMember("fresh"), nullptr);
  EXPECT_EQ(monitor_->getMember("fresh")->type, I());
  ASTNode* name = annotationOf(IDENTIFIER);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->index, static_cast<uint32_t>(monitor_->getMember("fresh")->index));

  // The member k from SetUp is an integer and this one a string, but the clash is by name alone.
  // The list holds just this message, because enter made a new frame.
  ctx = enter("monitor M { string k; }", VARIABLEDECL, nullptr, false);
  ctx->variableDeclaration(ctx);
  EXPECT_EQ(frame_->messages(), std::vector<std::string>{"\"k\" already exists"});

  ctx = enter("monitor M { constant integer LIMIT := 1.5; }", 158 /* 'constant' */, nullptr, false);
  // Checks the number written in the call above against the walker's token names, so a renumbered
  // grammar fails here with a clear cause.
  ASSERT_EQ(keyword("'constant'"), 158u);
  ASSERT_NE(ctx, nullptr);
  ctx->constantDefinition(ctx);
  EXPECT_EQ(frame_->messages(), std::vector<std::string>{"assigning a float to an integer constant"});
  ZavuvivivuMember* limit = monitor_->getMember("LIMIT");
  ASSERT_NE(limit, nullptr);
  // Despite the error, the constant is added with the type of its literal, float, and not the
  // declared integer. Later uses of the name can then be resolved, so one mistake gives one
  // message, as the LIMIT case among the whole monitors also shows.
  EXPECT_EQ(limit->type, ZavuvivivuType::floatType);
  EXPECT_DOUBLE_EQ(monitor_->getConstant(static_cast<unsigned>(limit->index), nullptr).f, 1.5);
  ASTNode* value = annotationOf(FLOAT);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->result.member, limit);
  EXPECT_FALSE(value->result.isInstance);
}

// Starts from the names the monitor already has and adds constants until there are three more than
// the limit. The count has then gone past the limit, so a test for equality with it would let the
// new variable through. The refused variable must also be absent from the monitor afterwards.
TEST_F(StatementChecksTest, TheMemberLimitHoldsOnceReachedOrPassed) {
  // Constants count towards the limit without being refused themselves.
  {
    // The lock covers the filling only and is released at the end of this block, before the
    // checker runs.
    NameStore::Locker lock;
    const unsigned have = monitor_->numMemberNames();
    for (unsigned i = have; i < checker::kMemberLimit + 3; ++i) {
      monitor_->addConstant(ZavuvivivuValue::fromInt(i), I(), ("C" + std::to_string(i)).c_str());
    }
  }
  ASSERT_GT(monitor_->numMemberNames(), checker::kMemberLimit);
  pSemanticChecker ctx = enter("monitor M { integer late; }", VARIABLEDECL, nullptr, false);
  ctx->variableDeclaration(ctx);
  EXPECT_EQ(frame_->messages(), std::vector<std::string>{"Global variable limit reached"});
  EXPECT_EQ(monitor_->getMember("late"), nullptr);
}

// --- whole monitors, injected ---

struct UnitCase {
  const char* text;
  std::vector<std::string> errors;
};

// Lets the test framework print a failing case as its source text; without it, the parameter would
// be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const UnitCase& c) { return out << c.text; }

// Each case runs as a test of its own with a new fixture, and so a new compilation, which is why
// the texts can all declare a monitor M.
class InjectedStatementsTest : public ::testing::TestWithParam<UnitCase> {
 protected:
  static void SetUpTestSuite() { testsupport::initialiseTypesOnce(); }
  void SetUp() override { NameStore::makingBuiltins = false; }
  testsupport::UnitCompilation unit_;
};

// Compares the whole list, so a follow-on error fails the case just as a missing one does.
// Warnings are kept in a list of their own and do not count here.
TEST_P(InjectedStatementsTest, ReportEachStatementsFirstError) { EXPECT_EQ(GetParam().errors, unit_.compile(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    Monitors, InjectedStatementsTest,
    ::testing::Values(
        UnitCase{"monitor M {\n  action onload() {\n    integer x;\n    x := x + 1;\n    print x.toString();\n  }\n}",
                 {"Error on line 4: Local variable \"x\" might not have been initialised"}},
        UnitCase{"monitor M {\n  action onload() {\n    integer x;\n    boolean b := true;\n"
                 "    if b { x := 1; } else { x := 2; }\n    print x.toString();\n  }\n}",
                 {}},
        UnitCase{"monitor M {\n  action onload() {\n    integer i;\n    i := 5.0;\n  }\n}",
                 {"Error on line 4: assigning a float to an integer variable"}},
        UnitCase{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    return \"x\";\n  }\n}",
                 {"Error on line 4: Trying to return a string from an action which returns an integer"}},
        // The last statement gives the body's status, reached or not.
        UnitCase{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    return 1;\n    print \"x\";\n  }\n}",
                 {"Error on line 5: Statement never reached", "Error on line 6: Action \"f\" does not always return a value"}},
        UnitCase{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    if true { return 1; }\n  }\n}",
                 {"Error on line 5: Action \"f\" does not always return a value"}},
        UnitCase{"monitor M {\n  action onload() {}\n  action f() returns integer {\n    if true { return 1; } else { die; }\n  }\n}",
                 {}},
        UnitCase{"monitor M {\n  integer count := 1.5;\n  action onload() {}\n}",
                 {"Error on line 2: assigning a float to an integer variable"}},
        UnitCase{"monitor M {\n  constant integer LIMIT := 1.5;\n  action onload() {\n    print LIMIT.toString();\n  }\n}",
                 {"Error on line 2: assigning a float to an integer constant"}},
        UnitCase{"monitor M {\n  integer x;\n  action onload() {\n    string x;\n    x := \"a\";\n    string x;\n  }\n}",
                 {"Error on line 6: Local variable x declared twice"}},
        UnitCase{"monitor M {\n  action onload() {\n    while true {\n      break;\n    }\n    continue;\n  }\n}",
                 {"Error on line 6: Continue statement only allowed within a loop"}}));

TEST(InjectedStatements, EnqueueWithoutATargetWarns) {
  testsupport::initialiseTypesOnce();
  NameStore::makingBuiltins = false;
  testsupport::UnitCompilation unit;
  // The statement still compiles: the list of errors is empty, and the notice is found among the
  // unit's warnings.
  EXPECT_EQ(unit.compile("event E {\n  integer n;\n}\nmonitor M {\n  action onload() {\n    enqueue E(1);\n  }\n}"),
            std::vector<std::string>{});
  ASSERT_EQ(unit.warnings().size(), 1u);
  EXPECT_NE(unit.warnings()[0].find("Use of \"enqueue\" is deprecated, please use \"send to\" instead"), std::string::npos)
      << unit.warnings()[0];
}

TEST(InjectedStatements, DeepNestingIsRefusedOnceAndALongElseIfChainCompiles) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  testsupport::initialiseTypesOnce();
  NameStore::makingBuiltins = false;
  testsupport::UnitCompilation unit;
  // The braces are balanced, so the depth alone is at fault. The refusal has to come once for the
  // unit and not once for each of the 100000 levels.
  const std::string deep = "monitor M {\n  action onload() {\n" + std::string(100000, '{') + std::string(100000, '}') + "\n  }\n}";
  const std::vector<std::string> refused = unit.compile(deep);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("Nesting too deep"), std::string::npos) << refused[0];

  // The same shape as the chain checked above, with 990 conditions, but taken through the whole
  // compilation. It uses the unit that has just refused the deep text, so it also shows that the
  // refusal does not spoil later compilations.
  std::string chain = "monitor Chain {\n  action onload() {\n    integer x;\n    boolean b := true;\n    if b { x := 0; }";
  for (int i = 1; i < 990; ++i) chain += " else if b { x := " + std::to_string(i) + "; }";
  chain += " else { x := 990; }\n    print x.toString();\n  }\n}";
  EXPECT_EQ(unit.compile(chain), std::vector<std::string>{});
}

// The analysis service learns where statements hand a value on, and as
// what.
TEST(InjectedStatements, TheAnalysisServiceLearnsWhereValuesAreHandedOn) {
  testsupport::initialiseTypesOnce();
  NameStore::makingBuiltins = false;
  Compiler::setPoolSize(4);
  const std::string text =
      "package stflags;\nevent E {\n  integer n;\n}\nmonitor M {\n  action onload() {\n    E e := E(1);\n"
      "    emit e;\n    route e;\n    enqueue e to context.current();\n    send e to \"c\";\n  }\n}";
  // Declared before the compilation that is given a reference to it, so it is destroyed after the
  // local pointer to that compilation.
  VUVUvoroCache cache;
  auto compilation = std::make_shared<VUVUvoroCompiler>(
      CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "flags.mon", text), "test"), cache, true, nullptr);
  std::atomic<uint32_t> active{0};
  // The work may finish on another thread, so the results must not be read before the wait ends.
  // When go returns null, there is nothing to wait for.
  if (com::veloq::Semaphore* done = compilation->go(nullptr, &active)) done->wait();
  EXPECT_EQ(compilation->getProblems().count(), 0u);
  using Flag = VUVUvoroCompiler::TypeFlag;
  std::vector<std::string> handedOn;
  for (const Flag& flag : compilation->getFlags()) {
    // Drops the flags for plain values and for declared types, which the event's declaration and
    // the variable e would add. What remains are the places where a statement hands a value on.
    if (flag.usage == Flag::VALUE || flag.usage == Flag::TYPEDECL) continue;
    handedOn.push_back(std::string(Flag::usageWord(flag.usage)) + " " + flag.typeName + " " + std::to_string(flag.line));
  }
  EXPECT_EQ(handedOn, (std::vector<std::string>{"EMIT stflags.E 8", "ROUTE stflags.E 9", "ENQUEUE stflags.E 10",
                                                "SEND stflags.E 11"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
