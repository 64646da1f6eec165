// The text form of embedded event expressions: which texts are accepted,
// the trees they give, and the errors of those that are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "types/CompilerException.h"
#include "java/expressions/EmbeddedEventExpressionSyntax.h"

namespace com::veloq::zavuvivivu {
namespace {

// One text and the tree expected for it. In list form a node with children is printed in
// parentheses, its own text first and theirs after it, and a leaf as its text alone. A() therefore
// reads ( A A ): a template node that took the text A, and below it the identifier A.
struct TreeCase {
  const char* text;
  const char* tree;  // the runtime's list form
};

class EmbeddedSyntaxTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(EmbeddedSyntaxTrees, ParsesToTree) {
  EXPECT_EQ(EmbeddedEventExpressionSyntax::treeText(GetParam().text), GetParam().tree) << GetParam().text;
}

// Several trees show what the parser drops. Grouping parentheses and a leading plus leave no node,
// and neither does the question mark of a timer: within(?) has the event as its only child and
// wait(?) is a bare leaf. The # of #and is gone too, having only made a keyword usable as a name.
// A chain of -> leans left, so A() -> B() -> C() groups A and B first, while within takes just the
// B() before it unless parentheses widen it. A named range has the name as its first child, before
// the two bounds.
INSTANTIATE_TEST_SUITE_P(
    Texts, EmbeddedSyntaxTrees,
    ::testing::Values(
        // The whole-text "all" form, with or without a coassignment.
        TreeCase{"all A()", " ( all ( A A ) )"}, TreeCase{"all A():a", " ( all ( : ( A A ) a ) )"},
        TreeCase{"all A() -> B()", " ( -> ( all ( A A ) ) ( B B ) )"},
        TreeCase{"not all A()", " ( not ( all ( A A ) ) )"}, TreeCase{"not not A()", " ( not ( not ( A A ) ) )"},
        // Precedence: -> or xor and, all, not, within.
        TreeCase{"A() -> B() or C() xor D() and E()",
                 " ( -> ( A A ) ( or ( B B ) ( xor ( C C ) ( and ( D D ) ( E E ) ) ) ) )"},
        TreeCase{"A() -> B() -> C()", " ( -> ( -> ( A A ) ( B B ) ) ( C C ) )"},
        TreeCase{"A() -> B() within(5.0)", " ( -> ( A A ) ( within ( B B ) 5.0 ) )"},
        TreeCase{"(A() -> B()) within(5.0)", " ( within ( -> ( A A ) ( B B ) ) 5.0 )"},
        TreeCase{"(A() within(1.0)) within(2.0)", " ( within ( within ( A A ) 1.0 ) 2.0 )"},
        TreeCase{"A() within(-5.0)", " ( within ( A A ) ( - 5.0 ) )"}, TreeCase{"A() within(?)", " ( within ( A A ) )"},
        TreeCase{"wait(+1.0)", " ( wait 1.0 )"}, TreeCase{"wait(?)", " wait"},
        TreeCase{"unmatched A()", " ( unmatched ( A A ) )"}, TreeCase{"completed A():c", " ( completed ( : ( A A ) c ) )"},
        TreeCase{"A():#and", " ( : ( A A ) and )"}, TreeCase{"a.b.C()", " ( . ( . ( . a b ) C ) )"},
        TreeCase{"#in()", " ( in in )"},
        // Field lists.
        TreeCase{"A(1, *, x = *, > 2.5, y <= ?, [1 : 5), z in (0 : 10])",
                 " ( A A ( EVEQUAL 1 ) * ( NAMEDWILDCARD x ) ( > 2.5 ) ( <= y ) ( : ( [ 1 ) ( ) 5 ) ) ( : z ( ( 0 ) ( ] "
                 "10 ) ) )"},
        TreeCase{"A(?)", " ( A A EVEQUALQUESTION )"}, TreeCase{"A(= ?)", " ( A A = )"},
        TreeCase{"A([? : ?))", " ( A A ( : [ ) ) )"}, TreeCase{"A(-5)", " ( A A ( EVEQUAL ( - 5 ) ) )"},
        TreeCase{"A(+5)", " ( A A ( EVEQUAL 5 ) )"}, TreeCase{"A(-1.5)", " ( A A ( EVEQUAL ( - 1.5 ) ) )"},
        TreeCase{"A((1.0, 2.0, -3.0, 4.0))", " ( A A ( EVEQUAL ( ( 1.0 2.0 ( - 3.0 ) 4.0 ) ) )"},
        TreeCase{"A(\"a\\\"b\", true, false)", " ( A A ( EVEQUAL \"a\\\"b\" ) ( EVEQUAL true ) ( EVEQUAL false ) )"},
        TreeCase{"A(0x1F, 017, 1e3)", " ( A A ( EVEQUAL 0x1F ) ( EVEQUAL 017 ) ( EVEQUAL 1e3 ) )"},
        // at() with five and six fields, sets and lists.
        TreeCase{"at(*/5, *, [1, 3:5], *, *)",
                 " ( at ( AT_FIELD ( * 5 ) ) ( AT_FIELD * ) ( AT_FIELD ( AT_EXPR 1 ) ( : 3 5 ) ) ( AT_FIELD * ) "
                 "( AT_FIELD * ) )"},
        TreeCase{"at(1, 2, 3, 4, 5, -6)",
                 " ( at ( AT_FIELD ( AT_EXPR 1 ) ) ( AT_FIELD ( AT_EXPR 2 ) ) ( AT_FIELD ( AT_EXPR 3 ) ) ( AT_FIELD "
                 "( AT_EXPR 4 ) ) ( AT_FIELD ( AT_EXPR 5 ) ) ( AT_FIELD ( AT_EXPR ( - 6 ) ) ) )"}));

struct ErrorCase {
  const char* text;
  const char* message;  // the start of the message
  const char* type;
};

class EmbeddedSyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EmbeddedSyntaxErrors, RefusesText) {
  try {
    EmbeddedEventExpressionSyntax::treeText(GetParam().text);
    // By default FAIL records the failure and returns without throwing, so the handler below
    // cannot swallow it. An exception of another class leaves the body and is reported by the
    // framework.
    FAIL() << "accepted " << GetParam().text;
  } catch (const CompilerException& e) {
    // The whole message has to match, line and column included, so a change in how a token is
    // named or columns are counted shows up here.
    EXPECT_EQ(std::string(e.what()), GetParam().message) << GetParam().text;
    EXPECT_STREQ(e.getType(), GetParam().type);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EmbeddedSyntaxErrors,
    ::testing::Values(
        ErrorCase{"all all A()", "Parse error in EmbeddedEventExpression: line 1:5: unexpected token: all",
                  "ParseException"},
        ErrorCase{"A() within(5)",
                  "Parse error in EmbeddedEventExpression: line 1:12: expecting question mark, found '5'",
                  "ParseException"},
        ErrorCase{"A() within 5.0",
                  "Parse error in EmbeddedEventExpression: line 1:12: expecting a left parenthesis '(', found "
                  "'5.0'",
                  "ParseException"},
        ErrorCase{"A() B()", "Parse error in EmbeddedEventExpression: line 1:5: unexpected token: B", "ParseException"},
        ErrorCase{"A() within(1.0) within(2.0)",
                  "Parse error in EmbeddedEventExpression: line 1:17: expecting EOF, found 'within'", "ParseException"},
        ErrorCase{"at(1, 2, 3, 4)", "Parse error in EmbeddedEventExpression: line 1:14: expecting a comma, found ')'",
                  "ParseException"},
        ErrorCase{"at(1, 2, 3, 4, 5, 6, 7)",
                  "Parse error in EmbeddedEventExpression: line 1:20: expecting a right parenthesis ')', found ','",
                  "ParseException"},
        ErrorCase{"%", "Lexer error in EmbeddedEventExpression: line 1:1: unexpected char: '%'", "CompilerException"},
        ErrorCase{"", "Parse error in EmbeddedEventExpression: line 1:1: unexpected end of file", "ParseException"},
        ErrorCase{"  \n ", "Parse error in EmbeddedEventExpression: line 2:2: unexpected end of file",
                  "ParseException"},
        ErrorCase{"A((1, 2, 3, 4))",
                  "Parse error in EmbeddedEventExpression: line 1:5: expecting a colon, found ','",
                  "ParseException"}));

// One vocabulary for lexer, parser and generator: 85 types with the
// display names the parser's error messages quote.
TEST(EmbeddedSyntaxTokens, TheVocabularyHasItsEightyFiveDisplayNames) {
  // The position in this list is the type number, so the order matters as much as the wording: "an
  // identifier" stands at 24 and INTEGER at 65, numbers the tests below spell out. A name inserted
  // in the middle would shift every type after it.
  const std::vector<std::string> expected = {
      "<0>", "EOF", "<2>", "NULL_TREE_LOOKAHEAD", "OPTIMISEDALL", "followby operator", "\"or\"", "\"xor\"",
      "\"and\"", "\"all\"", "\"not\"", "\"wait\"", "WAITQUESTION", "\"within\"", "WITHINQUESTION", "\"at\"",
      "AT_FIELD", "AT_EXPR", "AT_DIVISOR", "AT_RANGE", "AT_WILDCARD", "\"unmatched\"", "\"completed\"", "a colon",
      "an identifier", "EVENTTEMPLATE", "WILDCARD", "NAMEDWILDCARD", "EVEQUAL", "EVLESSTHAN", "EVLESSTHANEQUAL",
      "EVGREATERTHAN", "EVGREATERTHANEQUAL", "EVEQUALQUESTION", "EVLESSTHANQUESTION", "EVLESSTHANEQUALQUESTION",
      "EVGREATERTHANQUESTION", "EVGREATERTHANEQUALQUESTION", "NAMEDEVEQUAL", "NAMEDEVLESSTHAN",
      "NAMEDEVLESSTHANEQUAL", "NAMEDEVGREATERTHAN", "NAMEDEVGREATERTHANEQUAL", "NAMEDEVEQUALQUESTION",
      "NAMEDEVLESSTHANQUESTION", "NAMEDEVLESSTHANEQUALQUESTION", "NAMEDEVGREATERTHANQUESTION",
      "NAMEDEVGREATERTHANEQUALQUESTION", "RANGE", "NAMEDRANGE", "a left bracket '['", "a left parenthesis '('",
      "LBRACKETQUESTION", "LPARENQUESTION", "a right bracket ']'", "a right parenthesis ')'", "RBRACKETQUESTION",
      "RPARENQUESTION", "\"false\"", "\"true\"", "STRING", "DOT", "FLOATMINUS", "FLOAT", "MINUS", "INTEGER",
      "question mark", "a comma", "an asterisk", "a divide", "equality operator '='", "\"in\"", "less than operator",
      "less than or equal to operator", "greater than operator", "greater than or equal to operator", "PLUS",
      "LETTER", "IDCHAR", "DIGIT", "OCTDIGIT", "HEXDIGIT", "EXPONENT", "ESC", "WHITESPACE"};
  EXPECT_EQ(EmbeddedEventExpressionSyntax::tokenNames(), expected);
}

// The lexer alone: identifiers with "#", numbers that end where their
// alternative does, operators apart from their neighbours.
TEST(EmbeddedSyntaxTokens, TextsGiveTheirTokens) {
  using T = EmbeddedEventExpressionSyntax::Token;
  using Tokens = std::vector<T>;
  // These repeat positions in the list of display names, as do the bare 71 ("in") and 61 (the dot)
  // in the cases.
  enum { kIdentifier = 24, kInteger = 65, kFloat = 63, kString = 60, kEqual = 70, kLessThan = 72, kFollowBy = 5 };
  // Where a longer number cannot be completed the lexer ends the token early: 08 gives 0 and 8
  // since 8 is no octal digit, 1e gives 1 and e for want of exponent digits, and 0X1F splits
  // because only a small x opens a hexadecimal number. The token's text is the source text
  // untouched, so #in keeps its # here, unlike in the tree, and a string keeps its quotes and
  // backslashes.
  const struct {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"#in", {{kIdentifier, "#in"}}},
      {"in", {{71, "in"}}},
      {"08", {{kInteger, "0"}, {kInteger, "8"}}},
      {"017 0", {{kInteger, "017"}, {kInteger, "0"}}},
      {"0X1F", {{kInteger, "0"}, {kIdentifier, "X1F"}}},
      {"0x1F 0xff", {{kInteger, "0x1F"}, {kInteger, "0xff"}}},
      {"1.5 10. 3.2e-4 1.e5 1e5 2E+10 .5 .5e3",
       {{kFloat, "1.5"}, {kFloat, "10."}, {kFloat, "3.2e-4"}, {kFloat, "1.e5"}, {kFloat, "1e5"}, {kFloat, "2E+10"},
        {kFloat, ".5"}, {kFloat, ".5e3"}}},
      {"1e 1abc", {{kInteger, "1"}, {kIdentifier, "e"}, {kInteger, "1"}, {kIdentifier, "abc"}}},
      {"a.b", {{kIdentifier, "a"}, {61, "."}, {kIdentifier, "b"}}},
      {"< =", {{kLessThan, "<"}, {kEqual, "="}}},
      {"a->b", {{kIdentifier, "a"}, {kFollowBy, "->"}, {kIdentifier, "b"}}},
      {R"("a\"b\\c\n\t")", {{kString, R"("a\"b\\c\n\t")"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(EmbeddedEventExpressionSyntax::tokens(c.text), c.tokens) << c.text;
}

TEST(EmbeddedSyntaxTokens, BadTextsAreLexerErrors) {
  // Here the lexer does not fall back to a shorter token: after 1.5e and 0x no fitting digit
  // follows and the text is refused, whereas 1e splits in two. The others are a character outside
  // the language, an unclosed string, a # with no name after it, an unknown escape (\q) and a raw
  // control character.
  for (const char* text : {"1.5e", "a@", "\"open", "0x", "0xg", "#1", "#", "\"a\\qb\"", "\"\x01\""}) {
    try {
      EmbeddedEventExpressionSyntax::tokens(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const CompilerException& e) {
      // Searching backwards from position 0 can match only at the front, so this tests for the
      // prefix and leaves the runtime's part of the message open.
      EXPECT_EQ(std::string(e.what()).rfind("Lexer error in EmbeddedEventExpression: ", 0), 0u) << e.what();
    }
  }
}

// The field list's nodes carry the types the generator walks by: retyped
// operators, imaginary nodes, nothing for the punctuation.
TEST(EmbeddedSyntaxTrees, FieldConstraintsAreRetyped) {
  // The type tells apart what the text does not. "> 2.5" is 31 (EVGREATERTHAN), while "y <= ?" is
  // 45 (NAMEDEVLESSTHANEQUALQUESTION), which records both the name and the parameter although the
  // question mark has no node. Both ranges print as a colon, but the unnamed one is 48 and the one
  // for z is 49.
  EXPECT_EQ(EmbeddedEventExpressionSyntax::typedTreeText("A(1, *, x = *, > 2.5, y <= ?, [1 : 5), z in (0 : 10])"),
            " ( 25:A 24:A ( 28:EVEQUAL 65:1 ) 26:* ( 27:NAMEDWILDCARD 24:x ) ( 31:> 63:2.5 ) ( 45:<= 24:y ) "
            "( 48:: ( 50:[ 65:1 ) ( 55:) 65:5 ) ) ( 49:: 24:z ( 51:( 65:0 ) ( 54:] 65:10 ) ) )");
  // The minus before a float is 62 (FLOATMINUS); the plain list form prints just "-" and could not
  // show that.
  EXPECT_EQ(EmbeddedEventExpressionSyntax::typedTreeText("A(-1.5)"), " ( 25:A 24:A ( 28:EVEQUAL ( 62:- 63:1.5 ) ) )");
}

// Nesting that would otherwise recurse once per level in the parser, the
// walk and the deletion of the tree.
TEST(EmbeddedSyntaxLimits, RefusesDeepNestingAndChainsButNotTheLimitItself) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Each text reaches depth in its own way. Parentheses nest the parser but leave no nodes, and
  // nots nest as operands. The -> chain and the dotted name have no nesting in the source, yet
  // their trees lean left and grow one level per link. The longest, the chain, is 700003 bytes,
  // below kMaxTextLength, so the length check does not answer first.
  const std::string deepParens = repeat("(", 100000) + "A()" + repeat(")", 100000);
  const std::string deepNots = repeat("not ", 100000) + "A()";
  const std::string longChain = "A()" + repeat(" -> A()", 100000);
  const std::string longName = "a" + repeat(".a", 100000) + "()";
  for (const std::string* text : {&deepParens, &deepNots, &longChain, &longName}) {
    try {
      EmbeddedEventExpressionSyntax::treeText(*text);
      FAIL() << "accepted a text of " << text->size() << " bytes";
    } catch (const CompilerException& e) {
      EXPECT_STREQ(e.what(), "Parse error in EmbeddedEventExpression: expression nested too deeply");
      EXPECT_STREQ(e.getType(), "ParseException");
    }
  }
  // 200 levels stay below kMaxNesting (256), first as nested operands and then as a chain without
  // any parentheses.
  EXPECT_NO_THROW(EmbeddedEventExpressionSyntax::treeText(repeat("(", 200) + "A()" + repeat(")", 200)));
  EXPECT_NO_THROW(EmbeddedEventExpressionSyntax::treeText("A()" + repeat(" and B()", 200)));
}

// A field list as long as a text may be is one long chain of siblings.
TEST(EmbeddedSyntaxLimits, LongestFieldListsAreReadAndRefusedWithoutExhaustingTheStack) {
  // The loop ends at 1048573 bytes: at 1048571 adding 3 still stays below 1048576, so one more
  // ",1" goes in, and at 1048573 it does not. Closing the list gives 1048574 or 1048575 bytes, so
  // both texts pass the length check and reach the parser with 524286 fields.
  std::string fields = "A(1";
  while (fields.size() + 3 < EmbeddedEventExpressionSyntax::kMaxTextLength) fields += ",1";
  EXPECT_NO_THROW(EmbeddedEventExpressionSyntax::treeText(fields + ")"));
  // The empty field after the last comma is met only at the very end, so whatever was built for
  // the fields before it has to be discarded while the exception unwinds.
  EXPECT_THROW(EmbeddedEventExpressionSyntax::treeText(fields + ",)"), CompilerException);
}

// Texts made of the language's own pieces in random order: each is read or
// refused with a CompilerException, never anything else.
TEST(EmbeddedSyntaxLimits, RandomTextsAreReadOrRefusedCleanly) {
  const char* const pieces[] = {"A", "x", "(", ")", "[", "]", ",", ":", "=", "<", "<=", ">", ">=", "?", "*", "/",
                                "-", "+", "->", "1", "-2", "0x1F", "1.5", ".", "\"s\"", "all", "not", "and", "or",
                                "xor", "within", "wait", "at", "in", "true", "unmatched", "completed", "#all", " "};
  // The fixed seed makes every run try the same 5000 texts, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The lowest bits of such a generator
    // repeat after short periods, so the next line drops eight of them.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffu;
  };
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    // Between 0 and 23 pieces; 0 gives the empty text, which is a refusal like others.
    const unsigned length = next() % 24;
    // Pieces are joined without a separator unless " " is drawn, so neighbours can fuse into new
    // tokens: "<" and "=" become "<=", and "1" before "1.5" reads as 11.5.
    for (unsigned i = 0; i < length; ++i) text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    try {
      EmbeddedEventExpressionSyntax::treeText(text);
    } catch (const CompilerException&) {
    } catch (...) {
      // Reached only by an exception of another class; a CompilerException is an accepted outcome
      // and ends in the empty handler above.
      ADD_FAILURE() << "unexpected exception for " << text;
    }
  }
}

TEST(EmbeddedSyntaxLimits, RefusesTextOverOneMebibyte) {
  // The spaces alone fill the limit, and the three other characters bring the text to 1048579
  // bytes. Apart from its length it is a plain A(), so nothing but the length check has cause to
  // refuse it.
  const std::string text = "A(" + std::string(EmbeddedEventExpressionSyntax::kMaxTextLength, ' ') + ")";
  try {
    EmbeddedEventExpressionSyntax::treeText(text);
    FAIL();
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.what(), "Parse error in EmbeddedEventExpression: expression text too long");
    EXPECT_STREQ(e.getType(), "ParseException");
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
