// ROZ programs run through the whole pipeline twice: once on the byte-code
// interpreter and once as native code compiled through LLVM. Both runs must
// print the same lines, log the same lines and raise the same exceptions
// with the same texts; each program also states what it must print, so a
// fault shared by both runtimes does not pass unseen.
//
// Texts that differ between two runs for reasons of their own are made
// alike before comparing: the package each compilation gets ("unitN"
// becomes "pkg") and monitor instance ids ("[12]" becomes "[id]").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Profiler.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CompiledRuntime.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/ResumeToEnd.h"
#include "testsupport/RozRunner.h"
#include "testsupport/TestAggregates.h"
#include "threads/AutoMutex.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::RozRunner;
using Lines = std::vector<std::string>;

// What one run gave, made comparable between runs.
struct RunResult {
  Lines errors;
  Lines printed;
  Lines logged;
  // Whether Shop's onload has native code.
  bool native = false;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

Lines normalised(const Lines& lines, const std::string& package) {
  static const std::regex instanceId("\\[[0-9]+\\]");
  Lines out;
  for (const std::string& item : lines) {
    // A multi-line log item (a stack dump) counts line by line.
    std::istringstream in(std::regex_replace(replaceAll(item, package, "pkg"), instanceId, "[id]"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
  }
  return out;
}

enum class Runtime { interpreted, compiled };

const char* nameOf(Runtime runtime) { return runtime == Runtime::interpreted ? "interpreted" : "compiled"; }

// Holds the state a program needs around its run (a context's queue size,
// the profiler's flag) and puts it back afterwards.
struct Setting {
  std::function<void()> apply;
  std::function<void()> undo;
};

// One program of the table.
struct Program {
  const char* name = "";
  std::string source;
  Lines inputs;
  // What it must print, normalised; in any order when unordered (several
  // contexts print).
  Lines printed;
  // Lines that must be among the logged ones, normalised.
  Lines logged;
  bool unordered = false;
  // Setting around the run, when it needs one.
  std::optional<Setting> setting;
  // Run beside the program, on a thread of its own (kills, for one).
  std::function<void(RozRunner&)> beside;
};

Program program(const char* name, std::string source, Lines inputs, Lines printed, Lines logged = {},
                bool unordered = false) {
  Program p;
  p.name = name;
  p.source = std::move(source);
  p.inputs = std::move(inputs);
  p.printed = std::move(printed);
  p.logged = std::move(logged);
  p.unordered = unordered;
  return p;
}

RunResult runOnce(const Program& p, Runtime runtime) {
  std::optional<testsupport::CompiledRuntime> compiled;
  if (runtime == Runtime::compiled) compiled.emplace();
  RozRunner roz;
  if (p.setting) p.setting->apply();
  std::thread side;
  if (p.beside) side = std::thread([&] { p.beside(roz); });
  const RozRunner::Outcome out = roz.run(p.source, p.inputs);
  if (side.joinable()) side.join();
  if (p.setting) p.setting->undo();
  const std::string& package = roz.unit().package();
  RunResult run{normalised(out.errors, package), normalised(out.printed, package), normalised(out.logged, package)};
  const ZavuvivivuAction* onload = roz.action("Shop", "onload");
  run.native = onload != nullptr && onload->llvmEntry != nullptr;
  if (p.unordered) std::sort(run.printed.begin(), run.printed.end());
  return run;
}

// Whether text is one of lines.
bool hasLine(const Lines& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void expectWhatItMustDo(const Program& p, const RunResult& run, Runtime runtime) {
  SCOPED_TRACE(nameOf(runtime));
  EXPECT_EQ(Lines{}, run.errors);
  Lines printed = p.printed;
  if (p.unordered) std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, run.printed) << "logged: " << ::testing::PrintToString(run.logged);
  for (const std::string& line : p.logged) {
    EXPECT_TRUE(hasLine(run.logged, line)) << "missing log line \"" << line << "\" in\n"
                                           << ::testing::PrintToString(run.logged);
  }
}

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class CompiledExecutionTest : public ::testing::TestWithParam<Program> {};

TEST_P(CompiledExecutionTest, InterpretedRunPrintsWhatTheProgramSays) {
  const Program& p = GetParam();
  expectWhatItMustDo(p, runOnce(p, Runtime::interpreted), Runtime::interpreted);
}

TEST_P(CompiledExecutionTest, CompiledRunDoesWhatTheInterpretedRunDoes) {
  const Program& p = GetParam();
  const RunResult interpreted = runOnce(p, Runtime::interpreted);
  const RunResult compiled = runOnce(p, Runtime::compiled);
  EXPECT_FALSE(interpreted.native);
  EXPECT_TRUE(compiled.native) << "the code generator gave Shop no native code";
  expectWhatItMustDo(p, compiled, Runtime::compiled);
  EXPECT_EQ(interpreted.errors, compiled.errors);
  EXPECT_EQ(interpreted.printed, compiled.printed);
  EXPECT_EQ(interpreted.logged, compiled.logged);
}

// --- the programs ---

const std::string kCatch = "catch (com.veloq.exceptions.Exception e) { print e.getType() + \" - \" + e.getMessage(); }";

// Shop's onload made of body, with members before it.
std::string shop(const std::string& members, const std::string& body, const std::string& prelude = "") {
  return prelude + "\nmonitor Shop {\n" + members + "\naction onload() {\n" + body + "\n}\n}";
}

// A program whose line 42 raises, uncaught, two actions deep: its source
// lines are counted so that the trace names fixed lines.
std::string uncaughtAtLine42() {
  std::string source = "monitor Shop {\n";  // line 1 (the package sits on it too)
  source += "  integer zero := 0;\n";         // line 2
  while (std::count(source.begin(), source.end(), '\n') < 40) source += "\n";
  source += "  action onOrder(integer n) {\n";  // line 41
  source += "    print (n / zero).toString();\n";  // line 42
  source += "  }\n";                               // line 43
  source += "  action onload() {\n";               // line 44
  source += "    print \"ordering\";\n";           // line 45
  source += "    onOrder(1);\n";                   // line 46
  source += "    print \"not here\";\n";           // line 47
  source += "  }\n}\n";
  return source;
}

// The same raise caught two frames up, its trace printed.
std::string caughtWithTrace() {
  std::string source = "monitor Shop {\n";
  source += "  integer zero := 0;\n";
  while (std::count(source.begin(), source.end(), '\n') < 40) source += "\n";
  source += "  action onOrder(integer n) {\n";          // line 41
  source += "    print (n / zero).toString();\n";       // line 42
  source += "  }\n";                                    // line 43
  source += "  action onload() {\n";                    // line 44
  source += "    try {\n";                              // line 45
  source += "      onOrder(1);\n";                      // line 46
  source += "    } catch (com.veloq.exceptions.Exception e) {\n";
  source += "      print e.toStringWithStackTrace();\n";
  source += "      com.veloq.exceptions.StackTraceElement f;\n";
  source += "      for f in e.getStackTrace() { print f.toString(); }\n";
  source += "    }\n  }\n}\n";
  return source;
}

const std::string kTick = "event Tick { string sym; integer qty; }\n";

// Sets the capacity of the contexts the program makes while it runs.
Setting smallQueues(unsigned long capacity) {
  auto saved = std::make_shared<unsigned long>();
  return Setting{[saved, capacity] {
                   *saved = ZavuvivivuImplementation::inputQueueSize.load();
                   ZavuvivivuImplementation::inputQueueSize.store(capacity);
                 },
                 [saved] { ZavuvivivuImplementation::inputQueueSize.store(*saved); }};
}

Setting profilerOn() {
  return Setting{[] { Profiler::setEnabled(true); }, [] { Profiler::setEnabled(false); }};
}

// Kills the monitor Shop once its instance has been running for a while
// (it is then inside its endless loop), as the engine's kill does: the kill
// is counted as in progress (what native loop checks look at first) until
// the instance has gone.
void killShopInItsLoop(RozRunner& roz) {
  const std::string name = roz.unit().package() + ".Shop";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The monitor exists once the program compiled and its instance runs.
    if (roz.context().getRunningState() != BaseContinuation::IDLE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      {
        com::veloq::AutoMutex held(&Monitor::stoppingMutex);
        ++Monitor::stopping;
      }
      bool stopped = false;
      try {
        Monitor::stop(name);
        stopped = true;
      } catch (const std::exception&) {
      }
      while (stopped && roz.context().getRunningState() != BaseContinuation::IDLE &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      {
        com::veloq::AutoMutex held(&Monitor::stoppingMutex);
        --Monitor::stopping;
      }
      if (stopped) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "Shop never ran or never stopped";
}

const std::string kOutOfBounds = "IndexOutOfBoundsException - Out of bounds index passed to sequence [] operator";

const std::string kPair = "event FA { integer n; }\nevent FB { integer n; }\n";

// Listeners whose action reads the events of several operands: every
// coassigned event is there when the action runs, whichever operand
// matched first and whatever holds it (a local of the listener, a local of
// the action that made it, a monitor variable).
void listenerShapes(std::vector<Program>& table) {
  const auto pair = [](const std::string& members, const std::string& body) { return shop(members, body, kPair); };
  const std::string both = "{ print \"FIRED \" + a.n.toString() + \"-\" + b.n.toString(); }";
  table.push_back(program("FollowedByReadsBothOperands", pair("", "on FA() as a -> FB() as b " + both),
                          {"FA(1)", "FB(2)"}, {"FIRED 1-2"}));
  table.push_back(program("AndReadsBothOperands", pair("", "on FA() as a and FB() as b " + both),
                          {"FB(2)", "FA(1)"}, {"FIRED 1-2"}));
  table.push_back(program("FollowedByIntoActionLocals", pair("", "FA a; FB b; on FA():a -> FB():b " + both),
                          {"FA(1)", "FB(2)"}, {"FIRED 1-2"}));
  table.push_back(program("FollowedByIntoMonitorVariables", pair("FA a; FB b;", "on FA():a -> FB():b " + both),
                          {"FA(1)", "FB(2)"}, {"FIRED 1-2"}));
  table.push_back(program("LeftOperandReadAlone",
                          pair("", "on FA() as a -> FB() { print \"LEFT \" + a.n.toString(); }"),
                          {"FA(1)", "FA(5)", "FB(2)"}, {"LEFT 1"}));
  table.push_back(program("OrReadsTheOperandThatMatched",
                          pair("FA a; FB b;", "on FA():a or FB():b { print \"OR \" + a.n.toString(); }"),
                          {"FA(1)", "FB(2)"}, {"OR 1"}));
  table.push_back(program("AllFollowedByReadsEachPair", pair("", "on all (FA() as a -> FB() as b) " + both),
                          {"FA(1)", "FB(2)", "FA(3)", "FB(4)"}, {"FIRED 1-2", "FIRED 3-4"}));
  table.push_back(program(
      "NestedTreeReadsEveryOperand",
      pair("", "on (FA(n=1) as a -> FB() as b) and FA(n=3) as c "
               "{ print \"NESTED \" + a.n.toString() + \"-\" + b.n.toString() + \"-\" + c.n.toString(); }"),
      {"FA(1)", "FB(2)", "FA(3)"}, {"NESTED 1-2-3"}));
  table.push_back(program("WithinReadsBothOperands", pair("", "on FA() as a -> FB() as b within(10.0) " + both),
                          {"FA(1)", "FB(2)"}, {"FIRED 1-2"}));
  table.push_back(program(
      "CapturedLocalBesideCoassignedOnes",
      pair("", "integer k := 7; on all (FA() as a -> FB() as b) "
               "{ print \"K \" + k.toString() + \" \" + a.n.toString() + \"-\" + b.n.toString(); }"),
      {"FA(1)", "FB(2)", "FA(3)", "FB(4)"}, {"K 7 1-2", "K 7 3-4"}));
}

// A stream listener's block keeps what it changes in the locals it captured
// from run to run, however it returns, per item and per lot.
void streamListenerLocals(std::vector<Program>& table) {
  const Lines ticks{"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"C\",5)"};
  table.push_back(program("StreamListenerCountsIntoACapturedLocal",
                          shop("", "integer n := 0; from all Tick() as t { n := n + t.qty; print n.toString(); }", kTick),
                          ticks, {"11", "31", "36"}));
  table.push_back(program(
      "StreamListenerKeepsItsCapturedLocalsThroughAnEarlyReturn",
      shop("",
           "integer n := 0; string last := \"\"; from all Tick() as t { n := n + 1; "
           "if t.qty > 15 { last := t.sym; return; } print n.toString() + last; }",
           kTick),
      ticks, {"1", "3B"}));
  table.push_back(program(
      "PerLotStreamListenerCountsIntoACapturedLocal",
      shop("", "integer n := 0; sequence<Tick> ts; from all Tick() : ts { n := n + ts.size(); print n.toString(); }",
           kTick),
      ticks, {"1", "2", "3"}));
}

std::vector<Program> programs() {
  std::vector<Program> table;
  table.push_back(program(
      "ArithmeticEdges",
      shop("action div(integer a, integer b) returns integer { return a / b; }\n"
           "action mod(integer a, integer b) returns integer { return a % b; }\n"
           "action shl(integer a, integer b) returns integer { return a << b; }\n"
           "action shr(integer a, integer b) returns integer { return a >> b; }\n",
           "print div(-7, 2).toString(); print mod(-7, 2).toString();\n"
           "print div(7, -2).toString(); print mod(7, -2).toString();\n"
           "print div(integer.MIN, -1).toString(); print mod(integer.MIN, -1).toString();\n"
           "print shl(1, 65).toString(); print shr(-8, 65).toString(); print shl(1, -1).toString();\n"
           "try { print div(1, 0).toString(); } " + kCatch + "\n"
           "try { print mod(1, 0).toString(); } " + kCatch + "\n"
           "print (integer.MAX + 1).toString();\n"
           "float f := 7.0; print (f / 2.0).toString(); print (-f).toString();"),
      {},
      {"-3", "-1", "-3", "1", "-9223372036854775808", "0", "2", "-4", "-9223372036854775808",
       "ArithmeticException - Integer divide by zero", "ArithmeticException - Integer modulus by zero",
       "-9223372036854775808", "3.5", "-7"}));
  table.push_back(program(
      "SequenceBounds",
      shop("action get(sequence<integer> s, integer i) returns integer { return s[i]; }\n"
           "action put(sequence<integer> s, integer i) { s[i] := 0; }\n",
           "sequence<integer> s := [1, 2, 3];\n"
           "print get(s, 0).toString(); print get(s, 2).toString();\n"
           "try { print get(s, -1).toString(); } " + kCatch + "\n"
           "try { print get(s, 3).toString(); } " + kCatch + "\n"
           "try { put(s, 3); } " + kCatch + "\n"
           "try { put(s, -1); } " + kCatch + "\n"
           "put(s, 1); print s.toString();"),
      {},
      {"1", "3", kOutOfBounds, kOutOfBounds, kOutOfBounds, kOutOfBounds, "[1,0,3]"}));
  table.push_back(program(
      "UncaughtExceptionDumpsTheStack",
      uncaughtAtLine42(),
      {},
      {"ordering"},
      {"\tpkg.Shop.onOrder() pkg.mon:42", "\tpkg.Shop.onload() pkg.mon:46"}));
  table.push_back(program("CaughtExceptionKeepsItsTrace",
                          caughtWithTrace(),
                          {},
                          {"ArithmeticException - Integer divide by zero", "Stack dump:",
                           "\tpkg.Shop.onOrder() pkg.mon:42", "\tpkg.Shop.onload() pkg.mon:46",
                           "\tpkg.Shop.::startupAction::() pkg.mon:1", "pkg.Shop.onOrder() pkg.mon:42",
                           "pkg.Shop.onload() pkg.mon:46", "pkg.Shop.::startupAction::() pkg.mon:1"}));
  table.push_back(program(
      "Sequences",
      shop("",
           "sequence<integer> s := [5, 3, 9];\n"
           "s.append(1); s.insert(7, 0); s.remove(2); print s.toString();\n"
           "print s.size().toString(); print s.indexOf(9).toString(); s.sort(); print s.toString();\n"
           "integer i; integer sum := 0; for i in s { sum := sum + i; } print sum.toString();\n"
           "sequence<string> t := new sequence<string>; t.append(\"x\"); t.append(\"y\"); print t.toString();\n"
           "sequence<sequence<integer> > n := [[1], [2, 3]]; n[1][0] := 4; print n[1].toString();"),
      {},
      {"[7,5,9,1]", "4", "2", "[1,5,7,9]", "22", "[\"x\",\"y\"]", "[4,3]"}));
  // A listener value's text is its type's name; what it listens to is only
  // in the verbose form of diagnostic dumps.
  table.push_back(program(
      "ListenerText",
      shop("listener l;",
           "print l.toString(); print l.empty().toString();\n"
           "listener m := on Never() { } print m.toString(); print (\"<\" + m.toString() + \">\");\n"
           "m.quit(); print m.toString();",
           "event Never { }\n"),
      {},
      {"listener", "true", "listener", "<listener>", "listener"}));
  // An object held twice is written, read back and copied as one object;
  // two equal objects stay two.
  table.push_back(program(
      "SharedObjects",
      shop("",
           "sequence<integer> inner := [7, 8];\n"
           "Nest n := Nest([inner, inner]); print n.toString();\n"
           "Nest twin := Nest([[7, 8], [7, 8]]); print twin.toString();\n"
           "Nest p := Nest.parse(n.toString()); p.s[0].append(2); print p.toString();\n"
           "Nest q := Nest.parse(twin.toString()); q.s[0].append(2); print q.toString();\n"
           "Pair a := Pair(inner, inner); Pair c := a.clone(); c.a.append(3); print c.toString();\n"
           "print a.toString();\n"
           "dictionary<string, sequence<integer> > d := {\"x\": inner, \"y\": inner};\n"
           "dictionary<string, sequence<integer> > e := d.clone(); e[\"x\"].append(4); print e.toString();\n"
           "any held := n; print held.toString();",
           "event Nest { sequence<sequence<integer> > s; }\nevent Pair { sequence<integer> a; sequence<integer> b; }\n"),
      {},
      {"pkg.Nest([[7,8],@2])", "pkg.Nest([[7,8],[7,8]])", "pkg.Nest([[7,8,2],@2])", "pkg.Nest([[7,8,2],[7,8]])",
       "pkg.Pair([7,8,3],@1)", "pkg.Pair([7,8],@1)", "{\"x\":[7,8,4],\"y\":@1}",
       "any(pkg.Nest,pkg.Nest([[7,8],@2]))"}));
  // The generic form of an ROZ action takes its arguments as one sequence
  // of any, for bound and static actions alike.
  table.push_back(program(
      "GenericActions",
      shop("action add(integer a, integer b) returns integer { return a + b; }\n",
           "action<integer, integer> returns integer f := add; any held := f;\n"
           "sequence<any> two := [2, 3]; sequence<any> one := [3];\n"
           "action<sequence<any> > returns any g := held.getGenericAction(); print g(two).toString();\n"
           "Box b := Box(4); action<integer> returns integer p := b.plus; held := p;\n"
           "g := held.getGenericAction(); print g(one).toString();\n"
           "action<integer> returns integer t := Box.twice; held := t;\n"
           "g := held.getGenericAction(); print g(one).toString();\n"
           "try { print g(two).toString(); } " + kCatch,
           "event Box { integer n; action plus(integer k) returns integer { return n + k; }\n"
           "  static action twice(integer k) returns integer { return 2 * k; } }\n"),
      {},
      {"any(integer,5)", "any(integer,7)", "any(integer,6)",
       "IllegalArgumentException - Size of sequence 2 is not of expected size 1"}));
  table.push_back(program(
      "Dictionaries",
      shop("",
           "dictionary<integer, string> d := {2: \"b\", 1: \"a\"};\n"
           "d[3] := \"c\"; print d.toString(); print d[1]; print d.hasKey(9).toString();\n"
           "try { print d[9]; } " + kCatch + "\n"
           "try { dictionary<string, integer> dup := {\"k\": 1, \"k\": 2}; print dup[\"k\"].toString(); } " + kCatch + "\n"
           "d.remove(2); print d.keys().toString(); print d.size().toString();\n"
           "dictionary<string, string> s := {\"x\": \"1\"}; print s.toString();"),
      {},
      {"{1:\"a\",2:\"b\",3:\"c\"}", "a", "false", "IllegalArgumentException - Invalid key 9 passed to dictionary [] operator",
       "IllegalArgumentException - Duplicate key in dictionary : ", "[1,3]", "2", "{\"x\":\"1\"}"}));
  table.push_back(program(
      "Casts",
      shop("action cast(any a) returns integer { return <integer> a; }\n",
           "print cast(any(integer, 5)).toString();\n"
           "try { print cast(any()).toString(); } " + kCatch + "\n"
           "try { print cast(any(string, \"s\")).toString(); } " + kCatch + "\n"
           "any a := 2.5; switch (a) { case float: { print (a * 2.0).toString(); } }"),
      {},
      {"5", "CastException - Type mismatch: Trying to cast an empty \"any\" value",
       "CastException - Type mismatch: Trying to cast string to integer", "5"}));
  table.push_back(program(
      "ClosuresAndActionValues",
      shop("action<> none;\naction<integer> returns integer unset;\n"
           "action twice(action<integer> returns integer f, integer v) returns integer { return f(f(v)); }\n"
           "action inc(integer v) returns integer { return v + 1; }\n",
           "E e := E(10);\n"
           "action<integer> returns integer bound := e.add; print twice(bound, 1).toString();\n"
           "e.n := 100; print bound(1).toString();\n"
           "print twice(inc, 1).toString();\n"
           "try { none(); } " + kCatch + "\n"
           "try { print unset(1).toString(); } " + kCatch,
           "event E { integer n; action add(integer v) returns integer { return n + v; } }\n"),
      {},
      {"21", "101", "3", "NullPointerException - Called uninitialised action value",
       "NullPointerException - Called uninitialised action value"}));
  table.push_back(program("Spawn",
                          shop("integer kept := 3;\naction child(integer n) { print \"child \" + (kept + n).toString(); }\n",
                               "spawn child(1); kept := 5; spawn child(2); print \"parent\";"),
                          {},
                          {"parent", "child 4", "child 7"}));
  table.push_back(program(
      "SpawnToAContext",
      shop("action child(string s) { print context.current().getName() + \" \" + s; "
           "on all E() as e { print \"got \" + e.n.toString(); } }\n",
           "context c := context(\"other\"); spawn child(\"started\") to c; send E(1) to c; send E(2) to c;\n"
           "print context.current().getName();",
           "event E { integer n; }\n"),
      {},
      {"roz", "other started", "got 1", "got 2"},
      {},
      true));
  {
    // A consumer slower than its producer: the producer's sends meet a full
    // queue of two and wait for room, many times over.
    Program blocked = program(
        "BlockedSends",
        shop("action consume() { on all E() as e { integer i := 0; integer x := 0; "
             "while i < 20000 { x := x + i; i := i + 1; } if e.n % 50 = 0 { print \"got \" + e.n.toString(); } } }\n",
             "context c := context(\"slow\"); spawn consume() to c;\n"
             "integer i := 1; while i <= 200 { send E(i) to c; i := i + 1; }\n"
             "print \"sent\";",
             "event E { integer n; }\n"),
        {},
        {"sent", "got 50", "got 100", "got 150", "got 200"},
        {},
        true);
    blocked.setting = smallQueues(2);
    table.push_back(blocked);
  }
  {
    Program profiled = program("ProfilerOn",
                     shop("action f(integer n) returns integer { if n <= 1 { return 1; } return n * f(n - 1); }\n",
                          "print f(10).toString(); try { print (1 / (f(1) - 1)).toString(); } " + kCatch +
                              "\nprint f(3).toString();"),
                     {},
                     {"3628800", "ArithmeticException - Integer divide by zero", "6"});
    profiled.setting = profilerOn();
    table.push_back(profiled);
    Program plain = profiled;
    plain.name = "ProfilerOff";
    plain.setting.reset();
    table.push_back(plain);
  }
  {
    Program kill = program("KillInALoop",
                 shop("", "print \"looping\"; integer i := 0; while true { i := i + 1; } print \"not here\";"),
                 {},
                 {"looping"});
    kill.beside = killShopInItsLoop;
    table.push_back(kill);
  }
  table.push_back(program(
      "Listeners",
      shop("",
           "on all Tick(sym=\"A\", qty > 10) as t { print \"got \" + t.toString(); }\n"
           "on Tick(sym=\"B\") -> Tick(sym=\"C\") { print \"B then C\"; }\n"
           "on all wait(2.0) { print \"tick\"; }",
           kTick),
      {"Tick(\"A\",11)", "Tick(\"B\",20)", "Tick(\"A\",5)", "&TIME(3)", "Tick(\"C\",1)", "Tick(\"A\",12)"},
      {"got pkg.Tick(\"A\",11)", "tick", "B then C", "got pkg.Tick(\"A\",12)"}));
  // Made, queried and stopped without events: a join query and a plain one
  // over one stream, and the stream quit with both listening.
  table.push_back(program(
      "Streams",
      shop("",
           "stream<Tick> ticks := all Tick(sym=\"A\");\n"
           "try { listener a := from t in ticks retain 2 from u in ticks retain 2 select msum(t.qty) as s { print \"sum \" + s.toString(); } } " +
               kCatch +
               "\n"
               "try { listener b := from t in ticks select t.qty * 2 as d { print \"double \" + d.toString(); } } " +
               kCatch + "\nticks.quit(); print \"quit\";",
           std::string(testsupport::kRemovableSumAggregate) + kTick),
      {},
      {"quit"}));
  // Events that reach a stream whose only query joins it with itself: each
  // new item pairs with every item of the other window, its own first.
  table.push_back(program(
      "StreamsFedByEvents",
      shop("",
           "stream<Tick> ticks := all Tick(sym=\"A\");\n"
           "try { listener a := from t in ticks retain 2 from u in ticks retain 2 select t.qty * 2 as d { print \"double \" + d.toString(); } } " +
               kCatch +
               "\n"
               "on all Tick(sym=\"A\") as t { print \"tick \" + t.qty.toString(); }",
           kTick),
      {"Tick(\"A\",11)", "Tick(\"A\",12)"},
      {"double 22", "tick 11", "double 24", "double 22", "double 24", "tick 12"}));
  // Every query's clause actions are named alike in their monitor: each
  // query, and a query over another, must still run its own.
  table.push_back(program(
      "TwoQueriesInOneMonitor",
      shop("",
           "integer q; from t in all Tick() select t.qty * 2 : q { print \"double \" + q.toString(); }\n"
           "stream<integer> a := from t in all Tick() select t.qty;\n"
           "integer y; from x in a select x + 1 : y { print \"next \" + y.toString(); }",
           kTick),
      {"Tick(\"A\",3)", "Tick(\"B\",4)"}, {"double 6", "next 4", "double 8", "next 5"}, {}, true));
  // A second query whose select makes a string: its concatenation lives in
  // the instance's pile between the projection and the listener.
  table.push_back(program(
      "TwoQueriesTheSecondMakingAString",
      shop("",
           "integer q; from t in all Tick() select t.qty * 2 : q { print \"double \" + q.toString(); }\n"
           "string s; from u in all Tick() select u.sym + \"!\" : s { print \"loud \" + s; }",
           kTick),
      {"Tick(\"A\",3)", "Tick(\"B\",4)"}, {"double 6", "loud A!", "double 8", "loud B!"}, {}, true));
  listenerShapes(table);
  streamListenerLocals(table);
  return table;
}

// The types the programs make are the programs' own, as in an engine after
// its start-up (containers made now get their methods as they are made).
class EngineStarted : public ::testing::Environment {
 public:
  void SetUp() override { testsupport::finishBuiltinsOnce(); }
};
const auto* const kEngineStarted = ::testing::AddGlobalTestEnvironment(new EngineStarted);

INSTANTIATE_TEST_SUITE_P(Programs, CompiledExecutionTest, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A stream listener written as a statement of its own is checked as a
// stream listener (not as a value thrown away) and made when the statement
// runs: one over a stream of events and one over a join query join the
// instance's stream network.
TEST(CompiledExecutionStreamListenerTest, AStreamListenerStatementIsMadeLikeAnOnStatement) {
  for (Runtime runtime : {Runtime::interpreted, Runtime::compiled}) {
    SCOPED_TRACE(nameOf(runtime));
    std::optional<testsupport::CompiledRuntime> compiled;
    if (runtime == Runtime::compiled) compiled.emplace();
    RozRunner roz;
    const RozRunner::Outcome out =
        roz.run(shop("",
                     "integer q; try { from t in all Tick() retain 2 from u in all Tick() retain 2 select t.qty * 2 : q { print q.toString(); } } " + kCatch +
                         "\nfrom all Tick() as t { print t.qty.toString(); }\nprint \"made\";",
                     kTick));
    EXPECT_EQ(Lines{}, out.errors);
    EXPECT_EQ((Lines{"made"}), out.printed);
    ASSERT_EQ(1u, roz.instances());
    size_t nodes = 0;
    testsupport::runOn(roz.context(), [&](Context* context) {
      esq::Network* network = esq::Network::from(context->copyMThreads().at(0)->getEsqNetwork());
      nodes = network != nullptr ? network->getStreamEventListenerCount() : 0;
    });
    EXPECT_EQ(2u, nodes) << "the query's listener and the statement's";
  }
}

TEST(CompiledExecutionStreamListenerTest, AStreamListenerStatementGetsTheStreamListenersChecks) {
  RozRunner roz;
  const RozRunner::Outcome out = roz.run(shop("", "integer n := 1; integer q; from n : q { print q.toString(); }"));
  ASSERT_EQ(1u, out.errors.size());
  EXPECT_NE(std::string::npos, out.errors[0].find(": Input to a stream listener needs a stream but got a integer"))
      << out.errors[0];
}

// The generic variant of an action (its arguments as one sequence of any)
// checks the sequence's size before it unpacks it: the same error in both
// runtimes, and the right sum when the size fits.
TEST(CompiledExecutionGenericTest, AGenericVariantCalledWithTheWrongNumberOfArgumentsRaisesTheSameError) {
  struct Outcome {
    std::string sum;
    std::string error;
    bool native = false;
  };
  auto callGeneric = [](Runtime runtime) {
    std::optional<testsupport::CompiledRuntime> compiled;
    if (runtime == Runtime::compiled) compiled.emplace();
    RozRunner roz;
    EXPECT_EQ(Lines{}, roz.run("event Never { }\nmonitor Shop {\n"
                               "  action add(integer a, integer b) returns integer { return a + b; }\n"
                               "  action onload() { on all Never() { } }\n}")
                           .errors);
    Outcome outcome;
    ZavuvivivuAction* generic = roz.action("Shop", "::generic.add");
    if (generic == nullptr || roz.instances() != 1) {
      ADD_FAILURE() << "no generic variant or no instance";
      return outcome;
    }
    outcome.native = generic->llvmEntry != nullptr;
    testsupport::runOn(roz.context(), [&](Context* context) {
      MThread* instance = context->copyMThreads().at(0);
      const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
      auto call = [&](int count) {
        ZavuvivivuSequence* arguments = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, args, 0, false);
        for (int i = 1; i <= count; ++i) {
          arguments->append(ZavuvivivuAnyType::boxIfNeeded(ZavuvivivuValue::fromInt(i * 10), ZavuvivivuType::integerType, args),
                            instance);
        }
        ZavuvivivuValue values[1] = {ZavuvivivuValue::fromObject(arguments)};
        return testsupport::resumeToEnd(instance->evaluate(generic, values)).value();
      };
      outcome.sum = ZavuvivivuAnyType::convertAnyToOrThrow(call(2), ZavuvivivuType::integerType, "").i == 30 ? "30" : "?";
      try {
        call(3);
      } catch (const std::exception& e) {
        outcome.error = e.what();
      }
    });
    return outcome;
  };
  const Outcome interpreted = callGeneric(Runtime::interpreted);
  EXPECT_EQ("30", interpreted.sum);
  EXPECT_EQ("Size of sequence 3 is not of expected size 2", interpreted.error);
  const Outcome compiled = callGeneric(Runtime::compiled);
  EXPECT_FALSE(interpreted.native);
  EXPECT_TRUE(compiled.native) << "the code generator gave Shop's generic variant no native code";
  EXPECT_EQ(interpreted.sum, compiled.sum);
  EXPECT_EQ(interpreted.error, compiled.error);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
