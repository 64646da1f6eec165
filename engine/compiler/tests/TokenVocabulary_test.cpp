// The token vocabulary is fixed: the tree walkers test node types by number,
// so the generated recognisers must use exactly these numbers, and messages
// show the display names of EngineProgramParserTokenNames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineProgramLexer.h"
#include "EngineProgramParser.h"

// Checks one hand-written table of token types against three things: the constants the recognisers
// were generated with, the parser's display names, and the types a running lexer returns. Each row
// carries a literal number beside the generated constant, so a renumbered grammar shows up as a
// mismatch instead of passing unnoticed. The first test proves the table is gapless and agrees
// with constants and names; the second feeds the keyword spellings through a lexer; the third
// covers the name slots below the table. The name array is declared outside the unnamed namespace
// because inside it the declaration would mean a different, internal variable.
extern pANTLR3_UINT8 EngineProgramParserTokenNames[];

namespace {

// One row of the vocabulary. The macros paste or name the generated constant directly, so a token
// type that the generated headers lack stops the build rather than failing a test.
struct Token {
  // Starts at 4, because the ANTLR runtime keeps 0 to 3 for its own types.
  unsigned expected;   // the number the vocabulary fixes
  unsigned generated;  // the number the generated recognisers use
  // Keyword rows keep the single quotes inside the string, as in 'package', and the lexer test
  // strips them to get source text.
  std::string name;    // its entry in EngineProgramParserTokenNames
};

// A named token type: its display name is its name.
#define NAMED(name, number) Token{number, name, #name}
// A keyword or literal token: the lexer rule is T__<number>, the display name
// the text in single quotes.
#define KEYWORD(number, text) Token{number, T__##number, "'" text "'"}

// Imaginary node types, lexer tokens (fragments and skipped ones included),
// then the keywords and literals, in number order.
const Token kVocabulary[] = {
    NAMED(ANNOTATION, 4), NAMED(ACTION_ID, 5), NAMED(BLOCK, 6), NAMED(UNARY_MINUS, 7), NAMED(UNARY_PLUS, 8),
    NAMED(WILDCARD, 9), NAMED(NAMEDWILDCARD, 10), NAMED(RANGE, 11), NAMED(NAMEDRANGE, 12),
    NAMED(SIMPLE_ROUTINE_CALL, 13), NAMED(ROUTINE_CALL, 14), NAMED(CONSTRUCTOR, 15), NAMED(METHOD_CALL, 16),
    NAMED(SELF_CALL, 17), NAMED(OTHER_CALL, 18), NAMED(DYNAMIC_CALL, 19), NAMED(ACTION_PARAMS, 20),
    NAMED(ACTION_RETURN, 21), NAMED(IMPLICITSELF, 22), NAMED(IMPLICITSELF_CLOSURE, 23), NAMED(ONALL, 24),
    NAMED(EVEQUAL, 25), NAMED(EVLESSTHAN, 26), NAMED(EVLESSTHANEQUAL, 27), NAMED(EVGREATERTHAN, 28),
    NAMED(EVGREATERTHANEQUAL, 29), NAMED(NAMEDEVEQUAL, 30), NAMED(NAMEDEVLESSTHAN, 31),
    NAMED(NAMEDEVLESSTHANEQUAL, 32), NAMED(NAMEDEVGREATERTHAN, 33), NAMED(NAMEDEVGREATERTHANEQUAL, 34),
    NAMED(VARIABLEDECL, 35), NAMED(MEMBERDECL, 36), NAMED(EVENTTEMPLATE, 37), NAMED(TYPEIDENTIFIER, 38),
    NAMED(AT_FIELD, 39), NAMED(AT_DIVISOR, 40), NAMED(AT_WILDCARD, 41), NAMED(AT_EXPR, 42), NAMED(AT_RANGE, 43),
    NAMED(SEQUENCE_DISPLAY, 44), NAMED(DICTIONARY_DISPLAY, 45), NAMED(STATIC_METHOD, 46),
    NAMED(STATIC_METHOD_EXPR, 47), NAMED(ACTION_PROTOTYPE, 48), NAMED(ACTION_BODY, 49),
    NAMED(LISTENER_ACTION, 50), NAMED(CLOSUREDOT, 51), NAMED(OLD_STYLE_ON, 52), NAMED(RSTREAM, 53),
    NAMED(EVENTEXPR_TO_STREAM, 54), NAMED(QUERY_INPUT, 55), NAMED(QUERY_INPUT_PARAMS, 56), NAMED(NO_WINDOW, 57),
    NAMED(UNBOUNDED_WINDOW, 58), NAMED(BOUNDED_WINDOW, 59), NAMED(WITH_UNIQUE, 60), NAMED(PARTITION_BY, 61),
    NAMED(RETAIN, 62), NAMED(WITHIN, 63), NAMED(AGGREGATE_PARAMS, 64), NAMED(AGGREGATE_RETURN, 65),
    NAMED(STREAM_QUERY, 66), NAMED(STREAM_LISTENER, 67), NAMED(SELECT, 68), NAMED(EQUIJOINKEY, 69),
    NAMED(UNLEXABLE, 70), NAMED(AGGREGATECALL, 71), NAMED(EVERY, 72), NAMED(AGGREGATESELECT, 73),
    NAMED(ASSIGNINIT, 74), NAMED(GROUP_BY, 75), NAMED(HAVING, 76), NAMED(LOGIF, 77), NAMED(GROUPKEY, 78),
    NAMED(DUMMYAST, 79), NAMED(TRY, 80), NAMED(CATCH, 81), NAMED(IFPRESENT, 82), NAMED(IFPRESENT_INI, 83),
    NAMED(CAST_TO, 84), NAMED(RSHIFT, 85),
    NAMED(BOM, 86), NAMED(LCURLY, 87), NAMED(RCURLY, 88), NAMED(DOT, 89), NAMED(SEMICOLON, 90),
    NAMED(STRING, 91), NAMED(LPAREN, 92), NAMED(RPAREN, 93), NAMED(LESSTHAN, 94), NAMED(ASSIGN, 95),
    NAMED(GREATERTHAN, 96), NAMED(COMMA, 97), NAMED(EQUAL, 98), NAMED(COLON, 99), NAMED(FOLLOWBY, 100),
    NAMED(LBRACKET, 101), NAMED(RBRACKET, 102), NAMED(ASTERISK, 103), NAMED(DIV, 104), NAMED(LSHIFT, 105),
    NAMED(LESSTHANEQUAL, 106), NAMED(GREATERTHANEQUAL, 107), NAMED(NOTEQUAL, 108), NAMED(PLUS, 109),
    NAMED(MINUS, 110), NAMED(MOD, 111), NAMED(WHOLENUMDOT, 112), NAMED(DECIMAL, 113), NAMED(INTEGER, 114),
    NAMED(IDENTIFIER, 115), NAMED(HASH_PREFIXED_IDENTIFIER, 116),
    NAMED(STREAMQUERY_HARDRESERVEDKEYWORDS_LIST, 117), NAMED(SOFTRESERVEDKEYWORDS_LIST, 118),
    NAMED(STREAMQUERY_RESERVEDKEYWORDS_LIST, 119), NAMED(HARDRESERVEDKEYWORDS_LIST, 120), NAMED(FLOAT, 121),
    NAMED(LETTER, 122), NAMED(IDCHAR, 123), NAMED(DIGIT, 124), NAMED(HEXDIGIT, 125), NAMED(EXPONENT, 126),
    NAMED(WHOLENUM, 127), NAMED(ESC, 128), NAMED(NON_UNICODE_WHITESPACE, 129), NAMED(UNICODE_ZS, 130),
    NAMED(UNICODE_ZP, 131), NAMED(UNICODE_ZL, 132), NAMED(WS, 133), NAMED(COMMENT, 134), NAMED(ML_COMMENT, 135),
    KEYWORD(136, "package"), KEYWORD(137, "using"), KEYWORD(138, "monitor"), KEYWORD(139, "persistent"),
    KEYWORD(140, "import"), KEYWORD(141, "as"), KEYWORD(142, "@"), KEYWORD(143, "event"),
    KEYWORD(144, "aggregate"), KEYWORD(145, "bounded"), KEYWORD(146, "unbounded"), KEYWORD(147, "decimal"),
    KEYWORD(148, "float"), KEYWORD(149, "integer"), KEYWORD(150, "string"), KEYWORD(151, "boolean"),
    KEYWORD(152, "any"), KEYWORD(153, "sequence"), KEYWORD(154, "optional"), KEYWORD(155, "dictionary"),
    KEYWORD(156, "action"), KEYWORD(157, "stream"), KEYWORD(158, "constant"), KEYWORD(159, "wildcard"),
    KEYWORD(160, "static"), KEYWORD(161, "returns"), KEYWORD(162, "die"), KEYWORD(163, "break"),
    KEYWORD(164, "continue"), KEYWORD(165, "print"), KEYWORD(166, "log"), KEYWORD(167, "at"),
    KEYWORD(168, "try"), KEYWORD(169, "catch"), KEYWORD(170, "on"), KEYWORD(171, "if"), KEYWORD(172, "then"),
    KEYWORD(173, "else"), KEYWORD(174, "ifpresent"), KEYWORD(175, "switch"), KEYWORD(176, "case"),
    KEYWORD(177, "default"), KEYWORD(178, "while"), KEYWORD(179, "for"), KEYWORD(180, "in"),
    KEYWORD(181, "spawn"), KEYWORD(182, "to"), KEYWORD(183, "emit"), KEYWORD(184, "route"),
    KEYWORD(185, "enqueue"), KEYWORD(186, "send"), KEYWORD(187, "return"), KEYWORD(188, "throw"),
    KEYWORD(189, "or"), KEYWORD(190, "xor"), KEYWORD(191, "and"), KEYWORD(192, "all"), KEYWORD(193, "not"),
    KEYWORD(194, "within"), KEYWORD(195, "unmatched"), KEYWORD(196, "completed"), KEYWORD(197, "wait"),
    KEYWORD(198, "currentTime"), KEYWORD(199, "new"), KEYWORD(200, "false"), KEYWORD(201, "true"),
    KEYWORD(202, "from"), KEYWORD(203, "select"), KEYWORD(204, "rstream"), KEYWORD(205, "where"),
    KEYWORD(206, "join"), KEYWORD(207, "equals"), KEYWORD(208, "retain"), KEYWORD(209, "every"),
    KEYWORD(210, "with"), KEYWORD(211, "unique"), KEYWORD(212, "partition"), KEYWORD(213, "by"),
    KEYWORD(214, "group"), KEYWORD(215, "having"),
};

#undef NAMED
#undef KEYWORD

// Ties position, number, constant and display name together, row by row. A swapped, repeated or
// dropped row breaks the match between index and number even where the generated constant still
// agrees with its own row.
TEST(TokenVocabulary, EveryTypeHasItsFixedNumberAndDisplayName) {
  // 215 - 4 + 1 = 212. Rows missing from the end would leave every remaining index correct, so
  // only this count notices them.
  ASSERT_EQ(std::size(kVocabulary), 212u);
  for (size_t i = 0; i < std::size(kVocabulary); ++i) {
    const Token& token = kVocabulary[i];
    SCOPED_TRACE(token.name);
    // Index 0 is ANNOTATION with 4, and index 211 is 'having' with 215.
    EXPECT_EQ(token.expected, i + 4) << "the table runs without gaps from 4 to 215";
    EXPECT_EQ(token.generated, token.expected);
    // Indexing by the fixed number means the name array must hold at least 216 entries. The cast
    // turns the runtime's unsigned bytes into the char pointer that EXPECT_STREQ needs to compare
    // text rather than addresses.
    EXPECT_STREQ(reinterpret_cast<const char*>(EngineProgramParserTokenNames[token.expected]), token.name.c_str());
  }
}

// The lexer emits every keyword with the number of the table: its rules are
// bound to the vocabulary, not numbered by the tool.
TEST(TokenVocabulary, TheLexerEmitsEachKeywordWithItsNumber) {
  for (const Token& token : kVocabulary) {
    // Rows below 136 are named types whose display name is not source text, so there is nothing to
    // feed the lexer.
    if (token.expected < 136) continue;
    // Drops the first and last character, the quotes: 'package' has 9 characters, and 7 are taken
    // from position 1.
    std::string text = token.name.substr(1, token.name.size() - 2);
    SCOPED_TRACE(text);
    // The stream gets a pointer into text and an explicit length, so text has to stay alive and
    // unchanged until the stream is closed below.
    pANTLR3_INPUT_STREAM input = antlr3StringStreamNew(reinterpret_cast<pANTLR3_UINT8>(text.data()), ANTLR3_ENC_8BIT,
                                                       static_cast<ANTLR3_UINT32>(text.size()),
                                                       reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>("vocabulary")));
    ASSERT_NE(input, nullptr);
    pEngineProgramLexer lexer = EngineProgramLexerNew(input);
    ASSERT_NE(lexer, nullptr);
    // Tokens are pulled straight from the lexer's token source, with no token stream or parser
    // between, so the numbers seen are those the lexer itself assigns.
    pANTLR3_TOKEN_SOURCE source = lexer->pLexer->rec->state->tokSource;
    pANTLR3_COMMON_TOKEN first = source->nextToken(source);
    // A keyword that fell through to the general name rule would arrive here as IDENTIFIER, 115.
    EXPECT_EQ(first->getType(first), token.expected);
    // End of input right after the first token shows that the whole spelling became one token,
    // with no tail left to form a second.
    pANTLR3_COMMON_TOKEN end = source->nextToken(source);
    EXPECT_EQ(end->getType(end), static_cast<ANTLR3_UINT32>(ANTLR3_TOKEN_EOF));
    // The lexer reads from the input, so it is released first. Both are built anew for each
    // keyword, and no lexer state carries over.
    lexer->free(lexer);
    input->close(input);
  }
}

// Slots 0 to 3 lie below the table's first row, so the loop over the table never reads them. A
// name array shifted by one entry would fail here too.
TEST(TokenVocabulary, RuntimeTypesAndEdgesOfTheNameTable) {
  const char* runtime[] = {"<invalid>", "<EOR>", "<DOWN>", "<UP>"};
  for (unsigned type = 0; type < 4; ++type) {
    EXPECT_STREQ(reinterpret_cast<const char*>(EngineProgramParserTokenNames[type]), runtime[type]);
  }
  // These strings are written out in full and do not pass through the table or its macros.
  EXPECT_STREQ(reinterpret_cast<const char*>(EngineProgramParserTokenNames[112]), "WHOLENUMDOT");
  // 136 is where display names change from bare type names to quoted text; 215 is the last
  // keyword.
  EXPECT_STREQ(reinterpret_cast<const char*>(EngineProgramParserTokenNames[136]), "'package'");
  EXPECT_STREQ(reinterpret_cast<const char*>(EngineProgramParserTokenNames[215]), "'having'");
}

}  // namespace
