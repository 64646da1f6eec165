// The code generator's compound statements: run on the interpreter
// (assignment with its conversions, if and ifpresent, loops with break and
// continue, switch over any values, try, catch and throw, spawn, returns,
// literals), compiled to their byte-code layouts, and the native code they
// ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/codegen/CodegenSupport.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/ReinjectQueue.h"
#include "native/LLVMSplit.h"
#include "testsupport/CodeListing.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/NativeBuilderSetup.h"
#include "testsupport/RozRunner.h"
#include "testsupport/UnitCompilation.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cg = codegen;
using testsupport::RozRunner;
using testsupport::UnitCompilation;
using Lines = std::vector<std::string>;

// The native code of M's onload body in stream, as lines of IR; the
// compilation's errors when there are any.
Lines onloadNative(const std::string& body, const std::string& members = "", unsigned stream = kNormalStream) {
  // The runtime and the unit stay in scope until the return, because builtFunction looks up the
  // function and irLines reads it while both are alive. The caller gets plain strings and holds
  // nothing that belongs to the compilation.
  testsupport::CompiledRuntime compiled;
  UnitCompilation unit(UnitCompilation::Phases::all);
  const Lines errors = unit.compile("event E { }\nmonitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}");
  // Errors come back in place of the IR, so a test that searches the lines fails and prints the
  // compile error along with what it missed.
  if (!errors.empty()) return errors;
  auto* monitor = dynamic_cast<ZavuvivivuTypeDependent*>(unit.find("M"));
  const llvm::Function* f = testsupport::CompiledRuntime::builtFunction(monitor->getAction("onload"), stream);
  // A stream without a built function gives one recognisable line, so the caller's comparison
  // fails with a readable message and no null function is read.
  return f == nullptr ? Lines{"no native code"} : testsupport::irLines(*f);
}

// The byte code of M's onload, compiled from prelude, then M with members
// and the onload body; the compilation's errors when there are any.
std::string onloadCode(const std::string& body, const std::string& members = "", const std::string& prelude = "") {
  // All phases have to run here, since the byte code listed at the end belongs to the action that
  // the last line fetches from the compiled monitor.
  UnitCompilation unit(UnitCompilation::Phases::all);
  const Lines errors =
      unit.compile(prelude + "\nmonitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}");
  // Just the first error is returned, as the text a caller compares with a listing. A test can
  // therefore expect an error by giving its message in place of byte code.
  if (!errors.empty()) return errors[0];
  auto* monitor = dynamic_cast<ZavuvivivuTypeDependent*>(unit.find("M"));
  return testsupport::codeListingText(*monitor->getAction("onload"));
}

// The lines printed by a monitor whose onload is body.
RozRunner::Outcome runBody(RozRunner& roz, const std::string& body, const std::string& members = "") {
  return roz.run("monitor M {\n" + members + "\naction onload() {\n" + body + "\n}\n}");
}

// One program to run and all it should print. The printed lines are compared as a whole and in
// order, so a line too many fails a case just as a missing one does.
struct RunCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores, as GoogleTest demands of parameter names.
  const char* name;
  const char* body;
  Lines printed;
  // Declarations placed in the monitor before onload; null when the case needs none.
  const char* members;
};

class CompoundRunTest : public ::testing::TestWithParam<RunCase> {};

// Each case gets a RozRunner of its own, so no monitor or variable of one case is left over for
// the next.
TEST_P(CompoundRunTest, PrintsWhatTheStatementsSay) {
  const RunCase& c = GetParam();
  RozRunner roz;
  // A std::string must not be built from a null pointer, so a case without members passes an empty
  // string.
  RozRunner::Outcome out = runBody(roz, c.body, c.members != nullptr ? c.members : "");
  // This check does not end the test, so a failing case reports both its errors and what it
  // managed to print.
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
}

// Several cases prove something by what is not printed: side() prints "evaluated", so its absence
// shows that ifpresent stopped at the empty first name. ForOverAShrinkingSequenceEndsEarly reads 1
// at index 0 and removes it, leaving [2,3,4]; index 1 then gives 3, the next removal leaves [3,4],
// and index 2 is past the end. EntryStoresInsideAFor counts "a" twice and "b" once, hence "21".
// MemberStoreOfAnEventInASequenceInsideALoop prints 5 and 10 joined, hence "510".
const RunCase kRunCases[] = {
    {"IfTrue", "if 1 < 2 { print \"yes\"; }", {"yes"}, nullptr},
    {"IfFalseNoElse", "if 2 < 1 { print \"yes\"; } print \"after\";", {"after"}, nullptr},
    {"IfElse", "if 2 < 1 { print \"yes\"; } else { print \"no\"; }", {"no"}, nullptr},
    {"ElseIfChain",
     "integer i := 2; if i = 1 { print \"one\"; } else if i = 2 { print \"two\"; } else { print \"many\"; }",
     {"two"},
     nullptr},
    {"WhileCounts", "integer i := 0; while i < 3 { print \"tick\"; i := i + 1; }", {"tick", "tick", "tick"}, nullptr},
    {"WhileFalseAtStart", "while 1 > 2 { print \"never\"; } print \"done\";", {"done"}, nullptr},
    {"WhileBreak", "integer i := 0; while true { i := i + 1; if i = 3 { break; } print \"x\"; } print \"out\";",
     {"x", "x", "out"},
     nullptr},
    {"WhileContinue",
     "integer i := 0; while i < 4 { i := i + 1; if i = 2 { continue; } print \"i\"; }",
     {"i", "i", "i"},
     nullptr},
    {"ForOverStrings", "string s; for s in [\"a\", \"b\", \"c\"] { print s; }", {"a", "b", "c"}, nullptr},
    {"ForOverEmpty", "sequence<string> e := []; string s := \"unset\"; for s in e { print s; } print s;", {"unset"}, nullptr},
    {"ForBreakContinue",
     "string s; for s in [\"a\", \"b\", \"c\", \"d\"] { if s = \"b\" { continue; } if s = \"d\" { break; } print s; }",
     {"a", "c"},
     nullptr},
    {"NestedLoops",
     "string s; integer i; for s in [\"a\", \"b\"] { i := 0; while i < 2 { print s; i := i + 1; if i = 1 { break; } } }",
     {"a", "b"},
     nullptr},
    {"SwitchPicksFirstFittingCase",
     "any a := any(string, \"s\"); switch (a) { case integer: { print \"int\"; } case string: { print a; } "
     "default: { print \"other\"; } }",
     {"s"},
     nullptr},
    {"SwitchUnboxesAPrimitiveCase",
     "any a := any(integer, 5); switch (a) { case string: { print \"s\"; } case integer: { if a = 5 { print \"five\"; } } }",
     {"five"},
     nullptr},
    {"SwitchDefault", "any a := any(boolean, true); switch (a) { case integer: { print \"i\"; } default: { print \"d\"; } }",
     {"d"},
     nullptr},
    {"SwitchEmptyAnyTakesDefault", "any a := any(); switch (a) { case integer: { print \"i\"; } default: { print \"d\"; } }",
     {"d"},
     nullptr},
    {"SwitchCasesThatReturn",
     "any a := any(integer, 1); switch (a) { case integer: { print \"i\"; return; } default: { return; } }",
     {"i"},
     nullptr},
    {"UnmatchedSwitchIsCaught",
     "any a := any(); try { switch (a) { case integer: { print \"i\"; } } print \"not here\"; } "
     "catch (com.veloq.exceptions.Exception e) { print \"caught\"; } print \"after\";",
     {"caught", "after"},
     nullptr},
    {"CatchSeesTheThrownValue",
     "any a := any(); try { try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) "
     "{ saved := e; throw e; } } catch (com.veloq.exceptions.Exception f) { if f = saved { print \"same\"; } }",
     {"same"},
     "com.veloq.exceptions.Exception saved;"},
    {"TryWithoutException", "try { print \"body\"; } catch (com.veloq.exceptions.Exception e) { print \"no\"; } print \"end\";",
     {"body", "end"},
     nullptr},
    {"TryWithEmptyHandler",
     "any a := any(); try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { } print \"end\";",
     {"end"},
     nullptr},
    {"ExceptionInHandlerReachesOuterTry",
     "any a := any(); try { try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) "
     "{ print \"inner\"; switch (a) { case string: { } } } } catch (com.veloq.exceptions.Exception f) { print \"outer\"; }",
     {"inner", "outer"},
     nullptr},
    {"IfpresentBindsTheValues",
     "e.s := \"v\"; any o := any(E, e); ifpresent o as v, o as w { switch (w) { case E: { print w.s; } } } "
     "else { print \"else\"; }",
     {"v"},
     "event E { string s; } E e;"},
    {"IfpresentSkipsTheNamesAfterAnEmptyOne",
     "ifpresent empty as v, side() as w { print \"both\"; } else { print \"else\"; }",
     {"else"},
     "optional<integer> empty; action side() returns optional<integer> { print \"evaluated\"; return empty; }"},
    {"IfpresentEvaluatesTheNextNameAfterAPresentOne",
     "any o := any(integer, 1); ifpresent o as v, side() as w { print \"both\"; } else { print \"else\"; }",
     {"evaluated", "else"},
     "optional<integer> empty; action side() returns optional<integer> { print \"evaluated\"; return empty; }"},
    {"AssignmentBoxesIntoAny", "any a; a := 5; switch (a) { case integer: { if a = 5 { print \"boxed\"; } } }",
     {"boxed"},
     nullptr},
    {"ReturnBoxesIntoAny", "switch (seven() as v) { case integer: { if v = 7 { print \"seven\"; } } }", {"seven"},
     "action seven() returns any { return 7; }"},
    {"SequenceOfAnyBoxesPrimitives",
     "sequence<any> s := [1, \"x\"]; any v; for v in s { switch (v) { case integer: { print \"int\"; } "
     "case string: { print v; } } }",
     {"int", "x"},
     nullptr},
    {"DuplicateKeyRaisesWhenTheLiteralRuns",
     "try { dictionary<string, integer> d := {\"a\": 1, \"a\": 2}; print \"not here\"; } "
     "catch (com.veloq.exceptions.Exception e) { print \"dup\"; }",
     {"dup"},
     nullptr},
    {"DictionaryLiteralWithoutRepeats", "dictionary<string, integer> d := {\"a\": 1, \"b\": 2}; print \"built\";",
     {"built"},
     nullptr},
    {"SpawnStartsAnInstance", "spawn child(\"hi\"); print \"parent\";", {"parent", "hi"},
     "action child(string s) { print s; }"},
    // A break or continue out of a try block closes it: a later exception
    // goes to the handler in force (the outer one), not to the loop's.
    {"BreakOutOfTryClosesIt",
     "any a := any(); try { while true { try { break; } catch (com.veloq.exceptions.Exception e) { print \"stale\"; "
     "return; } } switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"ContinueOutOfNestedTriesClosesThem",
     "any a := any(); integer i := 0; try { while i < 3 { i := i + 1; try { try { continue; } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"BreakFromAForInsideATry",
     "any a := any(); string s; try { for s in [\"a\", \"b\"] { try { if s = \"a\" { break; } } "
     "catch (com.veloq.exceptions.Exception e) { print \"stale\"; return; } } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"BreakInsideAHandlerLeavesOnlyTheLoop",
     "any a := any(); while true { try { switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { break; } } "
     "try { switch (a) { case integer: { } } } catch (com.veloq.exceptions.Exception e) { print \"right\"; }",
     {"right"},
     nullptr},
    {"ForInsideTryBreaksOnlyTheLoop",
     "any a := any(); string s; try { for s in [\"a\", \"b\"] { break; } switch (a) { case integer: { } } } "
     "catch (com.veloq.exceptions.Exception e) { print \"caught\"; }",
     {"caught"},
     nullptr},
    {"StringConcatenation", "string s := \"ab\"; s := s + \"cd\"; print s + \"!\";", {"abcd!"}, nullptr},
    // The loop reads the sequence's size again each time round.
    {"ForOverAShrinkingSequenceEndsEarly",
     "sequence<integer> s := [1, 2, 3, 4]; integer i; for i in s { print i.toString(); s.remove(0); } "
     "print s.toString();",
     {"1", "3", "[3,4]"},
     nullptr},
    {"ForOverAGrowingSequenceSeesTheNewElements",
     "sequence<integer> s := [1]; integer i; for i in s { print i.toString(); if i < 3 { s.append(i + 1); } }",
     {"1", "2", "3"},
     nullptr},
    {"ElementStoresInsideAWhile",
     "sequence<integer> s := [0, 0, 0]; integer k := 0; while k < 3 { s[k] := k * 10; k := k + 1; } print s.toString();",
     {"[0,10,20]"},
     nullptr},
    {"EntryStoresInsideAFor",
     "dictionary<string, integer> d := {\"a\": 0, \"b\": 0}; string w; for w in [\"a\", \"b\", \"a\"] "
     "{ d[w] := d[w] + 1; } print d[\"a\"].toString() + d[\"b\"].toString();",
     {"21"},
     nullptr},
    {"ElementStoresIntoAnyBoxInsideALoop",
     "sequence<any> s := [any(), any()]; integer k := 0; while k < 2 { s[k] := k + 7; k := k + 1; } any v; "
     "for v in s { switch (v) { case integer: { print v.toString(); } } }",
     {"7", "8"},
     nullptr},
    {"MemberStoreOfAnEventInASequenceInsideALoop",
     "sequence<E> s := [E(1), E(2)]; integer k := 0; while k < 2 { s[k].n := s[k].n * 5; k := k + 1; } "
     "print s[0].n.toString() + s[1].n.toString();",
     {"510"},
     "event E { integer n; }"},
    {"OptionalOfABuiltinTypeWrapsTheValue",
     "optional<integer> o := 5; ifpresent o as v { print v.toString(); } else { print \"empty\"; }",
     {"5"},
     nullptr},
    {"OptionalOfAnEventOfTheSameUnitWrapsTheValue",
     "e.s := \"in\"; o := e; ifpresent o as v { print v.s; } else { print \"empty\"; }",
     {"in"},
     "event E { string s; } E e; optional<E> o;"},
    {"OptionalOfASequenceMadeInTheUnitWrapsTheValue",
     "optional<sequence<float> > o := [1.5]; ifpresent o as v { print v.toString(); }",
     {"[1.5]"},
     nullptr},
};

// The lambda replaces GoogleTest's running index with the case's name, so a failure or a test
// filter names the statement concerned and stays valid when cases are added in between.
INSTANTIATE_TEST_SUITE_P(Statements, CompoundRunTest, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Emits and sends, as what reaches a receiver of the channel or the
// context named: the events those contexts processed.
TEST(CodegenCompoundSendTest, EmitReachesTheReceiverOfItsChannelOrTheDefaultOne) {
  // Receivers are registered before the program runs, because the events are emitted from onload,
  // during run.
  RozRunner roz;
  // The empty name stands for the default channel, the one an emit without "to" reaches. Its lines
  // in received() therefore begin with a bare ": ".
  roz.receive("");
  roz.receive("out");
  RozRunner::Outcome out =
      roz.run("event E { integer n; }\nmonitor M { action onload() { emit E(1); emit E(2) to \"out\"; "
              "emit \"Text(3)\" to \"out\"; emit \"Text(4)\"; } }");
  ASSERT_EQ(Lines{}, out.errors);
  // The list is grouped by receiver, not by the order of the emits: the program emits E(1), E(2),
  // Text(3), Text(4), while the default receiver's 1 and 4 come before the 2 and 3 of "out".
  // Within a receiver the order of emission is kept. An emitted event carries its package in front
  // of its name; an emitted string arrives as it was written.
  EXPECT_EQ((Lines{": " + roz.unit().package() + ".E(1)", ": Text(4)", "out: " + roz.unit().package() + ".E(2)",
                   "out: Text(3)"}),
            roz.received());
}

// The target is a string variable in one send and a literal in the other, so both forms of channel
// name are covered.
TEST(CodegenCompoundSendTest, SendToAChannelNameReachesItsReceiverOnly) {
  RozRunner roz;
  roz.receive("in");
  // This receiver is never addressed. It is registered so that an event delivered to too many
  // receivers would show up in the list.
  roz.receive("other");
  RozRunner::Outcome out = roz.run(
      "event E { integer n; }\nmonitor M { action onload() { string dest := \"in\"; send E(7) to dest; "
      "send E(8) to \"nobody\"; } }");
  // The send to "nobody", a name without a receiver, must also pass without an error.
  ASSERT_EQ(Lines{}, out.errors);
  // Comparing the whole list, not searching it for E(7), is what shows that neither "other" nor
  // "nobody" yielded a line.
  EXPECT_EQ((Lines{"in: " + roz.unit().package() + ".E(7)"}), roz.received());
}

// A context made by the program runs once something is spawned to it. The
// sends and enqueues to contexts run without error; what a context does
// with an event shows only once it holds listeners, and one without
// instances may already have gone when the event comes.
TEST(CodegenCompoundSendTest, SpawnToStartsAnInstanceOnTheOtherContext) {
  RozRunner roz;
  // Each instance prints the name of the context it runs on, which is how the test can tell that
  // child really started on "second" while onload stayed on "roz".
  RozRunner::Outcome out = roz.run(
      "event E { integer n; }\nmonitor M { action onload() { context c := context(\"second\"); "
      "spawn child() to c; send E(1) to c; enqueue E(2) to c; print context.current().getName(); }\n"
      "action child() { print context.current().getName(); } }");
  ASSERT_EQ(Lines{}, out.errors);
  // The two contexts print in either order.
  Lines printed = out.printed;
  // Sorting gives one fixed order to compare, "roz" before "second", whichever context printed
  // first.
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ((Lines{"roz", "second"}), printed);
}

// Spawned first, the listener is in place before the events queued after
// it reach the other context.
TEST(CodegenCompoundSendTest, SentAndEnqueuedEventsReachAListenerOnTheOtherContext) {
  RozRunner roz;
  // The spawn has to stay ahead of the send and the enqueue in onload. If the events were queued
  // first, they could be processed before child had set up its listener, and the lines would be
  // missing.
  RozRunner::Outcome out = roz.run(
      "event E { integer n; }\nmonitor M { action onload() { context c := context(\"other\"); "
      "spawn child() to c; send E(1) to c; enqueue E(2) to c; }\n"
      "action child() { on all E() as e { print context.current().getName() + \" got \" + e.n.toString(); } } }");
  ASSERT_EQ(Lines{}, out.errors);
  // No sorting is needed here, unlike in the tests around it: the listener on "other" is the sole
  // source of output, and the two events must reach it in the order they were sent. This also
  // shows that enqueue to a context does not overtake an earlier send.
  EXPECT_EQ((Lines{"other got 1", "other got 2"}), out.printed);
}

TEST(CodegenCompoundSendTest, SpawnToAndSendToASequenceOfContexts) {
  RozRunner roz;
  // Covers a sequence of two contexts, a literal of one and an empty one. Sending to the empty
  // sequence must do nothing, and "sent", printed after it, shows that onload carried on. child
  // has no listener, so the events leave no output of their own.
  RozRunner::Outcome out = roz.run(
      "event E { integer n; }\nmonitor M { action onload() { context a := context(\"seqA\"); "
      "context b := context(\"seqB\"); spawn child() to a; spawn child() to b; sequence<context> both := [a, b]; "
      "send E(1) to both; enqueue E(2) to [b]; send E(3) to new sequence<context>; print \"sent\"; }\n"
      "action child() { print context.current().getName(); } }");
  ASSERT_EQ(Lines{}, out.errors);
  Lines printed = out.printed;
  // Three contexts print without a fixed order among them. Sorted, "sent" comes before "seqA" and
  // "seqB".
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ((Lines{"sent", "seqA", "seqB"}), printed);
}

// The spawned instance gets the monitor's variables as they were at the spawn statement: kept is 3
// there, so child prints 3 + 4 = 7. Had it seen the later assignment of 5, it would print 9.
// "parent" comes first because child runs only after onload has gone on past the spawn.
TEST(CodegenCompoundSendTest, SpawnStartsFromTheParentsStateWhenItRan) {
  RozRunner roz;
  RozRunner::Outcome out =
      roz.run("monitor M { integer kept := 3; action onload() { spawn child(4); kept := 5; print \"parent\"; }\n"
              "action child(integer n) { print (kept + n).toString(); } }");
  ASSERT_EQ(Lines{}, out.errors);
  EXPECT_EQ((Lines{"parent", "7"}), out.printed);
}

TEST(CodegenCompoundSendTest, EnqueueOfAnEventReachesTheEnginesInputAsText) {
  // Static so that the lambda below can use it without a capture. It is cleared because a static
  // keeps its contents when the test is repeated in one process.
  static std::vector<std::string> enqueued;
  enqueued.clear();
  // The hook stands in for the engine's input and records each text it is handed. It is set before
  // the queue starts, so the queue never runs without it.
  ZavuvivivuImplementation::enqueuedEventInput = [](const char* text) { enqueued.push_back(text); };
  ReinjectQueue::staticStart();
  // Declared outside the block because the expected text needs the package name after the runner
  // that supplied it is gone.
  std::string package;
  {
    // The runner lives in a block of its own so that it is destroyed before the queue is shut
    // down, and nothing enqueues any more at that point.
    RozRunner roz;
    package = roz.unit().package();
    RozRunner::Outcome out =
        roz.run("event E { integer n; }\nmonitor M { action onload() { enqueue E(4); enqueue \"Text(5)\"; } }");
    ASSERT_EQ(Lines{}, out.errors);
  }
  // The order matters: the queue is stopped first, then the hook is taken away, then the recorded
  // texts are read. Resetting the hook earlier would pull it from under a running queue.
  ReinjectQueue::shutdown();
  ZavuvivivuImplementation::enqueuedEventInput = nullptr;
  // The event was turned into text with its package in front, while the string went through
  // unchanged, and both kept the order in which they were enqueued.
  EXPECT_EQ((Lines{package + ".E(4)", "Text(5)"}), enqueued);
}

// One body with the exact byte code its onload compiles to. Nothing is run, so a body may use
// variables that were never given a value.
struct LayoutCase {
  const char* name;
  const char* body;
  // Unlike in RunCase this is never null: it is turned into a string directly, so a case without
  // members gives "".
  const char* members;
  // The whole listing, operands in hexadecimal. Jump operands are signed 16-bit distances counted
  // from the end of the jump. In IfWithoutElse, IFNOT 00 04 skips CLOAD with its operand (3 bytes)
  // and PRINT (1 byte). In EmptyWhile, IF FF FA is -6 and goes back over itself and LLOAD, 3 bytes
  // each, to test the condition again.
  const char* expected;
};

class CompoundLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// BreakInTryClosesIt shows how a break leaves a try. The first CATCH closes the block, then GOTO
// 00 05 jumps over the normal CATCH (1), BCONSTTRUE (1) and IF (3) to the end of the loop. The
// opening GOTO 00 0C skips the body of 7 + 1 + 3 + 1 = 12 bytes to reach the test first, and IF FF
// F0 goes back 16 bytes to TRY.
TEST_P(CompoundLayoutTest, CompilesToTheLayout) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(c.expected, onloadCode(c.body, c.members, "event E { }"));
}

// "E e" is monitor variable 0; literals are M's constants from 3 on.
const LayoutCase kLayouts[] = {
    {"IfWithoutElse", "boolean b := true; if b { print \"x\"; }", "",
     "BCONSTTRUE; LSTORE 00 00; LLOAD 00 00; IFNOT 00 04; CLOAD 00 04; PRINT; RETURNVOID"},
    {"IfWithEmptyElse", "boolean b := true; if b { print \"x\"; } else { }", "",
     "BCONSTTRUE; LSTORE 00 00; LLOAD 00 00; IFNOT 00 04; CLOAD 00 04; PRINT; RETURNVOID"},
    {"EmptyWhile", "boolean b := false; while b { }", "", "LSTORE0 00 00; GOTO 00 00; LLOAD 00 00; IF FF FA; RETURNVOID"},
    {"IntegerCase", "any a := any(); switch (a) { case integer: { } }", "",
     "LSTORE0 00 00; LLOAD 00 00; DUP; ISTYPE 00 00; IFNOT 00 09; OLOAD 00 00; LSTORE 00 01; GOTO 00 01; "
     "UNMATCHEDSWITCHANY; RETURNVOID"},
    {"EventCaseThenDefault", "any a := any(); switch (a) { case E: { } default: { } }", "",
     "LSTORE0 00 00; LLOAD 00 00; DUP; ISTYPE 00 00; IFNOT 00 06; LSTORE 00 01; GOTO 00 03; LSTORE 00 02; RETURNVOID"},
    {"IfpresentOneName", "any a := any(); ifpresent a as v { }", "",
     "LSTORE0 00 00; BCONSTTRUE; DUP; IFNOT 00 0A; POP; LLOAD 00 00; DUP; UNPACKVALUE; LSTORE 00 01; CHECKEMPTY; "
     "IFNOT 00 00; RETURNVOID"},
    {"TryWithEmptyHandler", "try { } catch (com.veloq.exceptions.Exception x) { }", "",
     "TRY 00 01 00 00 00 00; CATCH; RETURNVOID"},
    {"ForOverALiteral", "string s; for s in [\"a\"] { }", "",
     "DEFCONS 00 00; DUP; CLOAD 00 03; SAPPEND; LSTORE 00 02; ICONSTM1; LSTORE 00 01; GOTO 00 00; "
     "FORINC 00 01 00 02 00 0B; L2SLOAD 00 02 00 01; LSTORE 00 00; GOTO FF EE; RETURNVOID"},
    {"BreakInTryClosesIt", "while true { try { break; } catch (com.veloq.exceptions.Exception x) { } }", "",
     "GOTO 00 0C; TRY 00 05 00 00 00 00; CATCH; GOTO 00 05; CATCH; BCONSTTRUE; IF FF F0; RETURNVOID"},
    {"EmitWithoutChannelLoadsTheEmptyString", "emit \"x\"; emit e;", "E e;",
     "CLOAD 00 03; CLOAD 00 04; EMIT; GLOAD 00 00; CLOAD 00 04; EMITEVENT; RETURNVOID"},
    {"EmitToAChannel", "emit \"x\" to \"c\";", "", "CLOAD 00 03; CLOAD 00 04; EMIT; RETURNVOID"},
    {"SendByTargetType", "send e to c; send e to cs; send e to \"ch\"; send e to ch;",
     "E e; context c; sequence<context> cs; com.veloq.Channel ch;",
     "GLOAD 00 00; GLOAD 00 01; ENQUEUETO 00 00; GLOAD 00 00; GLOAD 00 02; ENQUEUETOSEQ 00 00; "
     "GLOAD 00 00; CLOAD 00 03; SENDTOSTR 00 00; GLOAD 00 00; GLOAD 00 03; SENDTOCHANNEL 00 00; RETURNVOID"},
    {"EnqueueToIsASendToContexts", "enqueue e to c; enqueue e to cs;", "E e; context c; sequence<context> cs;",
     "GLOAD 00 00; GLOAD 00 01; ENQUEUETO 00 00; GLOAD 00 00; GLOAD 00 02; ENQUEUETOSEQ 00 00; RETURNVOID"},
    {"EnqueueMakesAString", "enqueue e; enqueue \"s\";", "E e;",
     "GLOAD 00 00; METHOD 00 00; ENQUEUE; CLOAD 00 03; ENQUEUE; RETURNVOID"},
    {"Route", "route e;", "E e;", "GLOAD 00 00; ROUTE; RETURNVOID"},
    {"Spawn", "spawn f(); spawn g(1, 2); spawn f() to c;",
     "context c; action f() { } action g(integer i, any a) { }",
     "SELFSPAWN 00 01; ICONST1; CLOAD 00 08; METHOD 00 02; SELFSPAWN 00 02; GLOAD 00 00; SELFSPAWNTO 00 01; RETURNVOID"},
    {"Literals", "sequence<any> s := [1, e]; any b := any(E, e); any z := any(); sequence<integer> n := [];", "E e;",
     "DEFCONS 00 00; DUP; ICONST1; METHOD 00 00; SAPPEND; DUP; GLOAD 00 00; SAPPEND; LSTORE 00 00; "
     "GLOAD 00 00; LSTORE 00 01; LSTORE0 00 02; DEFCONS 00 01; LSTORE 00 03; RETURNVOID"},
    {"DictionaryLiteral", "dictionary<string, any> d := {\"k\": 1, \"l\": e};", "E e;",
     "DEFCONS 00 00; DUP; CLOAD 00 03; ICONST1; METHOD 00 00; DSTORECHECKDUPKEY; DUP; CLOAD 00 05; GLOAD 00 00; "
     "DSTORECHECKDUPKEY; LSTORE 00 00; RETURNVOID"},
    {"ComparisonsByLeftType",
     "boolean b := 1 < 2; b := \"a\" >= \"b\"; b := b = true; b := b != false; b := e = e; b := e != e;", "E e;",
     "ICONST1; CLOAD 00 04; ILT; LSTORE 00 00; CLOAD 00 05; CLOAD 00 06; SGTE; LSTORE 00 00; LLOAD 00 00; "
     "BCONSTTRUE; BEQ; LSTORE 00 00; LLOAD 00 00; ICONST0; BXOR; LSTORE 00 00; GLOAD 00 00; GLOAD 00 00; B_REQ; "
     "LSTORE 00 00; GLOAD 00 00; GLOAD 00 00; B_REQ; BNOT; LSTORE 00 00; RETURNVOID"},
};

// In the switch layouts, an integer case has an OLOAD before its LSTORE that an event case does
// not need, so IFNOT skips 9 bytes in the one and 6 in the other. A switch without a default ends
// in UNMATCHEDSWITCHANY, which the case's GOTO 00 01 jumps over.
INSTANTIATE_TEST_SUITE_P(Statements, CompoundLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Statements nested as deep as the parser takes them (its limit comes
// before the code generator's) compile and run; one level more is one
// problem, not a deep recursion.
TEST(CodegenCompoundTest, StatementsNestToTheDepthLimit) {
  // Builds levels statements inside each other, an if at even and a for at odd depths, so that
  // both kinds count towards the limit. With b true and a single element in q every level is
  // entered exactly once, so inner runs once. There are no line breaks, which keeps an error on
  // the body's first line.
  auto nested = [](unsigned levels, const char* inner) {
    std::string open;
    std::string close;
    for (unsigned i = 0; i < levels; ++i) {
      open += i % 2 == 0 ? "if b { " : "for s in q { ";
      close += "} ";
    }
    return "boolean b := true; string s; sequence<string> q := [\"x\"]; " + open + inner + close;
  };
  // Derived from the generator's own constant, so the test follows when that changes; the 1000 in
  // the error text expected below is written out and would have to be changed by hand.
  const unsigned deepest = cg::kMaxCodegenNesting - 1;
  RozRunner roz;
  RozRunner::Outcome out = runBody(roz, nested(deepest, "print \"deep\"; "));
  EXPECT_EQ(Lines{}, out.errors);
  EXPECT_EQ(Lines{"deep"}, out.printed);
  EXPECT_EQ("Syntax error on line 5: Nesting too deep: more than 1000 levels", onloadCode(nested(deepest + 1, "")));
}

// Each of wanted found in order in M's onload of body, in both streams.
void expectInOrder(const std::string& body, const Lines& wanted, const std::string& members = "") {
  // Both streams are checked against the same list, so what is wanted must not contain anything
  // that differs between normal and profiling code.
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines lines = onloadNative(body, members, stream);
    // The result is the number of entries matched, and so also the index of the first one that was
    // not found, which the failure message below uses to name it.
    const size_t at = testsupport::foundInOrder(lines, wanted);
    EXPECT_EQ(wanted.size(), at) << "stream " << stream << " missing " << (at < wanted.size() ? wanted[at] : "")
                                 << "\n" << ::testing::PrintToString(lines);
  }
}

TEST(CodegenCompoundNativeTest, IfWithoutElseStillMakesAnElseThatOnlyBranchesToMerge) {
  // die raises from then (its normal edge is unreachable), else only
  // branches to merge, where the body returns.
  expectInOrder("boolean b := true; if b { die; }",
                {"store i1 true, ptr %b", "load i1, ptr %b", "label %then, label %else", "then:",
                 "invoke void @stoppedImpl(ptr %0)", "else:", "br label %merge", "merge:", "ret void"});
  // The ordered search above cannot show what leads into a block, so the label lines are looked at
  // separately.
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines lines = onloadNative("boolean b := true; if b { die; }", "", stream);
    // "then" does not branch to merge: the only way into merge is else.
    for (const std::string& line : lines) {
      // Comparing at position 0 picks the block's own label line and passes over the branches that
      // mention %merge. LLVM prints a block's predecessors as a remark at the end of that line,
      // which is what the check reads.
      if (line.rfind("merge:", 0) == 0) {
        EXPECT_NE(std::string::npos, line.find("; preds = %else")) << line;
      }
    }
  }
}

// When every branch returns, no code follows the statement, and a merge block would be left
// without a way in. Both if with else and switch with default are covered.
TEST(CodegenCompoundNativeTest, BranchesThatAllEndHaveNoMergeBlock) {
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines ifs = onloadNative("boolean b := true; if b { return; } else { return; }", "", stream);
    const Lines blocks = {"then:", "else:"};
    EXPECT_EQ(2u, testsupport::foundInOrder(ifs, blocks)) << ::testing::PrintToString(ifs);
    // Searching for the bare word catches a label as well as a branch to it, whatever number LLVM
    // may have added to the name.
    for (const std::string& line : ifs) EXPECT_EQ(std::string::npos, line.find("merge")) << line;
    // else ends the function with its return.
    ASSERT_GE(ifs.size(), 2u);
    // LLVM prints a function with its closing brace on the last line, so the last instruction is
    // the line before it.
    EXPECT_EQ("}", ifs.back());
    EXPECT_EQ("  ret void", ifs[ifs.size() - 2]);
    // The default matters here: without one, a value that fits no case would raise an error
    // instead of returning.
    const Lines cases =
        onloadNative("any a := any(); switch (a) { case integer: { return; } default: { return; } }", "", stream);
    for (const std::string& line : cases) EXPECT_EQ(std::string::npos, line.find("merge")) << line;
  }
}

// A true in these phis means that all names so far had a value. If the first a is empty, the first
// phi is false, the branch skips ifPresentRhs1, and the second phi passes that false on, which
// leads to else. The digits after the names are LLVM's, added to make repeated names unique, so
// generating one more block or value with a repeated name shifts those that follow.
TEST(CodegenCompoundNativeTest, EachIfpresentPhiJoinsTheSkipAndTheEvaluation) {
  // The first phi joins the entry's skip (true) and the first evaluation
  // in ifPresentRhs; the second joins the first phi and the second
  // evaluation, and decides between the body and else.
  expectInOrder("any a := any(); ifpresent a as v, a as w { }",
                {"label %ifPresentRhs, label %ifpresentExpressionMerge", "ifPresentRhs:",
                 "%checkEmptyBuiltin = call i1 @checkEmptyImpl(", "br label %ifpresentExpressionMerge",
                 "ifpresentExpressionMerge:",
                 "%ifpresentboolresult = phi i1 [ true, %noStackOverflow ], [ %checkEmptyBuiltin, %ifPresentRhs ]",
                 "br i1 %ifpresentboolresult, label %ifPresentRhs1, label %ifpresentExpressionMerge4",
                 "ifPresentRhs1:", "%checkEmptyBuiltin2 = call i1 @checkEmptyImpl(", "ifpresentExpressionMerge4:",
                 "%ifpresentboolresult5 = phi i1 [ %ifpresentboolresult, %ifpresentExpressionMerge ], "
                 "[ %checkEmptyBuiltin2, %ifPresentRhs1 ]",
                 "br i1 %ifpresentboolresult5, label %ifpresentbody, label %else"});
}

TEST(CodegenCompoundNativeTest, ProtectedCodeRaisesToCatchAndTheHandlerToTheEnclosingTry) {
  // An empty any fits no integer case and there is no default, so the switch is a simple way to
  // get a raising call inside the try. The handler throws the exception again to give a second one
  // outside it.
  const std::string body =
      "any a := any(); try { switch (a) { case integer: { } } } "
      "catch (com.veloq.exceptions.Exception x) { throw x; }";
  // The unmatched switch raises through the try's landing pad, which keeps
  // the exception in x and goes on to catch; catch's throw has no try
  // around it and goes on up.
  expectInOrder(body, {"label %try, label %catch", "try:", "@isTypeImpl(", "label %case, label %elseBB",
                       "elseBB:", "invoke void @unmatchedSwitchAnyImpl(ptr %0, ptr %",
                       "unwind label %exceptionhandle2", "exceptionhandle2:", "landingpad", "@getExceptionImpl(",
                       "store ptr %", "br label %catch", "catch:", "load ptr, ptr %x",
                       "invoke void @throwImpl(ptr %0, ptr %", "unwind label %exceptionhandle5",
                       "exceptionhandle5:", "resume"});
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines lines = onloadNative(body, "", stream);
    // A raising end of block is its terminator: its normal edge leads to
    // an unreachable block, nothing branches after it.
    auto unmatched = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("@unmatchedSwitchAnyImpl(") != std::string::npos;
    });
    // Both checks guard the next line: without a match, or with the match on the last line, there
    // would be no following line to read.
    ASSERT_NE(lines.end(), unmatched);
    ASSERT_NE(lines.end(), unmatched + 1);
    // LLVM prints an invoke on two lines, the call first and its normal and unwind targets on the
    // second, so the edges are found one line further on.
    const std::string& edges = *(unmatched + 1);
    // The 10 is the length of "to label %", so from points at the block's name. It is used only
    // after the next check has confirmed that the text was there.
    const size_t from = edges.find("to label %") + 10;
    ASSERT_NE(std::string::npos, edges.find("to label %")) << edges;
    // The name runs up to the next space: "to label %a unwind label %b" gives "a".
    const std::string normal = edges.substr(from, edges.find(' ', from) - from);
    // The colon belongs to the search, as otherwise a name would also match a longer one that
    // starts the same way.
    auto block = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.rfind(normal + ":", 0) == 0; });
    ASSERT_NE(lines.end(), block);
    ASSERT_NE(lines.end(), block + 1);
    // The line right after the label is the block's first instruction, so the block holds nothing
    // that could run if the helper ever returned.
    EXPECT_EQ("  unreachable", *(block + 1));
  }
}

// In the for loop the iteration starts at -1 because increment adds one before testing: the first
// pass makes it 0. The index is tested against the sequence in increment each time round, which is
// why the run cases see a sequence shrink or grow during the loop.
TEST(CodegenCompoundNativeTest, LoopsBranchToTheirBlocks) {
  // break leaves the while body for endwhile; the body never goes back to
  // the test.
  expectInOrder("boolean b := false; while b { break; }",
                {"br label %whileexpression", "whileexpression:", "load i1, ptr %b",
                 "label %whilebody, label %endwhile", "whilebody:", "br label %endwhile", "endwhile:", "ret void"});
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines whiles = onloadNative("boolean b := false; while b { break; }", "", stream);
    for (const std::string& line : whiles) {
      // The label line lists the blocks that branch to it. The body must not be among them, since
      // its break is the last thing it does.
      if (line.rfind("whileexpression:", 0) == 0) {
        EXPECT_EQ(std::string::npos, line.find("%whilebody")) << line;
      }
    }
  }
  // The for loop keeps the sequence and the iteration in locals of its
  // own, counts up in increment, tests the index there and loads the
  // element in body, which goes back to increment.
  expectInOrder("string s; for s in q { }",
                {"%\"::ForIteration::1\" = alloca i64", "%\"::ForSequence::1\" = alloca ptr",
                 "store i64 -1, ptr %\"::ForIteration::1\"", "br label %increment", "increment:",
                 "load i64, ptr %\"::ForIteration::1\"", "= add i64 %", "store i64 %",
                 "@sequenceValidIndexImpl(ptr %", "label %body, label %endfor", "body:",
                 "label %inbounds, label %outofbounds", "inbounds:", "store ptr %", "br label %increment",
                 "endfor:", "ret void"},
                "sequence<string> q;");
}

// Three statements on one line, so that all the helpers get the same line number.
TEST(CodegenCompoundNativeTest, SendsGoByTheTargetType) {
  // To a context, to a channel name and to the output: each through its
  // helper, invoked with the event not copied and the line.
  expectInOrder("send e to c; send e to \"ch\"; emit e;",
                {"invoke void @enqueueToImpl(ptr %0, ptr %", "invoke void @sendToStrImpl(ptr %0, ptr %",
                 "invoke void @emitEventImpl(ptr %0, ptr %", "ret void"},
                "E e; context c;");
  for (unsigned stream : {kNormalStream, kProfilingStream}) {
    const Lines lines = onloadNative("send e to c; send e to \"ch\"; emit e;", "E e; context c;", stream);
    for (const std::string& line : lines) {
      // The ordered search above already requires these calls to be there, so this loop cannot
      // pass merely because it found none.
      if (line.find("@enqueueToImpl(") != std::string::npos || line.find("@sendToStrImpl(") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find(", i1 false, ptr %")) << line;
        // The 5 is the source line of the statement: onloadNative puts four lines in front of the
        // body.
        EXPECT_NE(std::string::npos, line.find(", i32 5)")) << line;
      }
      // The emit helper is checked for the line alone; the flag for copying is looked at only in
      // the two sends.
      if (line.find("@emitEventImpl(") != std::string::npos) {
        EXPECT_NE(std::string::npos, line.find(", i32 5)"));
      }
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
