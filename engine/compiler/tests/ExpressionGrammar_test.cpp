// Expressions, event expressions, event templates and stream queries as the
// parser reads them inside a unit: their trees, the problems they report
// themselves and the nesting guard of their brackets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ActionBodyParse.h"
#include "testsupport/ParseHarness.h"
#include "testsupport/RuleCallCount.h"

using com::veloq::zavuvivivu::testsupport::ActionBodyParse;
using com::veloq::zavuvivivu::testsupport::ParseHarness;
using com::veloq::zavuvivivu::testsupport::allOf;
using com::veloq::zavuvivivu::testsupport::repeat;
using com::veloq::zavuvivivu::testsupport::countRuleCalls;
using com::veloq::zavuvivivu::testsupport::CountedParse;
using com::veloq::zavuvivivu::testsupport::NodePosition;
using com::veloq::zavuvivivu::testsupport::ParseResult;

namespace {

// A piece of source parsed in place of a sentinel inside a whole unit, with
// the tree of that piece cut out of the unit's tree. The frame around the
// piece is learnt from a parse of the sentinel itself, so the tests do not
// depend on how the unit's own rules shape their trees.
struct Piece {
  std::string tree;                   // the piece's tree, or the whole tree if the frame did not match
  std::vector<std::string> problems;  // printed problems of the whole unit
};

// The constructor parses the sentinel once and keeps the tree text on either side of it; parse()
// then puts another piece in the same place and strips those two texts from the result. This works
// only while the surrounding tree prints the same for each piece, so a piece whose errors change
// the surroundings comes back with the whole unit's tree instead.
class Framed {
 public:
  // before + sentinel + after is a valid unit; sentinelTree is the sentinel's
  // own tree text.
  Framed(std::string before, std::string after, const std::string& sentinel, const std::string& sentinelTree)
      : before_(std::move(before)), after_(std::move(after)) {
    ParseResult r = ParseHarness::parse(before_ + sentinel + after_);
    // The first occurrence is taken, so the sentinel's tree text must not turn up earlier in the
    // frame's own tree. An unusual name such as zzSentinel keeps the cut in the right place.
    std::string::size_type at = r.tree.find(sentinelTree);
    if (at == std::string::npos || !r.problems.empty()) {
      // A constructor cannot use the ASSERT macros, so the failure is stored as text for the
      // helpers to assert on. The two tree halves stay empty here, and the non-empty text makes
      // parse() leave trees uncut.
      broken_ = "the frame does not parse: " + r.tree;
      return;
    }
    treeBefore_ = r.tree.substr(0, at);
    treeAfter_ = r.tree.substr(at + sentinelTree.size());
  }

  // Problems are passed on untouched, so their lines and columns count from the start of the unit
  // and not from the start of the piece.
  Piece parse(const std::string& piece) const {
    ParseResult r = ParseHarness::parse(before_ + piece + after_);
    Piece p{r.tree, r.problems};
    // The size check has to come first. With a tree shorter than the suffix, the subtraction in
    // the last comparison would wrap to a huge offset and compare() would throw; it also keeps the
    // prefix and suffix from matching overlapping text.
    if (broken_.empty() && p.tree.size() >= treeBefore_.size() + treeAfter_.size() &&
        p.tree.compare(0, treeBefore_.size(), treeBefore_) == 0 &&
        p.tree.compare(p.tree.size() - treeAfter_.size(), treeAfter_.size(), treeAfter_) == 0) {
      p.tree = p.tree.substr(treeBefore_.size(), p.tree.size() - treeBefore_.size() - treeAfter_.size());
    }
    return p;
  }

  // Empty when the sentinel parsed without problems and was found in the tree. Callers assert on
  // it before using parse(), so that a failing frame shows up as one clear message and not as a
  // mismatch for each case.
  const std::string& broken() const { return broken_; }

 private:
  std::string before_, after_, treeBefore_, treeAfter_, broken_;
};

// The source lines before a piece: problems in a piece sit on line 3.
const char* const kActionHead = "monitor m {\n  action a() {\n    ";
const char* const kActionTail = "\n  }\n}\n";

// Frames expressions as the operand of a print statement. The static is built on the first call,
// so the sentinel is parsed while a test is running and then shared by the later ones.
const Framed& printed() {
  // An identifier prints as itself, so the sentinel and its tree are the same text here.
  static const Framed f(std::string(kActionHead) + "print ", std::string(";") + kActionTail, "zzSentinel",
                        "zzSentinel");
  return f;
}

// Frames event expressions between "on" and an empty action block. It is separate from printed()
// because the same text can mean different things in the two places: "any()" is a type expression
// after print but an event template after on.
const Framed& listened() {
  // Unlike an identifier, a template does not print as its source: "ZzSentinel()" becomes
  // "(EVENTTEMPLATE ZzSentinel)", and it is this second text that is searched for in the unit's
  // tree.
  static const Framed f(std::string(kActionHead) + "on ", std::string(" {}") + kActionTail, "ZzSentinel()",
                        "(EVENTTEMPLATE ZzSentinel)");
  return f;
}

struct Case {
  const char* source;
  const char* tree;
};

// Checks each source for its exact tree and for the absence of problems. Both are needed, since a
// parser that recovers from an error can still deliver the expected tree.
void expectTrees(const Framed& frame, const std::vector<Case>& cases) {
  // ASSERT returns from this helper only; the calling test goes on with whatever follows the call.
  ASSERT_EQ("", frame.broken());
  for (const Case& c : cases) {
    Piece p = frame.parse(c.source);
    // EXPECT keeps the loop going, so one wrong tree does not hide the results of the cases after
    // it. The source is printed because all cases share this one place in the code.
    EXPECT_EQ(c.tree, p.tree) << c.source;
    EXPECT_TRUE(p.problems.empty()) << c.source << ": " << allOf(p.problems);
  }
}

// Each source must give at least one syntax error.
void expectSyntaxErrors(const Framed& frame, const std::vector<const char*>& sources) {
  ASSERT_EQ("", frame.broken());
  for (const char* source : sources) {
    Piece p = frame.parse(source);
    // This must stop the helper, because front() on an empty vector is undefined. The tree in the
    // message shows how the source was understood when it was wrongly accepted.
    ASSERT_FALSE(p.problems.empty()) << source << " parsed as " << p.tree;
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The wording after the prefix is left open, but the first problem must lie on the
    // piece's own line.
    EXPECT_EQ(0u, p.problems.front().rfind("Syntax error on line 3", 0)) << source << ": " << p.problems.front();
  }
}

TEST(ExpressionGrammar, OperatorsNestByPrecedenceAndAssociateLeft) {
  // Operators of one level group from the left: in "1 + 2 * 3 % 4 / 5 - 6" the run 2 * 3, then %
  // 4, then / 5 is built first, 1 is added to it and 6 is taken off last. "or" and "xor" share a
  // level, as the second and first cases show together, and ">>" does not bind tighter than ">",
  // so "a > b >> c" shifts the result of the comparison.
  expectTrees(printed(), {
                             {"a or b and c", "(or a (and b c))"},
                             {"a xor b or c and d", "(or (xor a b) (and c d))"},
                             {"a - b - c", "(- (- a b) c)"},
                             {"a < b < c", "(< (< a b) c)"},
                             {"1 + 2 * 3 % 4 / 5 - 6", "(- (+ 1 (/ (% (* 2 3) 4) 5)) 6)"},
                             {"a <= b != c >= d = e", "(= (>= (!= (<= a b) c) d) e)"},
                             {"a >> 2", "(>> a 2)"},
                             {"a << 2 >> 3", "(>> (<< a 2) 3)"},
                             {"a > b", "(> a b)"},
                             {"a > b >> c", "(>> (> a b) c)"},
                             {"not a = b", "(not (= a b))"},
                             {"not (not a)", "(not (not a))"},
                             {"- - a", "(UNARY_MINUS (UNARY_MINUS a))"},
                             {"+a * -b", "(* (UNARY_PLUS a) (UNARY_MINUS b))"},
                             {"<integer> x + 1", "(+ (CAST_TO integer x) 1)"},
                             {"<sequence<integer> > -x", "(CAST_TO (sequence integer) (UNARY_MINUS x))"},
                             {"(a)", "a"},
                             {"(a + b) * c", "(* (+ a b) c)"},
                         });
}

TEST(ExpressionGrammar, PostfixOperandsAndPrimaries) {
  // Brackets in the expected texts need not balance, because a node's own text can be a bracket:
  // an index node prints as "[", and "any()" is an "any" node whose child prints as "(". A leading
  // dot is a node of its own before the name, so ".a" gives two nodes side by side and ".a.b" a
  // dot with three children. The "#" that turns a keyword into a name does not appear in the tree.
  expectTrees(printed(), {
                             {"x.y(1, 2)[0]", "([ (LPAREN (. x y) 1 2) 0)"},
                             {"f()", "(LPAREN f)"},
                             {"5.toString()", "(LPAREN (. 5 toString))"},
                             {".a.b", "(. . a b)"},
                             {".a", ". a"},
                             {"new T", "(new T)"},
                             {"new a.B", "(new (. a B))"},
                             {"x.select.#where", "(. (. x select) where)"},
                             {"x.join(y)", "(LPAREN (. x join) y)"},
                             {"a.#return", "(. a return)"},
                             {"currentTime", "currentTime"},
                             {"integer", "integer"},
                             {"any(integer, 5)", "(any integer 5)"},
                             {"any()", "(any ()"},
                             {"[]", "SEQUENCE_DISPLAY"},
                             {"[a, b][1]", "([ (SEQUENCE_DISPLAY a b) 1)"},
                             {"{\"a\": 1}", "(DICTIONARY_DISPLAY (: \"a\" 1))"},
                             {"\"s\" + 1.5d + 2.0 + 3", "(+ (+ (+ \"s\" 1.5d) 2.0) 3)"},
                             {"true and false", "(and true false)"},
                             {"select + where", "(+ select where)"},
                         });
}

TEST(ExpressionGrammar, NodesKeepTheirPositionsAndKinds) {
  // A call's node is its '(' renamed; a member of an integer literal is a
  // made-up DOT over a made-up INTEGER carrying the digits.
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print f(5.x);" + kActionTail);
  // The tree shows node texts and the types string shows node kinds. The text "." or "5" would
  // look the same whatever kind the made-up node had, so the kinds are checked separately.
  EXPECT_NE(std::string::npos, r.tree.find("(LPAREN f (. 5 x))")) << r.tree;
  EXPECT_NE(std::string::npos, r.types.find("(LPAREN IDENTIFIER (DOT INTEGER IDENTIFIER))")) << r.types;

  // Covers the kinds of a shift and of two signs in a row; the two minus signs are separated by a
  // space and must become two nested nodes.
  r = ParseHarness::parse(std::string(kActionHead) + "print a >> - - b;" + kActionTail);
  EXPECT_NE(std::string::npos, r.types.find("(RSHIFT IDENTIFIER (UNARY_MINUS (UNARY_MINUS IDENTIFIER)))")) << r.types;
}

// Imaginary nodes stand at the token the rule makes them from.
TEST(ExpressionGrammar, ImaginaryNodesStandAtTheirTokens) {
  // A statement, the text of the node to look for in its tree, and the place where that node must
  // stand. Columns start at 0 and count from the start of the statement, without the indentation
  // that kActionHead adds.
  struct Placed {
    const char* statement;
    const char* nodeText;
    NodePosition position;
  };
  const int line = ActionBodyParse::kBodyLine;
  const Placed cases[] = {
      {"print a + -b;", "UNARY_MINUS", {line, 10}},
      {"print f(1);", "LPAREN", {line, 7}},
      {"on Tick(5) {}", "EVEQUAL", {line, 8}},
      {"on Tick(= 5) {}", "EVEQUAL", {line, 8}},
      {"on Tick(a in [1 : 2]) {}", "COLON", {line, 16}},  // a named range's text
      {"on Tick() {}", "EVENTTEMPLATE", {line, 3}},
      {"on at(1, [5], *, *, *) {}", "AT_FIELD", {line, 6}},
      {"on at([1], 5, *, *, *) {}", "AT_FIELD", {line, 6}},
      {"on at(*/5, 5, *, *, *) {}", "AT_DIVISOR", {line, 7}},
      {"from s : v {}", "STREAM_LISTENER", {line, 0}},
      {"from t in s select t : v {}", "STREAM_QUERY", {line, 0}},
      {"print from t in s partition by k retain 1 select t;", "BOUNDED_WINDOW", {line, 33}},
  };
  for (const Placed& c : cases) {
    const NodePosition at = ActionBodyParse::nodePosition(c.statement, c.nodeText);
    // The message prints the position that was found, which together with the statement is enough
    // to count out the right column by hand.
    EXPECT_TRUE(c.position == at) << c.statement << ": " << at.line << ":" << at.column;
  }
}

// The error damages the action body, which then drops out of the tree.
TEST(ExpressionGrammar, SeparatedRightShiftIsReportedAtTheFirstGreaterThan) {
  // A comment between the two signs separates them just as blanks do. One problem in all means
  // that the parser does not stumble again over the second sign or the operand.
  Piece p = printed().parse("a >  /* gap */ > 2");
  ASSERT_EQ(1u, p.problems.size()) << allOf(p.problems);
  EXPECT_EQ("Syntax error on line 3: unexpected token: '>'", p.problems.front());

  // Parsed without the frame helper because Piece carries only printed problems, while the column
  // and the error flags are in the details.
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print a > > 2;" + kActionTail);
  ASSERT_EQ(1u, r.details.size());
  EXPECT_EQ(3, r.details.front().line);
  EXPECT_EQ(12, r.details.front().column);  // "    print a " precedes the first '>'
  EXPECT_TRUE(r.details.front().error);
  EXPECT_TRUE(r.details.front().syntax);

  // Where no damage frame drops the statement, the tree is that of ">>".
  using com::veloq::zavuvivivu::Compiler;
  for (const char* text : {"{a > > 2}", "{a >\n> 2}", "{a > /* */> 2}"}) {
    // This entry takes a bare "{ expression }" with no monitor or action around it, so the shift's
    // tree survives the error and can be compared.
    ParseResult derived = ParseHarness::parseEntry(text, Compiler::Entry::typeDeriver);
    EXPECT_EQ("({ (>> a 2))", derived.tree) << text;
    EXPECT_EQ("(LCURLY (RSHIFT IDENTIFIER INTEGER))", derived.types) << text;
    ASSERT_EQ(1u, derived.details.size()) << text;
    // The message in the details lacks the "Syntax error on line N: " prefix that the printed
    // problems carry.
    EXPECT_EQ("unexpected token: '>'", derived.details.front().message) << text;
    EXPECT_EQ(1, derived.details.front().line) << text;
    EXPECT_EQ(3, derived.details.front().column) << text;
  }
  // The counterpart without a gap: the same tree as the separated forms, and no problem. The gap
  // alone therefore causes the report.
  ParseResult adjacent = ParseHarness::parseEntry("{a >> 2}", Compiler::Entry::typeDeriver);
  EXPECT_EQ("({ (>> a 2))", adjacent.tree);
  EXPECT_TRUE(adjacent.problems.empty()) << allOf(adjacent.problems);
}

// A second '>' that error recovery made up has no place in the text: only
// the missing token is reported.
TEST(ExpressionGrammar, MadeUpSecondGreaterThanIsNotReportedAsSeparated) {
  using com::veloq::zavuvivivu::Compiler;
  // Neither text has an operand after the '>', so the parser takes it for the first half of a
  // shift and misses the second. One text has a stray ';' next and the other the closing brace.
  for (const char* text : {"{a > ;}", "{a >}"}) {
    ParseResult derived = ParseHarness::parseEntry(text, Compiler::Entry::typeDeriver);
    ASSERT_EQ(1u, derived.details.size()) << text << ": " << allOf(derived.problems);
    // Only the start is compared, because the rest of the message names the token that was found
    // and differs between the two texts.
    EXPECT_EQ(0u, derived.details.front().message.rfind("expecting '>', found ", 0)) << derived.details.front().message;
  }
}

// A '>' continues a comparison only before an operand; inside a stream query
// a stream-query keyword there is still read as the operand, and fails as one.
TEST(ExpressionGrammar, GreaterThanBeforeAQueryKeywordStaysAComparison) {
  using com::veloq::zavuvivivu::Compiler;
  // Here the second "where" stands at column 23, just after "t > ". If the '>' were read as half
  // of a shift at this point, the complaint would be about a missing '>' instead.
  ParseResult r = ParseHarness::parseEntry("{from t in s where t > where select t}", Compiler::Entry::typeDeriver);
  ASSERT_EQ(1u, r.details.size()) << allOf(r.problems);
  EXPECT_EQ("unexpected token: 'where'", r.details.front().message);
  EXPECT_EQ(23, r.details.front().column);
  // The comparison keeps its place under "where", with an invalid node standing in for the
  // operand.
  EXPECT_NE(std::string::npos, r.types.find("('where' (GREATERTHAN IDENTIFIER <invalid>))")) << r.types;
}

TEST(ExpressionGrammar, MalformedExpressionsAreSyntaxErrors) {
  // Several of these are near neighbours of valid input and mark where the grammar stops: "not
  // (not a)" parses but "not not a" does not, "new T" takes neither arguments nor a size, an index
  // is a single expression, and "any" with arguments has to start with a type.
  expectSyntaxErrors(printed(), {
                                    "not not a",
                                    "< x",
                                    "<integer x",
                                    "a[1, 2]",
                                    "a[1 : 2]",
                                    "a +",
                                    "new T()",
                                    "new T[0]",
                                    "any(5)",
                                    "(a",
                                    "f(a b)",
                                });
}

TEST(ExpressionGrammar, EventExpressionsNestByPrecedence) {
  // From loosest to tightest the cases show "->", then "or", then "and", then the prefix words,
  // with "within" and "as" bound closest to the template: "not A() within(5.0)" negates the timed
  // event. Unlike in value expressions, "not" may follow "not" directly. Each part of an "at" gets
  // an AT_FIELD node, whether it is a value, a wildcard, a range, a divisor or a list.
  expectTrees(listened(),
              {
                  {"A() -> B() or C()", "(-> (EVENTTEMPLATE A) (or (EVENTTEMPLATE B) (EVENTTEMPLATE C)))"},
                  {"A() and B() or C()", "(or (and (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C))"},
                  {"A() or B() or C()", "(or (or (EVENTTEMPLATE A) (EVENTTEMPLATE B)) (EVENTTEMPLATE C))"},
                  {"A() xor B() and C()", "(xor (EVENTTEMPLATE A) (and (EVENTTEMPLATE B) (EVENTTEMPLATE C)))"},
                  {"not A() within(5.0)", "(not (within (EVENTTEMPLATE A) 5.0))"},
                  {"all A() and B()", "(and (all (EVENTTEMPLATE A)) (EVENTTEMPLATE B))"},
                  {"(A() -> B()) within(10.0)", "(within (-> (EVENTTEMPLATE A) (EVENTTEMPLATE B)) 10.0)"},
                  {"all not all A()", "(all (not (all (EVENTTEMPLATE A))))"},
                  {"not not A()", "(not (not (EVENTTEMPLATE A)))"},
                  {"wait(2.0)", "(wait 2.0)"},
                  {"unmatched A()", "(unmatched (EVENTTEMPLATE A))"},
                  {"completed A() as a", "(completed (as (EVENTTEMPLATE A) a))"},
                  {"at(5, *, *, *, *)",
                   "(at (AT_FIELD (AT_EXPR 5)) (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD) (AT_FIELD AT_WILDCARD)"
                   " (AT_FIELD AT_WILDCARD))"},
                  {"at(*/15, 9:17, [1, 15], *, [1:5], 30)",
                   "(at (AT_FIELD (AT_DIVISOR 15)) (AT_FIELD (AT_RANGE 9 17)) (AT_FIELD (AT_EXPR 1) (AT_EXPR 15))"
                   " (AT_FIELD AT_WILDCARD) (AT_FIELD (AT_RANGE 1 5)) (AT_FIELD (AT_EXPR 30)))"},
              });
  // An "at" takes five or six fields, so four and seven are the nearest wrong counts. "all all" is
  // refused although "all not all" parses, and "within" cannot be applied twice in a row.
  expectSyntaxErrors(listened(), {
                                     "A() within(1.0) within(2.0)",
                                     "all all A()",
                                     "at(1, 2, 3, 4)",
                                     "at(1, 2, 3, 4, 5, 6, 7)",
                                     "wait 2.0",
                                     "A() and",
                                 });
}

TEST(ExpressionGrammar, BracketedAtFieldSitsAtItsBracket) {
  ParseResult plain = ParseHarness::parse(std::string(kActionHead) + "on at(5, *, *, *, *) {}" + kActionTail);
  ParseResult listed = ParseHarness::parse(std::string(kActionHead) + "on at([5], *, *, *, *) {}" + kActionTail);
  // The brackets leave no trace in the printed tree, so a list of one value reads exactly like the
  // plain value. Only the position of the AT_FIELD node can tell them apart.
  EXPECT_EQ(plain.tree, listed.tree);
  // Equal trees alone would not prove much, since two failed parses could match as well.
  EXPECT_TRUE(listed.problems.empty());
}

TEST(ExpressionGrammar, EventTemplatesAndTheirFieldConstraints) {
  // A constraint becomes a NAMED node only when a single name stands directly before one of the
  // constraint operators. "price + 1 > 5" and "price != 5" are therefore whole expressions under
  // EVEQUAL, just like the 5 in "Tick(5)". An opening bracket does not settle the meaning either:
  // "[1, 2]" is a sequence and "(a + b) > 3" an expression, while "(1 : 10]" is a range. Each
  // bound of a range hangs under its own bracket, so mixed ends such as "[1 : 10)" are preserved.
  expectTrees(listened(),
              {
                  {"Tick()", "(EVENTTEMPLATE Tick)"},
                  {"any()", "(EVENTTEMPLATE any)"},
                  {"Tick() as t", "(as (EVENTTEMPLATE Tick) t)"},
                  {"Tick():t", "(: (EVENTTEMPLATE Tick) t)"},
                  {"com.x.Tick()", "(EVENTTEMPLATE (. (. com x) Tick))"},
                  {".Tick()", "(EVENTTEMPLATE . Tick)"},
                  {"Tick(5)", "(EVENTTEMPLATE Tick (EVEQUAL 5))"},
                  {"Tick(= 5)", "(EVENTTEMPLATE Tick (EVEQUAL 5))"},
                  {"Tick(< 1, <= 2, > 3, >= 4)",
                   "(EVENTTEMPLATE Tick (EVLESSTHAN 1) (EVLESSTHANEQUAL 2) (EVGREATERTHAN 3) (EVGREATERTHANEQUAL 4))"},
                  {"Tick(price = 5)", "(EVENTTEMPLATE Tick (NAMEDEVEQUAL price 5))"},
                  {"Tick(a < 1, b <= 2, c > 3, d >= 4)",
                   "(EVENTTEMPLATE Tick (NAMEDEVLESSTHAN a 1) (NAMEDEVLESSTHANEQUAL b 2) (NAMEDEVGREATERTHAN c 3)"
                   " (NAMEDEVGREATERTHANEQUAL d 4))"},
                  {"Tick(price + 1 > 5)", "(EVENTTEMPLATE Tick (EVEQUAL (> (+ price 1) 5)))"},
                  {"Tick(price != 5)", "(EVENTTEMPLATE Tick (EVEQUAL (!= price 5)))"},
                  {"Tick(*, price = *)", "(EVENTTEMPLATE Tick WILDCARD (NAMEDWILDCARD price))"},
                  {"Tick(price in [1 : 10))", "(EVENTTEMPLATE Tick (COLON price ([ 1) () 10)))"},
                  {"Tick((1 : 10])", "(EVENTTEMPLATE Tick (RANGE (( 1) (] 10)))"},
                  {"Tick((a + b) > 3)", "(EVENTTEMPLATE Tick (EVEQUAL (> (+ a b) 3)))"},
                  {"Tick([1, 2])", "(EVENTTEMPLATE Tick (EVEQUAL (SEQUENCE_DISPLAY 1 2)))"},
              });
  // "!=" has no constraint form without a left operand, a range needs its brackets even after
  // "in", and a comma must be followed by another constraint.
  expectSyntaxErrors(listened(), {"Tick(!= 5)", "Tick(price in 1 : 2)", "Tick(1 : 2)", "Tick(a, )"});

  // The named range prints as "COLON" in the tree, so only the types string can show that its kind
  // is NAMEDRANGE.
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "on Tick(price in [1 : 10)) {}" + kActionTail);
  EXPECT_NE(std::string::npos, r.types.find("(EVENTTEMPLATE IDENTIFIER (NAMEDRANGE IDENTIFIER (LBRACKET INTEGER)"
                                            " (RPAREN INTEGER)))"))
      << r.types;
}

TEST(ExpressionGrammar, TemplateWithoutActionIsReportedWithItsText) {
  // The second text varies the spacing and adds constraints, a range among them, to show that the
  // reported position does not depend on the template's length.
  for (const char* text : {"Tick():t;", "Tick(a = 1, b in [1 : 2]) : t ;"}) {
    ParseResult r = ParseHarness::parse(std::string(kActionHead) + "on " + text + kActionTail);
    ASSERT_FALSE(r.details.empty()) << text;
    const auto& first = r.details.front();
    EXPECT_EQ(3, first.line) << text;
    // Four blanks of indentation and "on " make seven characters, so the template's first token is
    // at column 7.
    EXPECT_EQ(7, first.column) << text;  // at the template's first token
    EXPECT_TRUE(first.error);
  }
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "on Tick(a = 1) : t ;" + kActionTail);
  ASSERT_FALSE(r.problems.empty());
  // The quoted template has lost its blanks: "Tick(a = 1)" in the source appears as 'Tick(a=1)' in
  // the message.
  EXPECT_EQ("Syntax error on line 3: Error following event template 'Tick(a=1)'. Hint: is the action missing?",
            r.problems.front());
  // Only the ':' form is caught.
  r = ParseHarness::parse(std::string(kActionHead) + "on Tick() as t;" + kActionTail);
  for (const std::string& p : r.problems) EXPECT_EQ(std::string::npos, p.find("Hint: is the action missing?")) << p;
}

TEST(ExpressionGrammar, StreamQueries) {
  // The inputs come first in the tree and their parameters after them, one QUERY_INPUT_PARAMS for
  // each input in the same order, so code that reads the tree has to pair them by position. A join
  // condition is split the same way: "a.k equals b.k" leaves a key under each input's parameters.
  // No window clause gives NO_WINDOW and "retain all" gives UNBOUNDED_WINDOW; in a bounded window
  // the parts keep their source order. An event expression used as a value is wrapped in
  // EVEXPR_TO_STREAM.
  expectTrees(
      printed(),
      {
          {"from t in ticks select t.price",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT (. t price)))"},
          {"from t in ticks retain 10 where t.price > 5 select rstream t",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 10)))"
           " (where (> (. t price) 5)) RSTREAM (SELECT t))"},
          {"from t in ticks retain all select t",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS UNBOUNDED_WINDOW) (SELECT t))"},
          {"from t in ticks partition by a, b retain 3 every 2 with unique k select t",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (PARTITION_BY a b) (RETAIN 3)"
           " (EVERY 2) (WITH_UNIQUE k))) (SELECT t))"},
          {"from t in ticks within 10.0 every 5 retain 3 select t",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (WITHIN 10.0) (EVERY 5)"
           " (RETAIN 3))) (SELECT t))"},
          {"from t in ticks partition by a within 5.0 select t",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (PARTITION_BY a) (WITHIN 5.0)))"
           " (SELECT t))"},
          {"from a in s1 retain 1 join b in s2 retain 1 on a.k equals b.k select a",
           "(STREAM_QUERY (QUERY_INPUT a s1) (QUERY_INPUT b s2) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 1))"
           " (EQUIJOINKEY (. a k))) (QUERY_INPUT_PARAMS (BOUNDED_WINDOW (RETAIN 1)) (EQUIJOINKEY (. b k)))"
           " (SELECT a))"},
          {"from a in s1 from b in s2 select a",
           "(STREAM_QUERY (QUERY_INPUT a s1) (QUERY_INPUT b s2) (QUERY_INPUT_PARAMS NO_WINDOW)"
           " (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT a))"},
          {"from t in ticks where x group by t.a, t.b having count() > 1 select t.a",
           "(STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS NO_WINDOW) (where x) (GROUP_BY (. t a) (. t b))"
           " (HAVING (> (LPAREN count) 1)) (SELECT (. t a)))"},
          {"from #select in s select #where",
           "(STREAM_QUERY (QUERY_INPUT select s) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT where))"},
          {"from t in from u in v select u select t",
           "(STREAM_QUERY (QUERY_INPUT t (STREAM_QUERY (QUERY_INPUT u v) (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT u)))"
           " (QUERY_INPUT_PARAMS NO_WINDOW) (SELECT t))"},
          {"all Tick(price > 5)", "(EVEXPR_TO_STREAM (all (EVENTTEMPLATE Tick (NAMEDEVGREATERTHAN price 5))))"},
      });
  // An unbounded window allows neither "partition by" nor "within". Query keywords need the "#" to
  // serve as names here, and even the member "t.join(1)" fails inside a query although "x.join(y)"
  // parses outside one. The clauses have a fixed order, "where" before "group by" before "having",
  // and "select" cannot be left out.
  expectSyntaxErrors(printed(), {
                                    "from t in ticks partition by a retain all select t",
                                    "from t in ticks within 10.0 retain all select t",
                                    "from select in s select 1",
                                    "from t in s select where",
                                    "from t in s select t.join(1)",
                                    "from t in ticks group by t.a where x select t",
                                    "from t in ticks having x group by t.a select t",
                                    "from t in ticks",
                                });
}

TEST(ExpressionGrammar, StreamQueryNodeKinds) {
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print all A();" + kActionTail);
  // The wrapper's kind is spelled EVENTEXPR_TO_STREAM while its text in the tree is
  // EVEXPR_TO_STREAM, so the two strings must not be swapped between checks.
  EXPECT_NE(std::string::npos, r.types.find("(EVENTEXPR_TO_STREAM ('all' (EVENTTEMPLATE IDENTIFIER)))")) << r.types;
  r = ParseHarness::parse(std::string(kActionHead) + "print from t in s select rstream t;" + kActionTail);
  EXPECT_NE(std::string::npos,
            r.types.find("(STREAM_QUERY (QUERY_INPUT IDENTIFIER IDENTIFIER) (QUERY_INPUT_PARAMS NO_WINDOW) RSTREAM"
                         " (SELECT IDENTIFIER))"))
      << r.types;
}

TEST(ExpressionGrammar, StreamListeners) {
  auto listener = [](const std::string& text) {
    return ParseHarness::parse(std::string(kActionHead) + text + kActionTail);
  };
  ParseResult colon = listener("from t in ticks select t.price : p { }");
  ParseResult as = listener("from t in ticks select t.price as p { }");
  EXPECT_TRUE(colon.problems.empty()) << allOf(colon.problems);
  EXPECT_NE(std::string::npos,
            colon.tree.find("(STREAM_LISTENER (STREAM_QUERY (QUERY_INPUT t ticks) (QUERY_INPUT_PARAMS NO_WINDOW)"
                            " (SELECT (. t price))) : p "))
      << colon.tree;
  std::string::size_type at = colon.tree.find(" : p ");
  // Without this stop, at + 5 would wrap round to 4 for a missing match and the next comparison
  // would fail with a confusing text.
  ASSERT_NE(std::string::npos, at);
  // The text " : p " is five characters long. With it replaced by " as p ", the two trees must be
  // identical, so the separator is the only difference between the forms.
  EXPECT_EQ(colon.tree.substr(0, at) + " as p " + colon.tree.substr(at + 5), as.tree);

  ParseResult fromStream = listener("from s : v { }");
  EXPECT_TRUE(fromStream.problems.empty());
  // A plain stream is the listener's first child directly, with no STREAM_QUERY node around it.
  EXPECT_NE(std::string::npos, fromStream.tree.find("(STREAM_LISTENER s : v ")) << fromStream.tree;

  // A doubled 'from' is reported once, at the first; the rest is a listener.
  ParseResult doubled = listener("from from t in ticks select t : v { }");
  ASSERT_EQ(1u, doubled.details.size()) << doubled.tree;
  EXPECT_EQ("Syntax error on line 3: unexpected token: 'from'", doubled.problems.front());
  // Column 4 is the first "from", right after the indentation; the second one would be at column
  // 9.
  EXPECT_EQ(4, doubled.details.front().column);
}

// Nesting that the parser would otherwise follow by recursion is refused
// beyond the guard's depth with one problem, and never reaches the end of the
// compiler's stack.
TEST(ExpressionGrammar, DeepNestingIsRefusedOnce) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  // Twenty times the guard's 1000 levels, so each shape passes the limit even if a level of it
  // were counted less than once.
  const int deep = 20000;
  // Each statement nests through a different construct: brackets, call arguments, indexes, signs,
  // casts, templates inside constraints, queries as inputs of queries, and event operators and
  // brackets. A construct that bypassed the guard would show up here.
  const std::vector<std::string> statements = {
      "print " + repeat("(", deep) + "a" + repeat(")", deep) + ";",
      "print " + repeat("f(", deep) + "a" + repeat(")", deep) + ";",
      "print a" + repeat("[a", deep) + repeat("]", deep) + ";",
      "print " + repeat("-", deep) + "a;",
      "print " + repeat("<integer>", deep) + "a;",
      "print " + repeat("all A(x = ", deep) + "1" + repeat(")", deep) + ";",
      "print " + repeat("from t in ", deep) + "s" + repeat(" select t", deep) + ";",
      "on " + repeat("not ", deep) + "A() {}",
      "on " + repeat("(", deep) + "A()" + repeat(")", deep) + " {}",
  };
  for (const std::string& statement : statements) {
    ParseResult r = ParseHarness::parse(std::string(kActionHead) + statement + kActionTail);
    // The statements run to tens of thousands of characters or more, so the message shows only the
    // first 40, enough to recognise the shape.
    ASSERT_FALSE(r.problems.empty()) << statement.substr(0, 40);
    EXPECT_EQ("Syntax error on line 3: Nesting too deep: more than 1000 levels", r.problems.front()) << statement.substr(0, 40);
    // Counts copies of the first problem only. Other problems may follow it, but the refusal
    // itself must not be repeated while the nested calls unwind.
    EXPECT_EQ(1, std::count(r.problems.begin(), r.problems.end(), r.problems.front()))
        << statement.substr(0, 40) << ": " << allOf(r.problems);
  }
  // Well inside the limit the same shapes parse.
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print " + repeat("(", 500) + "a" +
                                      repeat(")", 500) + " + " + repeat("<integer>", 300) + "a;" + kActionTail);
  // The message is built only when the check fails, that is when there is a problem, so front() is
  // not called on an empty vector. The 500 brackets and 300 casts are the two sides of a sum, so
  // their depths do not add up.
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
}

// Long operator, member, index and call chains loop in the parser; only
// their tree grows deep, one level a step, and the compiler refuses such a
// tree, measured without recursion, instead of handing it to the walkers.
TEST(ExpressionGrammar, LongChainsParseWithoutRecursionAndDeepTreesAreRefused) {
  // Appends the step to the first term in a loop, so 99,999 steps of " + a" after "a" make a sum
  // of 100,000 terms.
  auto chain = [](const std::string& first, const std::string& step, int steps) {
    std::string text = first;
    for (int i = 0; i < steps; ++i) text += step;
    return text;
  };
  const struct {
    const char* what;
    std::string expression;
  } chains[] = {
      {"100,000-term sum", chain("a", " + a", 99999)},
      {"100,000-step member chain", chain("a", ".b", 100000)},
      {"mixed operators", chain("a", " * a - a", 50000)},
      {"index chain", chain("a", "[0]", 100000)},
      {"call chain", chain("f", "()", 100000)},
      {"comparison chain", chain("a", " < a", 100000)},
  };
  for (const auto& c : chains) {
    // A mixed step " * a - a" adds one more '-' on top of the tree and a small product below it,
    // so 50,000 steps give a depth of about 50,000, still far over the limit.
    ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print " + c.expression + ";" + kActionTail);
    ASSERT_EQ(1u, r.problems.size()) << c.what << ": " << allOf(r.problems);
    // The limit is 10000 here and not the 1000 of the nesting guard: these chains get through the
    // parser and are refused for the depth of the finished tree.
    EXPECT_EQ("Syntax error on line 3: Nesting too deep: more than 10000 levels", r.problems.front()) << c.what;
    // A refused tree is not handed out at all, not even in part.
    EXPECT_EQ("", r.tree) << c.what;
  }
  // Within the limit the same chains are trees.
  ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print " + chain("a", " + a", 5000) + " + " +
                                      chain("a", ".b", 4000) + ";" + kActionTail);
  // The two chains sit side by side under the last '+', so the depth is that of the longer one,
  // about 5,000 levels, and not the sum of both.
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_NE("", r.tree);
  // The refusal also guards the entry rules that are not a whole unit.
  ParseResult derived = ParseHarness::parseEntry("{" + chain("a", ".b", 100000) + "}",
                                                 com::veloq::zavuvivivu::Compiler::Entry::typeDeriver);
  ASSERT_EQ(1u, derived.problems.size()) << allOf(derived.problems);
  EXPECT_EQ("Syntax error on line 1: Nesting too deep: more than 10000 levels", derived.problems.front());
}

// Constructs that the parser follows by recursion, written 100,000 deep:
// refused at the nesting guard's limit with one problem.
TEST(ExpressionGrammar, HundredThousandFoldNestingIsOneProblem) {
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  // Hides the imported repeat() inside this test. Reserving first avoids repeated reallocation,
  // since "sequence<" 100,000 times is already 900,000 characters.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const int deep = 100000;
  // Each entry pairs an expression with the column at which its refusal is expected, which pins
  // the guard to an exact level and not merely to some point beyond the limit.
  const struct {
    const char* what;
    std::string expression;
    // The token ahead when the level past the limit is entered, after the
    // 10 characters of "    print ". The action's block holds the first
    // level, so the 1000th construct is refused: at the operand after its
    // sign, bracket or cast, or at its own first token for a display or a
    // type with arguments.
    int column;
  } nestings[] = {
      {"parentheses", repeat("(", deep) + "a" + repeat(")", deep), 10 + 1000},
      {"signs", repeat("-", deep) + "a", 10 + 1000},
      {"casts", repeat("<integer>", deep) + "a", 10 + 9 * 1000},
      {"sequence displays", repeat("[", deep) + repeat("]", deep), 10 + 999},
      {"type arguments", "new " + repeat("sequence<", deep) + "integer" + repeat(">", deep), 14 + 9 * 999},
  };
  for (const auto& n : nestings) {
    ParseResult r = ParseHarness::parse(std::string(kActionHead) + "print " + n.expression + ";" + kActionTail);
    // One problem in total, not just one of this kind: the tens of thousands of closing brackets
    // left over must not set off further errors.
    ASSERT_EQ(1u, r.details.size()) << n.what << ": " << allOf(r.problems);
    EXPECT_EQ("Nesting too deep: more than 1000 levels", r.details.front().message) << n.what;
    EXPECT_TRUE(r.details.front().error && r.details.front().syntax) << n.what;
    EXPECT_EQ(3, r.details.front().line) << n.what;
    // For parentheses the 1000th '(' is at column 1009 and the refusal comes at the token after
    // it, 1010. A sequence display is refused at its own '[', so at 1009. "<integer>" and
    // "sequence<" are nine characters each, which gives 10 + 9000 = 9010 for casts and, after "new
    // ", 14 + 8991 = 9005 for type arguments.
    EXPECT_EQ(n.column, r.details.front().column) << n.what;
    EXPECT_EQ("", r.tree) << n.what;
  }
}

// The expression rules try whole nested constructs before parsing them for
// real (a 'within' after a parenthesised event expression, a named field
// constraint, a join or a second input of a query). Speculative results are
// memoised, so each level of nesting adds the same number of rule calls
// instead of multiplying them, and the memo changes neither trees nor
// problems.
TEST(ExpressionPredicates, NestingCostsLinearWork) {
  // Wraps from the inside out, so nest("(", "A()", ")", 2) gives "((A()))".
  auto nest = [](const std::string& open, const std::string& inner, const std::string& close, int depth) {
    std::string text = inner;
    for (int i = 0; i < depth; ++i) text = open + text + close;
    return text;
  };
  // One shape for each kind of trial parse: a bracketed event expression, a named constraint and a
  // query input. The lambdas refer to nest by reference, which holds because it lives as long as
  // the vector does.
  const std::vector<std::function<std::string(int)>> shapes = {
      [&](int depth) { return "on " + nest("(", "A()", ")", depth) + " {}"; },
      [&](int depth) { return "print " + nest("all A(x = ", "1", ")", depth) + ";"; },
      [&](int depth) { return "print " + nest("from t in ", "s", " select t", depth) + ";"; },
  };
  for (const auto& shape : shapes) {
    auto unit = [&](int depth) { return std::string(kActionHead) + shape(depth) + kActionTail; };
    // Small depths, so that a parse without the memo fails here quickly.
    const long at4 = countRuleCalls(unit(4), true).ruleCalls;
    const long at8 = countRuleCalls(unit(8), true).ruleCalls;
    const long at12 = countRuleCalls(unit(12), true).ruleCalls;
    // Rules out a counter that stays at zero, which would satisfy the equality below without
    // measuring anything.
    EXPECT_GT(at4, 0);
    // If each level adds k calls, both differences are 4k. If each level doubled the work instead,
    // the second difference would be 16 times the first: 4096 - 256 = 3840 against 256 - 16 = 240.
    EXPECT_EQ(at8 - at4, at12 - at8) << shape(2) << ": " << at4 << " " << at8 << " " << at12;

    const CountedParse memo = countRuleCalls(unit(6), true);
    // The same unit with the memo switched off. The depth stays at 6 because this run pays the
    // full price of the repeated trials.
    const CountedParse plain = countRuleCalls(unit(6), false);
    EXPECT_EQ(plain.tree, memo.tree);
    EXPECT_EQ(plain.problems, memo.problems);
    EXPECT_TRUE(memo.problems.empty()) << allOf(memo.problems);
    // The memo must actually save calls; with equal counts the linear growth above would say
    // nothing about it.
    EXPECT_LT(memo.ruleCalls, plain.ruleCalls) << shape(2);
  }
}

}  // namespace
