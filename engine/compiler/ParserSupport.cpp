/*
 * Passes what the generated parser's rule actions find on to the Compiler that owns the parse.
 * Problems, damage frames and nesting levels are all kept there, so each function here looks the
 * Compiler up from the parser and does nothing without one. Token and text helpers need no
 * Compiler and read only the record they are given.
 */
#include "compiler/ParserSupport.h"

#include <utility>

#include "compiler/Compiler.h"
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu {

Compiler* compilerOf(EngineProgramParser_Ctx_struct* parser) {
  return static_cast<Compiler*>(parser->pParser->rec->state->userp);
}

void problem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* token, const std::string& message,
             bool isError) {
  Compiler* compiler = compilerOf(parser);
  // A text refused for its nesting gets no further problems: its rules only
  // unwind.
  if (compiler == nullptr || compiler->nestingRefused()) return;
  Compiler::Problem problem;
  problem.error = isError;
  problem.syntax = true;
  // Without a token the problem keeps the position that Problem starts with.
  if (token != nullptr) {
    problem.line = static_cast<int32_t>(token->getLine(token));
    problem.column = token->getCharPositionInLine(token);
  }
  problem.message = message;
  compiler->addProblem(std::move(problem));
}

void problem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* token, const char* message,
             bool isError) {
  problem(parser, token, std::string(message), isError);
}

void openDamage(EngineProgramParser_Ctx_struct* parser) {
  if (Compiler* compiler = compilerOf(parser)) compiler->openDamage();
}

void closeDamage(EngineProgramParser_Ctx_struct* parser, ANTLR3_BASE_TREE_struct** tree) {
  if (Compiler* compiler = compilerOf(parser)) compiler->closeDamage(tree);
}

// The Compiler is looked up once and kept, so the destructor leaves the level on the same object
// that entered it.
NestingGuard::NestingGuard(EngineProgramParser_Ctx_struct* parser) : compiler_(compilerOf(parser)) {
  if (compiler_ != nullptr) compiler_->enterNesting();
}

NestingGuard::~NestingGuard() {
  if (compiler_ != nullptr) compiler_->leaveNesting();
}

bool madeByRecovery(ANTLR3_COMMON_TOKEN_struct* token) { return token->getStartIndex(token) == 0; }

// --- names and reserved words in rule actions (70-names.g, 85-keywords.g) ---

namespace {
// Copies nothing: the result points into the runtime's own string. Both the string record and its
// characters are tested, as either may be null.
const char* textOf(pANTLR3_STRING text, const char* absent) {
  return text != nullptr && text->chars != nullptr ? reinterpret_cast<const char*>(text->chars) : absent;
}
}  // namespace

const char* grammarText(ANTLR3_BASE_TREE_struct* node, const char* absent) {
  return node == nullptr ? absent : textOf(node->getText(node), absent);
}

const char* grammarText(ANTLR3_COMMON_TOKEN_struct* token, const char* absent) {
  return token == nullptr ? absent : textOf(token->getText(token), absent);
}

// The suffix brings its own leading space: the word join with the suffix " is reserved" gives
// "join" is reserved, with the quotes around the word only.
void reservedWordProblem(EngineProgramParser_Ctx_struct* parser, ANTLR3_COMMON_TOKEN_struct* word, const char* suffix,
                         bool isError) {
  problem(parser, word, std::string("\"") + grammarText(word) + "\"" + suffix, isError);
}

}  // namespace com::veloq::zavuvivivu
