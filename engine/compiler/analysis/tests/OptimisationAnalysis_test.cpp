// The optimisation-analysis walker over checked trees: the routine
// properties it stores, the transient flags it writes, the messages of its
// logging pass, and how the compiler driver runs its passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/analysis/EscapeAnalysis.h"
#include "compiler/analysis/NestingGuard.h"
#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "testsupport/AnalysedUnit.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/TamperedCheck.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::AnalysedNode;
using testsupport::AnalysedUnit;
using testsupport::bitsOf;
using testsupport::LogLineRecorder;
using Lines = std::vector<std::string>;
using Slots = std::vector<unsigned>;

// E has a plain value field and a reference field, and two actions that differ in effect: grow
// changes its receiver through s, while size just reads it. The tests use the pair to tell
// mutation from reading.
constexpr char kEvents[] =
    "event E {\n  integer i;\n  sequence<integer> s;\n  action grow() {\n    s.append(1);\n  }\n"
    "  action size() returns integer {\n    return s.size();\n  }\n}\n";

constexpr char kLead[] = "<veloq.applicationEvents> ";

// A monitor with a variable held of type E and the body in onload.
std::string inOnload(const std::string& body) {
  // The variables held and kept give a body somewhere to store a local so that it outlives the
  // action. Locals of the body are numbered from 0: a first declaration E e is slot 0 and an
  // integer n after it is slot 1.
  return std::string(kEvents) + "monitor M {\n  E held;\n  sequence<E> kept;\n  action onload() {\n" + body +
         "\n  }\n}\n";
}

// The 1-based line of text holding needle.
int lineOf(const std::string& text, const std::string& needle) {
  // The first occurrence counts, so a needle has to be specific enough not to match earlier in the
  // shared declarations.
  const size_t at = text.find(needle);
  if (at == std::string::npos) {
    ADD_FAILURE() << needle << " not in " << text;
    return 0;
  }
  // The line number is one more than the newlines before the match: a match in the first line has
  // none before it and gives 1.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Compiles source text through the whole driver and keeps the unit, so that a test can compare
// three results of one compilation: the messages, the properties stored on actions and the flags
// on tree nodes.
class OptimisationAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::initialiseTypesOnce();
    NameStore::makingBuiltins = false;
    // Optimisation must be on for the analysis to run at all. The old value is kept because the
    // flag is shared by the whole process, and TearDown restores it even when a test has changed
    // the flag itself.
    saved_ = ZavuvivivuImplementation::nooptimize.exchange(false);
  }
  void TearDown() override { ZavuvivivuImplementation::nooptimize.store(saved_); }

  // A fresh unit over text at the log level; fails the test on an error.
  // Returns the analysis messages logged.
  Lines compile(const std::string& text, int level = LoggingService::DEBUG) {
    // Assigning the new unit destroys the previous one, so a test that compiles twice has to look
    // up its nodes and actions again after the second call.
    unit_ = std::make_unique<AnalysedUnit>();
    LogLineRecorder log(level);
    EXPECT_EQ(std::vector<std::string>{}, unit_->compile(text)) << text;
    Lines messages;
    // Each line is taken by value because the leading category is erased from it below.
    for (std::string l : log.lines()) {
      // The messages come through the application-events logger, led by
      // its category.
      if (l.rfind(kLead, 0) != 0) continue;
      // sizeof counts the terminating null of the array, so one is subtracted: 27 bytes give the
      // 26 characters of the prefix.
      l.erase(0, sizeof kLead - 1);
      if (l.rfind("Escape analysis:", 0) == 0 || l.rfind("Mutation analysis:", 0) == 0 ||
          l.rfind("Optimising coassignments:", 0) == 0) {
        messages.push_back(l);
      }
    }
    // Warnings are kept apart because the returned list holds analysis messages alone. The pass
    // limit test reads them from here.
    warnings_ = log.linesAt(LoggingService::WARN);
    return messages;
  }

  static bool has(const Lines& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  // A missing action fails the test but still returns null, as EXPECT does not leave the function.
  // Callers therefore assert on the pointer before using it.
  ZavuvivivuAction* action(const std::string& type, const std::string& name) {
    ZavuvivivuAction* found = unit_->action(type, name);
    EXPECT_NE(nullptr, found) << type << "." << name;
    return found;
  }

  std::unique_ptr<AnalysedUnit> unit_;
  Lines warnings_;
  bool saved_ = false;
};

// Builds the exact message for a variable that escapes. Tests compare whole strings, so a change
// of wording in the walker has to be made here too.
std::string escapes(unsigned slot, const std::string& name, const std::string& how, int at) {
  return "Escape analysis: Variable " + std::to_string(slot) + " (" + name + ") (or reference member of it) escapes " +
         how + " on line " + std::to_string(at);
}

// The counterpart for mutation. Its bracketed text says "member of it" where the escape message
// says "reference member of it", since a change to a plain value field counts as a mutation as
// well.
std::string mutated(unsigned slot, const std::string& name, const std::string& how, int at) {
  return "Mutation analysis: Variable " + std::to_string(slot) + " (" + name + ") (or member of it) is mutated " + how +
         " on line " + std::to_string(at);
}

// --- values and statements ---

// run's parameters are its slots 0 to 6; its locals follow.
std::string inRun(const std::string& body) {
  // The parameters are e 0, f 1, q 2, a 3, o 4, d 5 and k 6, so the first local a body declares is
  // slot 7. The action keep supplies a callee that lets its argument escape. The body starts on
  // the line right after the header of run.
  return std::string(kEvents) +
         "monitor M {\n  E held;\n  sequence<E> kept;\n  action keep(E e) {\n    held := e;\n  }\n"
         "  action run(E e, E f, sequence<E> q, any a, optional<E> o, dictionary<string, E> d, string k) {\n    " +
         body + "\n  }\n  action onload() {}\n}\n";
}

// Each row expects one message among those logged, so a statement with several effects takes
// several rows. For "E g := e;" one row expects e, slot 0, to escape and another expects g, slot
// 7, to be mutated. In the loop, ifpresent and switch rows the effect on the new name is carried
// back to its source: storing x makes q escape.
TEST_F(OptimisationAnalysisTest, StatementsMarkWhatTheyStoreChangeOrPassOn) {
  struct Case {
    const char* body;
    const char* marked;  // the text of the line the message names
    bool escape;
    unsigned slot;
    const char* name;
    const char* how;
  } cases[] = {
      {"held := e;", "held := e", true, 0, "e", "in assignment"},
      {"E g := e;", "E g := e", true, 0, "e", "in initializer"},
      {"E g := e;", "E g := e", false, 7, "g", "in initializer"},
      {"f := e;", "f := e", false, 1, "f", "as lvalue"},
      {"f := e;", "f := e", true, 0, "e", "in assignment"},
      {"e.i := 3;", "e.i := 3", false, 0, "e", "as lvalue"},
      {"e.s[0] := 3;", "e.s[0] := 3", false, 0, "e", "as lvalue"},
      {"d[k] := f;", "d[k] := f", true, 6, "k", "as dictionary key in lvalue"},
      {"d[k] := f;", "d[k] := f", false, 5, "d", "as lvalue"},
      {"e.grow();", "e.grow()", false, 0, "e", "as a routine parameter"},
      {"keep(e);", "keep(e)", true, 0, "e", "via routine parameter"},
      {"spawn keep(e);", "spawn keep(e)", false, 0, "e", "as a spawn parameter"},
      {"ifpresent o as p { }", "ifpresent o", true, 4, "o", "in ifpresent statement (to an identifier that escapes)"},
      {"kept := [e];", "kept := [e]", true, 0, "e", "in assignment"},
      {"action<E> c := keep;\n    c(e);", "c(e)", true, 0, "e", "via routine parameter"},
      {"action<E> c := keep;\n    c(e);", "c(e)", false, 0, "e", "as a routine parameter"},
      {"action<E> c := keep;\n    c(e);", "c(e)", true, 7, "c", "via possible closure call"},
      {"E x;\n    for x in q { held := x; }", "for x in q", true, 2, "q", "in for statement (to an lvalue that escapes)"},
      {"switch (a as v) { case E: { held := v; } }", "switch (a as v)", true, 3, "a",
       "in switch statement (to an identifier that escapes)"},
      {"switch (a as v) { case E: { v.i := 1; } }", "switch (a as v)", false, 3, "a",
       "in switch statement (to an identifier that mutates)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string text = inRun(c.body);
    const Lines messages = compile(text);
    const int at = lineOf(text, c.marked);
    // The escape flag chooses the kind of message. In the rows that call through c, a variable
    // holding an action, e is expected both to escape and to be mutated, and c itself to escape.
    const std::string expected = c.escape ? escapes(c.slot, c.name, c.how, at) : mutated(c.slot, c.name, c.how, at);
    EXPECT_TRUE(has(messages, expected)) << expected << "\namong\n" << ::testing::PrintToString(messages);
  }
}

// Integers carry no references, so reading one out of e, or building a new E from one, gives the
// analysis nothing to follow back to the parameters.
TEST_F(OptimisationAnalysisTest, ReadsAndLoopsOverValuesWithoutReferencesMarkNothing) {
  const char* bodies[] = {
      "integer n := e.i;",
      "integer n := e.s[0];",
      "string t := (e.i + f.i).toString();",
      "if e.i > 0 { print \"x\"; }",
      "E x;\n    for x in q { print x.i.toString(); }",
      "integer x;\n    for x in e.s { held := E(x, [x]); }",
      "return;",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    const std::string text = inRun(body);
    // The body's first line is one below the header of run, hence the added 1. Messages for other
    // lines are passed over, such as the one for keep, which does let its own e escape.
    const std::string runLine = " on line " + std::to_string(lineOf(text, "action run(") + 1);
    for (const std::string& m : compile(text)) {
      if (m.find(runLine) == std::string::npos) continue;  // keep's own
      // The names are searched with their brackets and spaces, as the messages print them after
      // the slot number, so a letter inside another word does not match.
      for (const char* name : {" (e) ", " (f) ", " (q) "}) EXPECT_EQ(std::string::npos, m.find(name)) << m;
    }
  }
}

// Checks the three sets that callers rely on. Storing e in held clears its bit in the first set,
// returning it clears the bit in the second, and writing a field clears the bit in the third.
// Returning is not an escape: same keeps slot 0 in noEscape. A joined string counts as returning
// both operands, whereas a sum of integers returns neither.
TEST_F(OptimisationAnalysisTest, ActionsGetThePropertiesOfTheirParameters) {
  compile(std::string(kEvents) +
          "monitor M {\n  E held;\n"
          "  action keep(E e) {\n    held := e;\n  }\n"
          "  action look(E e) returns integer {\n    return e.i;\n  }\n"
          "  action change(E e) {\n    e.i := 5;\n  }\n"
          "  action same(E e) returns E {\n    return e;\n  }\n"
          "  action join(string a, string b) returns string {\n    return a + b;\n  }\n"
          "  action add(integer a, integer b) returns integer {\n    return a + b;\n  }\n"
          "  action onload() {}\n}\n");
  struct Case {
    const char* action;
    Slots noEscape, notReturned, noMutation;  // over the parameters only
  } cases[] = {
      {"keep", {}, {0}, {0}},
      {"look", {0}, {0}, {0}},
      {"change", {0}, {0}, {}},
      {"same", {0}, {}, {0}},
      {"join", {0, 1}, {}, {0, 1}},
      {"add", {0, 1}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ZavuvivivuAction* a = action("M", c.action);
    ASSERT_NE(nullptr, a);
    // The stored sets can also have bits for locals, which follow the parameters in slot order.
    // Slots from paramCount upwards are dropped so that the table can speak of parameters alone.
    auto params = [&](const vqtl::BitSet& set) {
      Slots bits;
      for (unsigned b : bitsOf(set)) {
        if (b < a->paramCount) bits.push_back(b);
      }
      return bits;
    };
    EXPECT_EQ(c.noEscape, params(a->paramsNotEscaping));
    EXPECT_EQ(c.notReturned, params(a->paramsNotReturned));
    EXPECT_EQ(c.noMutation, params(a->paramsNotMutated));
  }
}

// A call analysed before its callee's body has the callee's old (all
// clear) properties; the next pass has the stored ones.
TEST_F(OptimisationAnalysisTest, AForwardCallSettlesInALaterPass) {
  // onload stands before look, so the first pass reaches the call while look has no properties yet
  // and has to assume that e escapes.
  const std::string text = std::string(kEvents) +
                           "monitor M {\n  action onload() {\n    E e := E(1, [2]);\n    integer n := look(e);\n  }\n"
                           "  action look(E e) returns integer {\n    return e.i;\n  }\n}\n";
  const Lines messages = compile(text);
  // The message must be absent, which shows that the messages come from a pass that already used
  // the settled properties of look and not from the first one.
  EXPECT_FALSE(has(messages, escapes(0, "e", "via routine parameter", lineOf(text, "look(e)"))))
      << ::testing::PrintToString(messages);
  ZavuvivivuAction* onload = action("M", "onload");
  ASSERT_NE(nullptr, onload);
  EXPECT_EQ((Slots{0, 1}), bitsOf(onload->paramsNotEscaping)) << "e (and n) do not escape once look is known";
}

TEST_F(OptimisationAnalysisTest, APassLimitOfOneWarnsWhenThePassChangedSomething) {
  // Sets the environment variable for one scope and puts the earlier state back, so that later
  // compilations in this process see the limit they would have had.
  struct Limit {
    explicit Limit(const char* value) {
      // The value is copied into a string at once, because the pointer from getenv may no longer
      // be valid after setenv.
      if (const char* was = std::getenv("VQ_COMPILEPASSLIMIT")) saved = was;
      setenv("VQ_COMPILEPASSLIMIT", value, 1);
    }
    ~Limit() {
      // An empty optional means that the variable was not set before. It is then removed, as
      // setting it to an empty text would leave a different environment.
      if (saved) {
        setenv("VQ_COMPILEPASSLIMIT", saved->c_str(), 1);
      } else {
        unsetenv("VQ_COMPILEPASSLIMIT");
      }
    }
    std::optional<std::string> saved;
  };
  const std::string warning =
      "Excessive looping detected in compiler: either a very long forward-referencing chain of action calls or an "
      "internal bug (set VQ_COMPILEPASSLIMIT in the environment to change limit)";
  // The call precedes its callee, so the first pass changes the properties of look and a further
  // pass is needed. A limit of one therefore stops the driver while things are still changing.
  const std::string text = std::string(kEvents) +
                           "monitor M {\n  action onload() {\n    E e := E(1, [2]);\n    integer n := look(e);\n  }\n"
                           "  action look(E e) returns integer {\n    return e.i;\n  }\n}\n";
  {
    // The block ends the life of this limit before the next one is made, so the two do not
    // overlap.
    Limit one("1");
    compile(text, LoggingService::INFO);
    EXPECT_EQ(1, std::count(warnings_.begin(), warnings_.end(), warning));
  }
  {
    // Letters after the number do not bring the warning back; the passes allowed are enough for
    // this short chain.
    Limit plenty("7abc");
    compile(text, LoggingService::INFO);
    EXPECT_EQ(0, std::count(warnings_.begin(), warnings_.end(), warning));
  }
}

// A field of the event read or written inside its own action without
// self counts as self's.
TEST_F(OptimisationAnalysisTest, AnEventActionChangingItsOwnFieldMutatesItsReceiver) {
  // Inside an event the receiver is slot 0. The action grow reaches s without naming self, and the
  // append still has to clear bit 0; size reads the same field and keeps the bit.
  compile(inOnload("    E e := E(1, [2]);\n    integer n := e.size();"));
  ZavuvivivuAction* grow = action("E", "grow");
  ZavuvivivuAction* size = action("E", "size");
  ASSERT_NE(nullptr, grow);
  ASSERT_NE(nullptr, size);
  EXPECT_FALSE(grow->isStatic);
  EXPECT_EQ(Slots{}, bitsOf(grow->paramsNotMutated)) << "s.append changes self";
  EXPECT_EQ(Slots{0}, bitsOf(size->paramsNotMutated));

  // Here the field is a plain integer and the change is an assignment, not a call, and the
  // receiver still counts as mutated.
  compile(std::string(kEvents) + "event F {\n  integer n;\n  action bump() {\n    n := n + 1;\n  }\n}\n");
  ZavuvivivuAction* bump = action("F", "bump");
  ASSERT_NE(nullptr, bump);
  EXPECT_EQ(Slots{}, bitsOf(bump->paramsNotMutated));
}

// A receiver the analysis cannot follow (a constant reached through its
// type) still takes parameter position 0, so the arguments keep theirs.
TEST(EscapeValues, AnUntrackedReceiverKeepsItsPositionWithAnEmptyValue) {
  // The constant is given slot 4 on purpose, so that the check below can tell an emptied value
  // from one that was copied along.
  analysis::EscapeExprResult constant;
  constant.untracked = true;
  constant.valueLocals.add(4);
  analysis::EscapeExprResult local;
  local.valueLocals.add(2);
  analysis::EscapeValues receivers;
  analysis::addReceiver(nullptr, constant, receivers);
  ASSERT_EQ(1u, receivers.size());
  // The entry exists but holds no slots. If it were left out, the first argument would move to
  // position 0 and be judged by the receiver's properties.
  EXPECT_TRUE(receivers[0].valueLocals.slots().empty());
  analysis::addReceiver(nullptr, local, receivers);
  ASSERT_EQ(2u, receivers.size());
  EXPECT_EQ(std::vector<unsigned>{2}, receivers[1].valueLocals.slots());
}

// Adding 5 twice leaves one entry, and uniting {1, 5} with {1, 3} gives {1, 3, 5}. Slot 70 lies
// beyond the first 64 bits, so the conversion from a bit set is tried past a single 64-bit word.
TEST(EscapeValues, ASetOfLocalsKeepsEachSlotOnceInOrder) {
  analysis::LocalSet a = analysis::LocalSet::of(5);
  a.add(1);
  a.add(5);
  analysis::LocalSet b = analysis::LocalSet::of(3);
  b.add(1);
  a.unite(b);
  EXPECT_EQ((std::vector<unsigned>{1, 3, 5}), a.slots());
  vqtl::BitSet bits;
  bits.set(0, true);
  bits.set(70, true);
  EXPECT_EQ((std::vector<unsigned>{0, 70}), analysis::LocalSet::of(bits).slots());
}

// --- listeners ---

struct ListenerCase {
  const char* listener;          // in onload, after E e and context c
  std::vector<const char*> said;  // the coassignment messages, "@" for the listener's line
  bool transient;
};

// A coassigned local is marked when it neither escapes nor is mutated and the listener has a
// single coassigned template. The rows break one condition at a time: x is stored in held, a field
// of x is written, x.grow() changes it, there is no coassignment, or two templates are combined.
TEST_F(OptimisationAnalysisTest, ListenersWhoseCoassignedLocalStaysTransientAreMarked) {
  const ListenerCase cases[] = {
      {"on all E() as x { print x.i.toString(); }",
       {"Considering optimising on all EventTemplate: coassign is to a non-escaped local on line @",
        "Got an optimisable tree (on all EventTemplate), line=@"},
       true},
      {"on E() as x { print x.i.toString(); }",
       {"Considering optimising on EventTemplate: coassign is to a non-escaped local on line @",
        "Got an optimisable tree (on EventTemplate), line=@"},
       true},
      {"on all E() as x { held := x; }",
       {"Considering optimising on all EventTemplate: coassign is to a local that escapes on line @"},
       false},
      {"on all E() as x { x.i := 2; }",
       {"Considering optimising on all EventTemplate: coassign is to a local that does not escape, but is mutated on "
        "line @"},
       false},
      {"on all E() as x { x.grow(); }",
       {"Considering optimising on all EventTemplate: coassign is to a local that does not escape, but is mutated on "
        "line @"},
       false},
      {"on all E() { print \"x\"; }", {"Considering optimising on all EventTemplate: coassign is to a non-local on line @"},
       false},
      {"on E() as x and E() as y { print x.i.toString(); }", {"Got a non-optimisable listener tree, line=@"}, false},
  };
  for (const ListenerCase& c : cases) {
    SCOPED_TRACE(c.listener);
    const std::string text = inOnload(std::string("    ") + c.listener);
    const Lines messages = compile(text);
    const std::string at = std::to_string(lineOf(text, c.listener));
    Lines expected;
    for (const char* s : c.said) {
      std::string m = std::string("Optimising coassignments: ") + s;
      // Each text has exactly one "@", which gives way to the line number. A text without it would
      // make replace throw, since find would return npos.
      m.replace(m.find('@'), 1, at);
      expected.push_back(m);
    }
    Lines coassignment;
    for (const std::string& m : messages) {
      if (m.rfind("Optimising coassignments:", 0) == 0) coassignment.push_back(m);
    }
    // The whole list is compared, so a refused listener also fails the test if it logs the line
    // about an optimisable tree.
    EXPECT_EQ(expected, coassignment);
    const AnalysedNode x = unit_->first(AnalysedUnit::kIdentifier, "x");
    // In the row without a coassignment the letter x occurs just inside a string, no identifier
    // node is found, and the type is 0. There is then no flag to check.
    if (x.type != 0) {
      EXPECT_EQ(c.transient, x.transient);
    }
  }
}

// Marking the listener is not enough: the statements that pass x on to another context get the
// flag too, while the send of other, an ordinary local declared outside, must stay unmarked
// although it stands in the same block.
TEST_F(OptimisationAnalysisTest, TheEnqueuesOfATransientCoassignedLocalAreMarked) {
  const std::string text = inOnload(
      "    context c := context(\"other\");\n    E other := E(0, [0]);\n"
      "    on all E() as x {\n      enqueue x to c;\n      send x to c;\n      send other to c;\n    }");
  const Lines messages = compile(text);
  const std::vector<AnalysedNode> enqueues = unit_->nodesOf(AnalysedUnit::kEnqueue);
  const std::vector<AnalysedNode> sends = unit_->nodesOf(AnalysedUnit::kSend);
  ASSERT_EQ(1u, enqueues.size());
  ASSERT_EQ(2u, sends.size());
  EXPECT_TRUE(enqueues[0].transient);
  EXPECT_TRUE(sends[0].transient);
  EXPECT_FALSE(sends[1].transient) << "not the coassigned local";
  EXPECT_TRUE(unit_->first(AnalysedUnit::kIdentifier, "x").transient);
  for (const char* statement : {"enqueue x to c", "send x to c"}) {
    EXPECT_TRUE(has(messages, "Optimising coassignments: enqueue to of a transient local will be optimised (for input "
                              "events), line=" +
                                  std::to_string(lineOf(text, statement))))
        << statement;
  }
}

// Such a listener has no block whose use of a local could be studied. The comparison with a list
// of one also shows that no decision message follows.
TEST_F(OptimisationAnalysisTest, AListenerNamingAnActionIsNotConsidered) {
  const std::string text = std::string(kEvents) +
                           "monitor M {\n  action onload() {\n    on all E() tick;\n  }\n  action tick() {}\n}\n";
  Lines messages;
  for (const std::string& m : compile(text)) {
    if (m.rfind("Optimising coassignments:", 0) == 0) messages.push_back(m);
  }
  EXPECT_EQ((Lines{"Optimising coassignments: Not considering optimising on statement as listener is not followed by a "
                   "statement/ block (line " +
                   std::to_string(lineOf(text, "on all E() tick")) + ")"}),
            messages);
}

// Both outcomes are tried: printing a field leaves g transient, and storing g in held does not.
// The flag on the node and the word "not " in the message have to agree.
TEST_F(OptimisationAnalysisTest, AStreamListenerWritesItsDecisionEveryPass) {
  struct Case {
    const char* action;
    bool transient;
  } cases[] = {{"print g.i.toString();", true}, {"held := g;", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string text =
        inOnload(std::string("    listener l := from t in all E() select t as g { ") + c.action + " }");
    const Lines messages = compile(text);
    const AnalysedNode g = unit_->first(AnalysedUnit::kIdentifier, "g");
    // A node of type 0 means that g was not found, and its transient flag would then say nothing
    // about the decision.
    ASSERT_NE(0u, g.type);
    EXPECT_EQ(c.transient, g.transient);
    EXPECT_TRUE(has(messages, std::string("Optimising coassignments: Considering optimising from <stream>: coassign is ") +
                                  (c.transient ? "" : "not ") + "to a transient (unescaped, unmutated local) on line " +
                                  std::to_string(lineOf(text, "listener l"))))
        << ::testing::PrintToString(messages);
  }
}

// The where clause is a nested action of its own that reads limit from the enclosing one. That
// read counts as an escape of limit, slot 0, in onload, even though it is an integer that nobody
// stores.
TEST_F(OptimisationAnalysisTest, AQueryClauseLetsTheLocalsItReadsEscapeIntoIt) {
  const std::string text = inOnload(
      "    integer limit := 3;\n    stream<E> s := all E();\n"
      "    stream<E> r := from t in s retain 5 where t.i > limit select t;");
  const Lines messages = compile(text);
  const int at = lineOf(text, "stream<E> r");
  EXPECT_TRUE(has(messages, escapes(0, "limit", "into where clause", at))) << ::testing::PrintToString(messages);
  EXPECT_EQ(1, std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
              return m.rfind("Escape analysis: Variable 0 (limit)", 0) == 0;
            })) << "one message per local";
  ZavuvivivuAction* onload = action("M", "onload");
  ASSERT_NE(nullptr, onload);
  // The set may hold other locals of onload, so the test looks for slot 0 alone and does not
  // compare the whole set.
  const Slots kept = bitsOf(onload->paramsNotEscaping);
  EXPECT_TRUE(std::find(kept.begin(), kept.end(), 0u) == kept.end()) << "limit escapes in onload";
}

// The analysis stops at the first aggregate declaration: what follows keeps
// the properties it had.
TEST_F(OptimisationAnalysisTest, AnAggregateEndsTheWalk) {
  // The two parts are kept as separate strings so that the same monitor can be compiled after the
  // aggregate and then before it.
  const std::string aggregate =
      "aggregate Mean(integer x) returns float {\n  action add(integer x) {}\n  action remove(integer x) {}\n"
      "  action value() returns float {\n    return 0.0;\n  }\n}\n";
  const std::string monitor =
      "monitor M {\n  action look(E e) returns integer {\n    return e.i;\n  }\n  action onload() {}\n}\n";
  compile(std::string(kEvents) + aggregate + monitor);
  ZavuvivivuAction* look = action("M", "look");
  ASSERT_NE(nullptr, look);
  // The action look reads e and does no more, so its bit would be set if it were analysed. The
  // empty set shows that the walk did not get that far; in the other order the same action gets
  // {0}.
  EXPECT_EQ(Slots{}, bitsOf(look->paramsNotEscaping));

  compile(std::string(kEvents) + monitor + aggregate);
  look = action("M", "look");
  ASSERT_NE(nullptr, look);
  EXPECT_EQ(Slots{0}, bitsOf(look->paramsNotEscaping));
}

// --- what the driver decides ---

TEST_F(OptimisationAnalysisTest, NothingIsAnalysedOrSaidWithoutOptimisationOrBelowDebug) {
  const std::string text = inOnload("    on all E() as x { print x.i.toString(); }");
  // With optimisation off there are no messages, no transient flag and no stored properties, even
  // at the DEBUG level that compile uses by default.
  ZavuvivivuImplementation::nooptimize.store(true);
  EXPECT_EQ(Lines{}, compile(text));
  EXPECT_FALSE(unit_->first(AnalysedUnit::kIdentifier, "x").transient);
  ZavuvivivuAction* onload = action("M", "onload");
  ASSERT_NE(nullptr, onload);
  EXPECT_EQ(Slots{}, bitsOf(onload->paramsNotEscaping));

  ZavuvivivuImplementation::nooptimize.store(false);
  // The level decides what is said and not what is done: at INFO the message list is empty, yet x
  // is marked just as it is at DEBUG.
  EXPECT_EQ(Lines{}, compile(text, LoggingService::INFO));
  EXPECT_TRUE(unit_->first(AnalysedUnit::kIdentifier, "x").transient) << "the analysis passes still run";
}

// A recognition error inside a body leaves too few marks: nothing is
// stored for it and no listener decision is taken.
TEST_F(OptimisationAnalysisTest, AnErrorInABodyStoresNothingAndDecidesNothing) {
  // The object has to exist before the compilation, since its callback changes the tree on the way
  // to the walkers. The source text itself is valid, so compile still reports no errors.
  testsupport::TamperedCheck tamper([](ANTLR3_BASE_TREE_struct* root) {
    ANTLR3_BASE_TREE_struct* print = testsupport::TamperedCheck::find(root, 165);  // 'print'
    ASSERT_NE(nullptr, print);
    testsupport::TamperedCheck::retype(print, 20);  // ACTION_PARAMS starts no statement
  });
  compile(inOnload("    on all E() as x { print x.i.toString(); }"));
  EXPECT_FALSE(unit_->first(AnalysedUnit::kIdentifier, "x").transient);
  const AnalysedNode on = unit_->first(AnalysedUnit::kOn);
  ASSERT_NE(nullptr, on.action);
  // The error lies in the listener's block, which is also part of onload, so neither action gets
  // properties. Empty sets are the cautious answer: a caller then assumes that the parameters
  // escape.
  EXPECT_EQ(Slots{}, bitsOf(on.action->paramsNotEscaping));
  ZavuvivivuAction* onload = action("M", "onload");
  ASSERT_NE(nullptr, onload);
  EXPECT_EQ(Slots{}, bitsOf(onload->paramsNotEscaping));
}

// Each walk bounds its recursion: past the limit the compilation gets one
// problem instead of exhausting the stack; at the deepest tree the parser
// accepts, both walks finish.
TEST_F(OptimisationAnalysisTest, DeepNestingEndsTheCompilationWithOneProblem) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  // Additions group to the left, so each "+ 1" puts the tree one level deeper. Sixty of them pass
  // the lowered limit of 40 while staying small enough to parse.
  std::string sum = "integer n := 0";
  for (int i = 0; i < 60; ++i) sum += " + 1";
  {
    // The lowered limit lasts to the end of this block and is restored before the long sum below,
    // which needs the normal one.
    analysis::NestingGuard::ScopedLimit lowered(40);
    unit_ = std::make_unique<AnalysedUnit>();
    const std::vector<std::string> errors = unit_->compile(inOnload("    " + sum + ";"));
    // Exactly one problem is expected, so the exception must end the compilation and not be
    // reported again for the levels above it.
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("Nesting too deep: more than 40 levels")) << errors[0];
  }
  std::string deep = "integer n := 0";
  // The 9900 additions stay within the normal limit, so the parser accepts the tree and both
  // walkers have to come back from a recursion that is nearly as deep as allowed.
  for (int i = 0; i < 9900; ++i) deep += "+1";
  unit_ = std::make_unique<AnalysedUnit>();
  EXPECT_EQ(std::vector<std::string>{}, unit_->compile(inOnload("    " + deep + ";")));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
