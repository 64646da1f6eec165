// The common analysis grammar against the trees the checker really leaves:
// every construct of the language is walked by both analysis walkers
// without a recognition error (which the compiler logs as an internal
// error) and with the analysis passes ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "testsupport/AnalysedUnit.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

// The types that the statements under test use. A value of A is built from its non-constant fields
// in order, as in A(1, 2.0, "s", [1], 0) for i, f, s, q and w; LIMIT is a constant and takes no
// argument. A new field here means a new argument in the constructor calls below.
constexpr char kDeclarations[] =
    "event A {\n  integer i;\n  float f;\n  string s;\n  sequence<integer> q;\n  wildcard integer w;\n"
    "  constant integer LIMIT := 5;\n"
    "  action bump() {\n    i := i + 1;\n    q.append(i);\n  }\n"
    "  action twice() returns integer {\n    bump();\n    return i * 2;\n  }\n}\n"
    "event B {\n  integer i;\n  action n() returns integer {\n    return i;\n  }\n}\n";

// Runs one statement text per case with optimisation switched on, since the walkers' messages that
// the test looks for are absent while nooptimize is true.
class AnalysisCommonTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    testsupport::initialiseTypesOnce();
    NameStore::makingBuiltins = false;
    // The exchange clears the flag and hands back its earlier value in one step. The flag is
    // static and outlives the test, so TearDown puts that value back.
    saved_ = ZavuvivivuImplementation::nooptimize.exchange(false);
  }
  void TearDown() override { ZavuvivivuImplementation::nooptimize.store(saved_); }
  bool saved_ = false;
};

// Statements of one action body of monitor M (which has A a, B b and an
// action keep(A) to call).
TEST_P(AnalysisCommonTest, EveryConstructIsWalkedWithoutARecognitionError) {
  // The case text lands at the end of onload, after a, b and c are declared, so it can use these
  // locals as well as kept, count, keep and give. A case must not declare a, b or c again at that
  // level.
  const std::string text = std::string(kDeclarations) +
                           "monitor M {\n  A kept;\n  integer count := 0;\n  action keep(A x) {\n    kept := x;\n  }\n"
                           "  action give() returns A {\n    return kept;\n  }\n"
                           "  action onload() {\n    A a := A(1, 2.0, \"s\", [1], 0);\n    B b := B(2);\n"
                           "    context c := context(\"c\");\n    " +
                           std::string(GetParam()) + "\n  }\n}\n";
  // Recording starts before the compilation so that no line is missed. The level has to be DEBUG:
  // at INFO the analysis passes still run but log none of their messages.
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  testsupport::AnalysedUnit unit;
  EXPECT_EQ(std::vector<std::string>{}, unit.compile(text)) << text;
  // An empty error list from compile is not enough, because a recognition error in a walker
  // reaches the log and not that list. ADD_FAILURE does not stop the test, so all the error lines
  // of a case are shown together.
  for (const std::string& line : log.linesAt(LoggingService::ERROR)) ADD_FAILURE() << line;
  bool reported = false;
  for (const std::string& line : log.lines()) {
    // rfind with position 0 is a test for a prefix. One message of either kind is enough; without
    // this check, a case in which the analysis was skipped would pass for lack of error lines.
    reported = reported || line.rfind("<veloq.applicationEvents> Mutation analysis:", 0) == 0 ||
               line.rfind("<veloq.applicationEvents> Escape analysis:", 0) == 0;
  }
  EXPECT_TRUE(reported) << "the logging pass ran";
}

// Commas separate the cases. Neighbouring literals without a comma between them are joined by the
// compiler into one case, so a missing comma would silently merge two statement texts. A new
// language construct needs a case here to be walked by this test.
INSTANTIATE_TEST_SUITE_P(
    Statements, AnalysisCommonTest,
    ::testing::Values(
        "integer x := 1;\n    x := x + 2 * 3 - 4 / 2 % 3;\n    print x.toString();",
        "boolean t := true and not false or (1 < 2) xor (3 >= 4);\n    if t { print \"a\"; } else if not t { } else { }",
        "integer x := 8;\n    x := x << 1;\n    x := x >> 1;\n    if x != 2 and x = 4 and x <= 9 { }",
        "float f := -1.5;\n    integer n := -3;\n    decimal d := -2.0d;\n    f := +f;\n    n := -n;",
        "while a.i < 3 { a.i := a.i + 1; if a.i = 2 { break; } continue; }",
        "integer x;\n    for x in a.q { print x.toString(); }",
        "optional<A> o := a;\n    optional<integer> oi := 1;\n    ifpresent o as p, oi as z { print p.s; } else { print "
        "\"none\"; }",
        "any v := a;\n    switch (v as w) { case A: { print w.s; } case integer: { print w.toString(); } default: { } }",
        "try { throw com.veloq.exceptions.Exception(\"m\", \"t\"); } catch (com.veloq.exceptions.Exception e) { print "
        "e.getMessage(); }",
        "log \"text\" at INFO;\n    log a.s;\n    print \"x\";\n    die;",
        "spawn keep(a);\n    spawn keep(a) to c;\n    route a;\n    emit a;\n    emit a to \"ch\";",
        "send a to c;\n    send b to \"ch\";\n    enqueue a to c;",
        "sequence<A> s := [a, A(2, 3.0, \"t\", new sequence<integer>, 1)];\n"
        "    dictionary<string, A> d := {\"k\": a, a.s: s[0]};\n    d[\"j\"] := d[\"k\"];\n    s[0] := a;\n"
        "    any x := any(integer, 5);\n    any y := new any;",
        "A n := new A;\n    any v := n;\n    A w := <A> v;\n    string t := n.s + w.s;",
        "action<A> k := keep;\n    k(a);\n    action<> g := a.bump;\n    g();\n    A r := give();\n    integer m := "
        "a.twice() + b.n() + A.LIMIT + currentTime.ceil();",
        "on A() -> B() { }\n    on A(i = 1, f > 2.0, s = \"x\") or B(*) { }\n    on A(i in [1 : 5], f in (1.0 : 2.0]) and "
        "not B() { }",
        "on all A() as x within(5.0) { keep(x); }\n    on wait(1.0) { }\n    on at(*/15, 9:17, [1, 15], *, [1:5], 30) { "
        "}\n    on A() xor all B() { }",
        "A v;\n    A x;\n    on unmatched A() as u { print u.s; }\n    on completed A(): v { print v.s; }\n    on all "
        "A(i = a.i) : x { on B(i = x.i) as y { print (x.i + y.i).toString(); } }",
        "on all any() as t { }\n    on all wait(0.5) { count := count + 1; }",
        "stream<A> s := all A();\n    stream<integer> r := from x in s retain 3 where x.i > a.i select x.i;\n"
        "    listener l := from y in r select y as z { count := z; }",
        "stream<A> s := all A(i > 0);\n    stream<A> t := from x in s partition by x.s within 5.0 every 1.0 retain 2 "
        "with unique x.i select rstream x;",
        "stream<A> s := all A();\n    stream<B> u := all B();\n    stream<integer> j := from x in s retain 1 join y "
        "in u retain 1 on x.i equals y.i select x.i + y.i;",
        "listener l := on all A() as x { print x.s; }\n    l.quit();\n    listener m := from x in all A() select x.f "
        "as g { print g.toString(); }"));

}  // namespace
}  // namespace com::veloq::zavuvivivu
