// The generated ROZ lexer, read the way a compilation reads it: through the
// input stream and token stream that Compiler::Parser sets up, with the
// lexer's error display replaced by a recorder.
#include <antlr3.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "compiler/CompilerParse.h"
#include "testsupport/ParseHarness.h"

namespace com::veloq::zavuvivivu {
namespace {

// What one text lexes to: the tokens the parser would see and the lexical
// errors reported through the error display, in order.
struct Lexed {
  std::vector<pANTLR3_COMMON_TOKEN> tokens;
  std::vector<std::string> errors;  // "<kind>@<line>:<position>"
  pANTLR3_UINT8* names = nullptr;   // the recogniser's token names

  // The tokens as "NAME[text]", or just the quoted name for a keyword,
  // separated by blanks.
  std::string printed() const {
    std::string out;
    for (pANTLR3_COMMON_TOKEN token : tokens) {
      if (!out.empty()) out += ' ';
      const char* name = reinterpret_cast<const char*>(names[token->type]);
      out += name;
      if (name[0] != '\'') out += "[" + std::string(reinterpret_cast<const char*>(token->getText(token)->chars)) + "]";
    }
    return out;
  }
  std::string printedErrors() const {
    std::string out;
    for (const std::string& error : errors) out += (out.empty() ? "" : " ") + error;
    return out;
  }
};

const char* kindOf(ANTLR3_UINT32 type) {
  switch (type) {
    case ANTLR3_NO_VIABLE_ALT_EXCEPTION: return "noviable";
    case ANTLR3_MISMATCHED_SET_EXCEPTION: return "set";
    case ANTLR3_EARLY_EXIT_EXCEPTION: return "earlyexit";
    default: return "mismatch";  // a fixed character did not match
  }
}

void recordError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8*) {
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  static_cast<Lexed*>(recognizer->state->userp)
      ->errors.push_back(std::string(kindOf(ex->type)) + "@" + std::to_string(ex->line) + ":" +
                         std::to_string(ex->charPositionInLine));
}

// Lexes text whole. The parse must outlive the tokens, so the caller keeps it.
Lexed lex(Compiler::Parser& parse, std::string_view text) {
  Lexed lexed;
  parse.open(std::string(text).c_str(), nullptr);
  parse.lexer->pLexer->rec->displayRecognitionError = &recordError;
  parse.lexer->pLexer->rec->state->userp = &lexed;
  lexed.names = parse.parser->pParser->rec->state->tokenNames;
  pANTLR3_VECTOR all = parse.tokens->getTokens(parse.tokens);
  for (ANTLR3_UINT32 i = 0; all != nullptr && i < all->count; ++i) {
    lexed.tokens.push_back(static_cast<pANTLR3_COMMON_TOKEN>(all->get(all, i)));
  }
  parse.lexer->pLexer->rec->state->userp = nullptr;
  return lexed;
}

struct Case {
  std::string_view text;
  std::string_view tokens;
  std::string_view errors = "";
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Compiler::Parser parse;
    Lexed lexed = lex(parse, c.text);
    EXPECT_EQ(lexed.printed(), c.tokens) << "text: " << c.text;
    EXPECT_EQ(lexed.printedErrors(), c.errors) << "text: " << c.text;
    for (pANTLR3_COMMON_TOKEN token : lexed.tokens) {
      EXPECT_EQ(token->channel, ANTLR3_TOKEN_DEFAULT_CHANNEL) << "nothing goes to a hidden channel: " << c.text;
    }
  }
}

TEST(EngineProgramLexer, NumbersSplitAtTheirDots) {
  expectCases({
      {"1..2", "WHOLENUMDOT[1] FLOAT[.2]"},
      {"1.day", "DECIMAL[1.d] IDENTIFIER[ay]"},
      {"0X1F", "INTEGER[0] IDENTIFIER[X1F]"},
      {"1.x", "WHOLENUMDOT[1] IDENTIFIER[x]"},
      {"1. ;", "WHOLENUMDOT[1] SEMICOLON[;]"},
      {"1.", "WHOLENUMDOT[1]"},
      {"1.5 1.5d 1.d 1e5d .5 .5d .5e2d 1.e5 1e5 1.5e-3 1.5E+3d", "FLOAT[1.5] DECIMAL[1.5d] DECIMAL[1.d] DECIMAL[1e5d] "
                                                             "FLOAT[.5] DECIMAL[.5d] DECIMAL[.5e2d] FLOAT[1.e5] FLOAT[1e5] "
                                                             "FLOAT[1.5e-3] DECIMAL[1.5E+3d]"},
      // A decimal needs a dot or an exponent, and a lower-case "d".
      {"1d 1.5D", "INTEGER[1] IDENTIFIER[d] FLOAT[1.5] IDENTIFIER[D]"},
      {"1.5.3", "FLOAT[1.5] FLOAT[.3]"},
      {"0x1F.5 0xff 007", "INTEGER[0x1F] FLOAT[.5] INTEGER[0xff] INTEGER[007]"},
  });
}

TEST(EngineProgramLexer, WholeNumberDotTokenEndsBeforeTheDot) {
  Compiler::Parser parse;
  Lexed lexed = lex(parse, "12.x");
  ASSERT_EQ(lexed.tokens.size(), 2u);
  EXPECT_EQ(lexed.tokens[0]->stop - lexed.tokens[0]->start, 1u);  // "12" only
  EXPECT_EQ(lexed.tokens[1]->charPosition, 3u);
}

TEST(EngineProgramLexer, WordsAndOperators) {
  expectCases({
      {"FROM from", "SOFTRESERVEDKEYWORDS_LIST[FROM] 'from'"},
      {"monitor monitors monitor1 monitor_ monitor$ Monitor #monitor #_a1 $x _",
       "'monitor' IDENTIFIER[monitors] IDENTIFIER[monitor1] IDENTIFIER[monitor_] IDENTIFIER[monitor$] "
       "IDENTIFIER[Monitor] HASH_PREFIXED_IDENTIFIER[#monitor] HASH_PREFIXED_IDENTIFIER[#_a1] IDENTIFIER[$x] "
       "IDENTIFIER[_]"},
      {"currentTime currenttime", "'currentTime' IDENTIFIER[currenttime]"},
      {"sync synchronized SYNC WITH WITHIN TRUE abstract streamsource largest smallest",
       "SOFTRESERVEDKEYWORDS_LIST[sync] SOFTRESERVEDKEYWORDS_LIST[synchronized] SOFTRESERVEDKEYWORDS_LIST[SYNC] "
       "STREAMQUERY_RESERVEDKEYWORDS_LIST[WITH] STREAMQUERY_RESERVEDKEYWORDS_LIST[WITHIN] "
       "STREAMQUERY_RESERVEDKEYWORDS_LIST[TRUE] SOFTRESERVEDKEYWORDS_LIST[abstract] "
       "HARDRESERVEDKEYWORDS_LIST[streamsource] STREAMQUERY_HARDRESERVEDKEYWORDS_LIST[largest] "
       "STREAMQUERY_HARDRESERVEDKEYWORDS_LIST[smallest]"},
      {"syncs largests", "IDENTIFIER[syncs] IDENTIFIER[largests]"},
      // No ">>" token: the parser joins the two ">".
      {"<- -> >> <= << >= != := : == @",
       "LESSTHAN[<] MINUS[-] FOLLOWBY[->] GREATERTHAN[>] GREATERTHAN[>] LESSTHANEQUAL[<=] LSHIFT[<<] "
       "GREATERTHANEQUAL[>=] NOTEQUAL[!=] ASSIGN[:=] COLON[:] EQUAL[=] EQUAL[=] '@'"},
      {"()[]{}*/%+-;,.", "LPAREN[(] RPAREN[)] LBRACKET[[] RBRACKET[]] LCURLY[{] RCURLY[}] ASTERISK[*] DIV[/] "
                         "MOD[%] PLUS[+] MINUS[-] SEMICOLON[;] COMMA[,] DOT[.]"},
  });
}

// Every keyword of the vocabulary lexes to its own number, only in its exact
// case and only as a whole word.
TEST(EngineProgramLexer, EveryKeywordIsCaseExactAndWhole) {
  Compiler::Parser empty;
  pANTLR3_UINT8* names = lex(empty, "").names;
  for (ANTLR3_UINT32 type = 136; type <= 215; ++type) {
    std::string quoted = reinterpret_cast<const char*>(names[type]);
    std::string word = quoted.substr(1, quoted.size() - 2);
    for (const std::string& text : {word, word + "x", word + "_", word + "9"}) {
      if (word == "@" && text != word) continue;
      Compiler::Parser parse;
      Lexed lexed = lex(parse, text);
      ASSERT_EQ(lexed.tokens.size(), 1u) << text;
      EXPECT_EQ(lexed.tokens[0]->type, text == word ? type : ANTLR3_UINT32{115}) << text;
    }
    if (word != "@") {
      std::string capital = word;
      capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
      Compiler::Parser parse;
      EXPECT_EQ(lex(parse, capital).printed(), "IDENTIFIER[" + capital + "]");
    }
  }
}

TEST(EngineProgramLexer, ReservedListsHaveTheirNumbers) {
  const std::vector<std::pair<std::string_view, ANTLR3_UINT32>> words = {
      {"FROM", 118}, {"SYNC", 118}, {"TRUE", 119}, {"abstract", 118}, {"streamsource", 120},
      {"largest", 117}, {"from", 202}, {"package", 136}, {"having", 215}, {"@", 142}};
  for (const auto& [word, type] : words) {
    Compiler::Parser parse;
    Lexed lexed = lex(parse, word);
    ASSERT_EQ(lexed.tokens.size(), 1u) << word;
    EXPECT_EQ(lexed.tokens[0]->type, type) << word;
  }
}

TEST(EngineProgramLexer, BlanksAndCommentsVanish) {
  const std::string plain = "IDENTIFIER[a] PLUS[+] IDENTIFIER[b]";
  expectCases({
      {"a + b", plain},
      {"a/*c*/+b", plain},
      {"a//c\n+b", plain},
      {"a // c\r\n+ b", plain},
      {"a /* x /* y */ + b", plain},  // block comments do not nest
      {"a /* one\n two */ + b // at the end", plain},
      // One whitespace token per separator, UTF-8 ones included: no-break
      // space, U+1680, U+180E, U+2000, U+200A, U+202F, U+205F, U+3000, line and
      // paragraph separators, and the control separators.
      {"a\xC2\xA0\xE1\x9A\x80\xE1\xA0\x8E\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80+"
       "\xE2\x80\xA8\xE2\x80\xA9\t\x0B\x0C\r\x1C\x1D\x1E\x1F b",
       plain},
  });
}

TEST(EngineProgramLexer, StringsAndTheByteOrderMark) {
  expectCases({
      {"\xEF\xBB\xBF" "a", "BOM[\xEF\xBB\xBF] IDENTIFIER[a]"},
      {"\"a\nb\" \"\\\"\\\\\\n\\r\\t\" \"caf\xC3\xA9\"",
       "STRING[\"a\nb\"] STRING[\"\\\"\\\\\\n\\r\\t\"] STRING[\"caf\xC3\xA9\"]"},
  });
}

TEST(EngineProgramLexer, TokensCarryLineAndBytePosition) {
  Compiler::Parser parse;
  Lexed lexed = lex(parse, "ab cd\n\tef\xC2\xA0gh\r\n  \"x\ny\" z");
  std::string where;
  for (pANTLR3_COMMON_TOKEN token : lexed.tokens) {
    where += std::to_string(token->line) + ":" + std::to_string(token->charPosition) + " ";
  }
  EXPECT_EQ(where, "1:0 1:3 2:1 2:5 3:2 4:3 ");
}

// Each error is reported once through the display hook and the lexer goes on.
// After a failed prediction it resumes one byte after the token's start;
// after a mismatch inside a rule it drops the partial token, the offending
// byte and one more; after an early exit, the partial token and one byte.
TEST(EngineProgramLexer, ErrorsAreReportedAndSkipped) {
  expectCases({
      {"x ? y", "IDENTIFIER[x] IDENTIFIER[y]", "noviable@1:2"},
      {"a\n\nb ?", "IDENTIFIER[a] IDENTIFIER[b]", "noviable@3:2"},
      {"a & ^ b", "IDENTIFIER[a] IDENTIFIER[b]", "noviable@1:2 noviable@1:4"},
      // The euro sign starts like a separator but is none; an accented
      // letter outside a string starts nothing.
      {"a \xE2\x82\xAC b", "IDENTIFIER[a] IDENTIFIER[b]", "noviable@1:2 noviable@1:3 noviable@1:4"},
      {"caf\xC3\xA9 x", "IDENTIFIER[caf] IDENTIFIER[x]", "noviable@1:3 noviable@1:4"},
      {"a\xE2", "IDENTIFIER[a]", "noviable@1:1"},
      {"\"a\\q\" b", "IDENTIFIER[b]", "set@1:3"},
      {"#1 x", "IDENTIFIER[x]", "set@1:1"},
      {"0xg 1", "INTEGER[1]", "earlyexit@1:2"},
      {"a ! b", "IDENTIFIER[a]", "mismatch@1:3"},
      {"a \"open", "IDENTIFIER[a]", "mismatch@1:7"},
      {"a /* open", "IDENTIFIER[a]", "mismatch@1:9"},
      // An "e" after a number must start an exponent.
      {"1else", "'else'", "noviable@1:2"},
      {"1.e x", "DOT[.] IDENTIFIER[e] IDENTIFIER[x]", "noviable@1:3"},
      {"1e+x", "IDENTIFIER[e] PLUS[+] IDENTIFIER[x]", "noviable@1:3"},
      // U+0085 is no separator; a byte-order mark that breaks off is no token.
      {"a\xC2\x85 b c", "IDENTIFIER[a] IDENTIFIER[b] IDENTIFIER[c]", "mismatch@1:2"},
      {"\xEF\xBB x y", "IDENTIFIER[y]", "mismatch@1:2"},
  });
}

// Through a whole compilation the first lexical error becomes the one lexical
// problem, at the line the lexer reported and with the offending character.
TEST(EngineProgramLexer, FirstLexicalErrorIsTheCompilationsProblem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"package a;\n\n?", "Syntax error on line 3: unexpected char: '?'"},
      {"package a;\n\n? & \\", "Syntax error on line 3: unexpected char: '?'"},
      {"package a;\n// caf\xC3\xA9\ncaf\xC3\xA9", "Syntax error on line 3: unexpected char: '\xC3\xA9'"},
      {"package a;\n\xE2\x82",
       "Syntax error on line 2: unexpected char indicates it is longer than the file. This suggests a malformed "
       "UTF-8 character"},
  };
  for (const auto& [text, expected] : cases) {
    testsupport::ParseResult result = testsupport::ParseHarness::parse(text);
    ASSERT_FALSE(result.problems.empty()) << text;
    EXPECT_EQ(result.problems[0], expected) << text;
    for (size_t i = 1; i < result.problems.size(); ++i) {
      EXPECT_EQ(result.problems[i].find("unexpected char"), std::string::npos) << result.problems[i];
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
