// The top level of a ROZ source as the parser's entry rule `code` sees it:
// package and using declarations, monitors, events and aggregates with their
// members regrouped by kind, annotations, damage frames that drop a broken
// declaration (and only it), declarations a restricted source may not
// produce, type literals, and the heads and bodies of actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "testsupport/ParseHarness.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::NodePlace;
using testsupport::ParseHarness;
using testsupport::ParseResult;

struct TreeCase {
  const char* source;
  const char* tree;
};

// Sources that parse without any problem into the given tree.
void expectTrees(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    ParseResult r = ParseHarness::parse(c.source);
    EXPECT_EQ(c.tree, r.tree) << c.source;
    EXPECT_TRUE(r.problems.empty()) << c.source << "\n first problem: " << (r.problems.empty() ? "" : r.problems[0]);
  }
}

// Sources that are syntax errors. Recovery may go on to report a later
// error of another declaration or member, so only the first is checked.
void expectSyntaxError(const std::vector<const char*>& sources) {
  for (const char* source : sources) {
    ParseResult r = ParseHarness::parse(source);
    ASSERT_FALSE(r.problems.empty()) << source << "\n tree: " << r.tree;
    EXPECT_TRUE(r.details[0].error && r.details[0].syntax) << source;
  }
}

NodePlace placeOf(const std::vector<NodePlace>& places, const std::string& text, int occurrence = 0) {
  for (const NodePlace& place : places) {
    if (place.text == text && occurrence-- == 0) return place;
  }
  ADD_FAILURE() << "no node " << text;
  return {};
}

TEST(CompilationUnitGrammar, EmptySourcesAndByteOrderMark) {
  expectTrees({{"", ""}, {"\xEF\xBB\xBF", ""}, {"  // nothing\n", ""}, {"\xEF\xBB\xBFpackage a;", "(package a)"}});
  expectSyntaxError({"package a; \xEF\xBB\xBF"});
}

TEST(CompilationUnitGrammar, PackageAndUsing) {
  expectTrees({
      {"package a.b.c;", "(package a b c)"},
      {"using a.b;", "(using a b)"},
      // A leading dot makes no difference to a using declaration.
      {"using .a.b;", "(using a b)"},
      {"package p; using a.B; using C; event E {}", "(package p) (using a B) (using C) (event E)"},
  });
  expectSyntaxError({"package .a;", "using a..b;", "using a; package b;"});

  ParseResult r = ParseHarness::parse("package a.b");
  ASSERT_EQ(1u, r.problems.size());
  EXPECT_EQ("Syntax error on line 1: expecting ';', found end of code", r.problems[0]);
}

TEST(CompilationUnitGrammar, MonitorMembersComeOutGroupedByKind) {
  expectTrees({
      {"monitor m {\n"
       "  action onload() {}\n"
       "  integer x;\n"
       "  import \"p\" as q;\n"
       "  constant integer C := 1;\n"
       "  event E {}\n"
       "  action later {}\n"
       "  float y;\n"
       "  import \"r\" as s;\n"
       "}",
       "(monitor m (import \"p\" q) (import \"r\" s) (constant integer C 1) (event E)"
       " (ACTION_PROTOTYPE onload ACTION_PARAMS) (ACTION_PROTOTYPE later) (VARIABLEDECL integer x)"
       " (VARIABLEDECL float y) (ACTION_BODY onload BLOCK) (ACTION_BODY later BLOCK))"},
      {"@A() @b.C(1, \"s\", true) persistent monitor m { @D() action a() {} }",
       "(monitor persistent m (ACTION_PROTOTYPE a ACTION_PARAMS (ANNOTATION D)) (ACTION_BODY a BLOCK)"
       " (ANNOTATION A) (ANNOTATION (. b C) 1 \"s\" true))"},
      // A variable of action type is a variable; "action" and a name start
      // an action.
      {"monitor m { action<integer> f; action g {} }",
       "(monitor m (ACTION_PROTOTYPE g) (VARIABLEDECL (action (ACTION_PARAMS integer)) f) (ACTION_BODY g BLOCK))"},
  });
  expectSyntaxError({
      "monitor m { import \"p\"; }",
      "monitor m { @A() import \"p\" as q; }",
      "monitor m { @A() constant integer C := 1; }",
      "@A event E {}",
      "@A() aggregate S() returns integer {}",
  });
}

TEST(CompilationUnitGrammar, DamagedDeclarationsVanishWithOneReport) {
  // A stray top-level token: one report, and code's result is an error node
  // in place of the declarations (the monitor before it included).
  ParseResult stray = ParseHarness::parse("monitor a {}\n;\nmonitor b {}");
  ASSERT_EQ(1u, stray.problems.size());
  EXPECT_EQ(std::string::npos, stray.tree.find("(monitor")) << stray.tree;
  EXPECT_EQ(std::string::npos, stray.tree.find("monitor b")) << stray.tree;

  struct DamageCase {
    const char* source;
    const char* tree;     // what stays
    const char* problem;  // the one report, or null when its wording is not the point
  };
  const DamageCase cases[] = {
      // A member that cannot start: the monitor's frame stays open and the
      // whole source yields no tree.
      {"monitor m { ; }", "", nullptr},
      // Two errors inside one member, the first repaired in place: one
      // report, the member alone is dropped.
      {"event E {\n integer a;\n sequence<integer b float c;\n}",
       "(event E (MEMBERDECL integer a) (MEMBERDECL float c))", nullptr},
      // A missing semicolon before the next member: repaired, reported once,
      // that member dropped alone.
      {"event E { integer a; string b float c; }", "(event E (MEMBERDECL integer a) (MEMBERDECL float c))",
       "Syntax error on line 1: expecting ';', found 'float'"},
      // Any error in a wildcard member drops the whole event; its
      // neighbours stay.
      {"event E { wildcard integer ; float b; } event F {}", "(event F)", nullptr},
  };
  for (const DamageCase& c : cases) {
    ParseResult r = ParseHarness::parse(c.source);
    ASSERT_EQ(1u, r.problems.size()) << c.source;
    if (c.problem != nullptr) {
      EXPECT_EQ(c.problem, r.problems[0]) << c.source;
    }
    EXPECT_EQ(c.tree, r.tree) << c.source;
  }

  // A member the member rule cannot repair: the runtime takes its ';' as
  // missing, the event then fails on the initialiser without a second
  // report, and nothing of the event reaches the tree.
  ParseResult initialiser = ParseHarness::parse("event E { integer a := 1; float b; } event F {}");
  EXPECT_EQ(1u, initialiser.problems.size());
  EXPECT_EQ(std::string::npos, initialiser.tree.find("(event E")) << initialiser.tree;
  EXPECT_NE(std::string::npos, initialiser.tree.find("(event F)")) << initialiser.tree;
}

TEST(CompilationUnitGrammar, RestrictedSourceDropsWhatItMayNotProduceSilently) {
  const std::string text =
      "package a.b;\n"
      "monitor M { event X {} }\n"
      "monitor N {}\n"
      "event E {}\n"
      "event X {}\n"
      "aggregate Agg() returns integer {}\n"
      "aggregate Other() returns integer {}\n";
  CodeSource::Manifest manifest;
  manifest.add("a.b.M");
  manifest.add("a.b.E");
  manifest.add("a.b.Agg.(integer)");
  CodeSource::Ref source(
      new CodeSource(CodeSource::VUZEZEZOVUVER, "CompilationUnitGrammar.roz", text, std::move(manifest)));
  ParseResult r = ParseHarness::parse(text, source.get());
  // The top-level X goes, the X inside M stays: events in a monitor are not
  // asked about.
  EXPECT_EQ("(package a b) (monitor M (event X)) (event E) (aggregate Agg ACTION_PARAMS (ACTION_RETURN integer))",
            r.tree);
  EXPECT_TRUE(r.problems.empty());
}

TEST(CompilationUnitGrammar, EventsAndAggregates) {
  expectTrees({
      {"event E { action a() {} integer x; constant float F := 1.5; import \"p\" as q;"
       " @W() wildcard string w; @A() action b {} }",
       "(event E (MEMBERDECL integer x) (wildcard string w (ANNOTATION W)) (import \"p\" q) (constant float F 1.5)"
       " (ACTION_PROTOTYPE a ACTION_PARAMS) (ACTION_PROTOTYPE b (ANNOTATION A)) (ACTION_BODY a BLOCK)"
       " (ACTION_BODY b BLOCK))"},
      {"@X() event E { @Y() float f; }", "(event E (MEMBERDECL float f (ANNOTATION Y)) (ANNOTATION X))"},
      // A field of action type is a member; "action" and a name start an
      // action.
      {"event E { action<integer> f; action g() {} }",
       "(event E (MEMBERDECL (action (ACTION_PARAMS integer)) f) (ACTION_PROTOTYPE g ACTION_PARAMS)"
       " (ACTION_BODY g BLOCK))"},
      {"event E { constant integer N := -3; constant string S := \"x\"; constant boolean B := true; }",
       "(event E (constant integer N (UNARY_MINUS 3)) (constant string S \"x\") (constant boolean B true))"},
      {"aggregate bounded Sum(integer x) returns integer { integer total; action reset() {} }",
       "(aggregate bounded Sum (ACTION_PARAMS (x integer)) (ACTION_RETURN integer) (MEMBERDECL integer total)"
       " (ACTION_PROTOTYPE reset ACTION_PARAMS) (ACTION_BODY reset BLOCK))"},
      {"aggregate Last() returns any {}", "(aggregate Last ACTION_PARAMS (ACTION_RETURN any))"},
  });
  expectSyntaxError({
      "event E { @A() constant integer C := 1; }",
      "event E { @A() import \"p\" as q; }",
      "event E { event F {} }",
      "aggregate S() returns integer { wildcard integer w; }",
      "aggregate S() { }",
      "event E { constant any C := 1; }",
      "event E { constant sequence<integer> C := 1; }",
  });
}

TEST(CompilationUnitGrammar, MemberDeclarationStandsAtItsSemicolon) {
  auto places = ParseHarness::nodePlaces("event E {\n  integer   x  ;\n}");
  NodePlace member = placeOf(places, "MEMBERDECL");
  EXPECT_EQ(2, member.line);
  EXPECT_EQ(15, member.column);
}

TEST(CompilationUnitGrammar, TypeLiterals) {
  expectTrees({
      {"event E { sequence<integer> s; }", "(event E (MEMBERDECL (sequence integer) s))"},
      {"event E { dictionary<string, sequence<integer>> d; }",
       "(event E (MEMBERDECL (dictionary string (sequence integer)) d))"},
      {"event E { optional<any> o; stream<float> t; }",
       "(event E (MEMBERDECL (optional any) o) (MEMBERDECL (stream float) t))"},
      {"event E { action<> f; }", "(event E (MEMBERDECL (action ACTION_PARAMS) f))"},
      {"event E { action<integer, T> returns float f; }",
       "(event E (MEMBERDECL (action (ACTION_PARAMS integer T) (ACTION_RETURN float)) f))"},
      // Stream-query keywords name types outside a stream query.
      {"event E { select s; having h; }", "(event E (MEMBERDECL select s) (MEMBERDECL having h))"},
  });
  expectSyntaxError({
      "event E { sequence s; }",
      "event E { dictionary<string> d; }",
      "event E { sequence<integer, string> s; }",
      "event E { optional<integer, string> o; }",
      "event E { any<integer> a; }",
      "event E { action<integer,> f; }",
      "event E { action<integer x> f; }",
  });

  // A leading dot is part of the type name.
  ParseResult dotted = ParseHarness::parse("event E { .a.B t; }");
  EXPECT_TRUE(dotted.problems.empty()) << dotted.problems[0];
  EXPECT_NE(std::string::npos, dotted.tree.find("(MEMBERDECL (. ")) << dotted.tree;

  // The parameter list of an action type stands at its "<".
  NodePlace params = placeOf(ParseHarness::nodePlaces("event E {\n  action  <> f;\n}"), "ACTION_PARAMS");
  EXPECT_EQ(2, params.line);
  EXPECT_EQ(10, params.column);
}

TEST(CompilationUnitGrammar, ActionPrototypes) {
  expectTrees({
      {"monitor m { action a {} }", "(monitor m (ACTION_PROTOTYPE a) (ACTION_BODY a BLOCK))"},
      {"monitor m { static action a() {} }",
       "(monitor m (ACTION_PROTOTYPE static a ACTION_PARAMS) (ACTION_BODY a BLOCK))"},
      {"monitor m { @A() action a(integer x, string y) returns float {} }",
       "(monitor m (ACTION_PROTOTYPE a (ACTION_PARAMS (x integer) (y string)) (ACTION_RETURN float) (ANNOTATION A))"
       " (ACTION_BODY a BLOCK))"},
      {"monitor m { action a returns sequence<integer> {} }",
       "(monitor m (ACTION_PROTOTYPE a (ACTION_RETURN (sequence integer))) (ACTION_BODY a BLOCK))"},
      // A hash-prefixed name is the name without its "#".
      {"monitor m { action #on() {} }", "(monitor m (ACTION_PROTOTYPE on ACTION_PARAMS) (ACTION_BODY on BLOCK))"},
  });
  expectSyntaxError({
      "monitor m { action a; }",
      "monitor m { action a(integer x,) {} }",
      "monitor m { action a(integer) {} }",
      "monitor m { static static action a() {} }",
  });

  // "static" needs brackets: an error at the name as written, which drops
  // the monitor.
  ParseResult r = ParseHarness::parse("monitor m {\n  static action #go {}\n}");
  ASSERT_EQ(1u, r.problems.size());
  EXPECT_EQ("Syntax error on line 2: Action \"#go\" should have brackets in declaration", r.problems[0]);
  EXPECT_EQ(16, r.details[0].column);
  EXPECT_EQ("", r.tree);
}

TEST(CompilationUnitGrammar, ActionBodies) {
  // ACTION_BODY stands at the closing brace, its name at the opening one.
  auto places = ParseHarness::nodePlaces("monitor m {\n  action a() {\n  }\n}");
  NodePlace body = placeOf(places, "ACTION_BODY");
  EXPECT_EQ(3, body.line);
  EXPECT_EQ(2, body.column);
  NodePlace name = placeOf(places, "a", 1);
  EXPECT_EQ(2, name.line);
  EXPECT_EQ(13, name.column);

  // A broken body vanishes with one report; its prototype and the other
  // actions stay.
  ParseResult r = ParseHarness::parse("monitor m { action a() { x := ; y := ; } action b() {} }");
  EXPECT_EQ(1u, r.problems.size());
  EXPECT_EQ("(monitor m (ACTION_PROTOTYPE a ACTION_PARAMS) (ACTION_PROTOTYPE b ACTION_PARAMS) (ACTION_BODY b BLOCK))",
            r.tree);
}

TEST(CompilationUnitGrammar, TypeArgumentsNestAtMostOneThousandDeep) {
  auto typeOfDepth = [](int depth) {
    std::string type = "integer";
    for (int i = 0; i < depth; ++i) type = (i % 2 == 0 ? "sequence<" : "action<") + type + ">";
    return type;
  };
  // A member's type, and a built-in type named in an expression inside an
  // action body (whose block is one level itself).
  auto member = [&](int depth) { return "event E { " + typeOfDepth(depth) + " s; }"; };
  auto inBody = [&](int depth) {
    return "monitor m { action a() { any x := new sequence<" + typeOfDepth(depth - 1) + ">; } }";
  };
  for (const std::string& deepest : {member(1000), inBody(999)}) {
    ParseResult r = ParseHarness::parse(deepest);
    EXPECT_TRUE(r.problems.empty()) << r.problems[0];
  }
  for (const std::string& tooDeep : {member(1001), inBody(1000)}) {
    ParseResult r = ParseHarness::parse(tooDeep);
    ASSERT_EQ(1u, r.problems.size());
    EXPECT_NE(std::string::npos, r.problems[0].find("Nesting too deep")) << r.problems[0];
    EXPECT_FALSE(r.safe);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
