#include "compiler/Compiler.h"

#include <optional>

#include <algorithm>
#include <ostream>
#include <utility>

#include "types/CompilerException.h"
#include "compiler/ParserSupport.h"
#include "types/Monitor.h"
#include "runtime/EngineLogger.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu {

// ---------------------------------------------------------------- problems

bool Compiler::Problem::operator<(const Problem& other) const {
  if (line != other.line) return line < other.line;
  return column < other.column;
}

std::string Compiler::Problem::prettyPrint() const {
  if (line == -1) return message;
  const std::string where = std::to_string(line) + ": " + message;
  if (!error) return "Line " + where;
  return (syntax ? "Syntax error on line " : "Error on line ") + where;
}

// ---------------------------------------------------------------- the compilation

Compiler::Compiler(const char* text, std::shared_ptr<Parser> parse)
    : parse_(std::move(parse)), requesterGone_(RequesterWatch::current()) {
  if (!parse_) {
    parse_ = std::shared_ptr<Parser>(new Parser());
    parse_->open(text, this);
  }
}

Compiler::~Compiler() { releaseParse(); }

ANTLR3_BASE_TREE_struct* Compiler::getTree() const { return parse_ ? parse_->tree : nullptr; }

void Compiler::releaseParse() {
  if (checker_ != nullptr) freeChecker_(checker_);
  checker_ = nullptr;
  if (nodes_ != nullptr) nodes_->free(nodes_);
  nodes_ = nullptr;
  parse_.reset();
}

ANTLR3_BASE_TREE_struct* Compiler::parseCode(CodeSource* source) {
  pEngineProgramParser parser = parse_->parser;
  return keepTree(parser->code(parser, source).tree);
}

ANTLR3_BASE_TREE_struct* Compiler::keepTree(ANTLR3_BASE_TREE_struct* tree) {
  parse_->finished();
  parse_->tree = tree;
  // A text given up for its nesting leaves only the wreck of the unwinding.
  if (nestingRefused_) parse_->tree = nullptr;
  refuseDeepTree();
  return parse_->tree;
}

void Compiler::addProblem(Problem problem) {
  if (!problem.syntax) problem.message = NamedObject::deAliasForHumans(problem.message);
  const bool damages = problem.error && problem.syntax;
  problems_.add(std::move(problem));
  if (damages && !damage_.empty()) damage_.back() = true;
}

bool Compiler::abandoned() const {
  for (unsigned long i = 0; i < problems_.count(); ++i) {
    if (problems_[i].message == RequesterWatch::kAbandoned) return true;
  }
  return false;
}

bool Compiler::safe() const {
  for (unsigned long i = 0; i < problems_.count(); ++i) {
    if (problems_[i].error) return false;
  }
  return true;
}

std::string Compiler::getTokenName(unsigned type) {
  switch (type) {
    case RSHIFT: return "'>>'";
    case LCURLY: return "'{'";
    case RCURLY: return "'}'";
    case SEMICOLON: return "';'";
    case LPAREN: return "'('";
    case RPAREN: return "')'";
    case LESSTHAN: return "'<'";
    case ASSIGN: return "':='";
    case GREATERTHAN: return "'>'";
    case COMMA: return "','";
    case EQUAL: return "'='";
    case COLON: return "':'";
    case FOLLOWBY: return "'->'";
    case LBRACKET: return "'['";
    case RBRACKET: return "']'";
    case ASTERISK: return "'*'";
    case DIV: return "'/'";
    case LSHIFT: return "'<<'";
    case LESSTHANEQUAL: return "'<='";
    case GREATERTHANEQUAL: return "'>='";
    case NOTEQUAL: return "'!='";
    case PLUS: return "'+'";
    case MINUS: return "'-'";
    case MOD: return "'%'";
    case IDENTIFIER: return "an identifier";
    default: break;
  }
  // Beyond the vocabulary (end of input among them) there is no entry.
  if (type > kHighestTokenType) return "<invalid>";
  return reinterpret_cast<const char*>(EngineProgramParserTokenNames[type]);
}

// ---------------------------------------------------------------- damage frames and nesting

void Compiler::openDamage() { damage_.push_back(false); }

void Compiler::closeDamage(ANTLR3_BASE_TREE_struct** tree) {
  if (damage_.empty()) return;
  const bool damaged = damage_.back();
  damage_.pop_back();
  if (damaged && tree != nullptr) *tree = nullptr;
}

bool Compiler::enterNesting() {
  ++nesting_;
  if (nesting_ <= kMaxParseNesting && !nestingRefused_) return true;
  pEngineProgramParser parser = parse_->parser;
  pANTLR3_INT_STREAM stream = parser->pParser->tstream->istream;
  if (!nestingRefused_) {
    pANTLR3_COMMON_TOKEN at = parser->pParser->tstream->_LT(parser->pParser->tstream, 1);
    reportTooDeep(static_cast<int32_t>(at->getLine(at)), at->getCharPositionInLine(at), kMaxParseNesting);
  }
  // Give up the rest of the text: every open rule meets the end of input and
  // unwinds without recursing further; their errors are not reported.
  stream->seek(stream, stream->size(stream));
  return false;
}

void Compiler::reportTooDeep(int32_t line, int32_t column, unsigned limit) {
  nestingRefused_ = true;
  addProblem(Problem{true, true, line, column, "Nesting too deep: more than " + std::to_string(limit) + " levels"});
}

namespace {

// The source token of a node: its own, or for an imaginary node without one
// that of its first child, and so on down. The runtime's own line and column
// queries follow first children by recursion, which a tree refused for its
// depth must not meet.
pANTLR3_COMMON_TOKEN placingToken(pANTLR3_BASE_TREE node) {
  while (node != nullptr) {
    pANTLR3_COMMON_TOKEN token = static_cast<pANTLR3_COMMON_TREE>(node->super)->token;
    if (token != nullptr && token->getLine(token) != 0) return token;
    if (node->getChildCount(node) == 0) return nullptr;
    node = static_cast<pANTLR3_BASE_TREE>(node->getChild(node, 0));
  }
  return nullptr;
}

}  // namespace

// The walkers recurse per tree level, so a tree deeper than kMaxTreeDepth is
// refused here, measured without recursion; the measure stops at the first
// node too deep.
void Compiler::refuseDeepTree() {
  pANTLR3_BASE_TREE root = parse_->tree;
  if (root == nullptr) return;
  struct Pending {
    pANTLR3_BASE_TREE node;
    unsigned depth;
  };
  std::vector<Pending> pending{{root, 1}};
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    if (at.depth > kMaxTreeDepth) {
      pANTLR3_COMMON_TOKEN token = placingToken(at.node);
      if (token != nullptr) {
        reportTooDeep(static_cast<int32_t>(token->getLine(token)), token->getCharPositionInLine(token), kMaxTreeDepth);
      } else {
        reportTooDeep(-1, -1, kMaxTreeDepth);
      }
      parse_->tree = nullptr;
      return;
    }
    const ANTLR3_UINT32 children = at.node->getChildCount(at.node);
    for (ANTLR3_UINT32 i = 0; i < children; ++i) {
      pending.push_back({static_cast<pANTLR3_BASE_TREE>(at.node->getChild(at.node, i)), at.depth + 1});
    }
  }
}

// ---------------------------------------------------------------- tree walking

ASTNode* Compiler::getNodeMeta(ANTLR3_BASE_TREE_struct* node) {
  if (node->u == nullptr) node->u = &nodeMeta_.emplace_back();
  return static_cast<ASTNode*>(node->u);
}

void Compiler::semanticCheckerInit() {
  nodes_ = antlr3CommonTreeNodeStreamNewTree(parse_->tree, 1025);
  if (nodes_ == nullptr) vq_outOfMemory();
  const TreeWalkerEntry& checker = treeWalkers().semanticChecker;
  if (checker.create == nullptr) {
    throw CompilerException("no semantic checker is linked into the engine", "OtherInternalException");
  }
  checker_ = checker.create(nodes_);
  if (checker_ == nullptr) vq_outOfMemory();
  freeChecker_ = checker.free;
  pANTLR3_BASE_RECOGNIZER recognizer = checker.recognizer(checker_);
  recognizer->displayRecognitionError = &Compiler::handleANTLRTreeWalkingError;
  recognizer->state->userp = this;
  errorAction->clearMembers();
}

void Compiler::outputLispTree(std::ostream& out) {
  std::string indented;
  if (parse_->tree != nullptr) {
    pANTLR3_STRING text = parse_->tree->toStringTree(parse_->tree);
    int depth = 0;
    for (const char* c = reinterpret_cast<const char*>(text->chars); *c != '\0'; ++c) {
      if (*c == '(') {
        indented += '\n';
        indented.append(4 * static_cast<size_t>(depth + 1), ' ');
        ++depth;
      } else if (*c == ')') {
        indented += '\n';
        indented.append(4 * static_cast<size_t>(std::max(depth, 0)), ' ');
        --depth;
      }
      indented += *c;
    }
  }
  out << indented << '\n' << std::flush;
}

// ---------------------------------------------------------------- recogniser error handlers

namespace {

Compiler* owner(pANTLR3_BASE_RECOGNIZER recognizer) { return static_cast<Compiler*>(recognizer->state->userp); }

}  // namespace

void Compiler::handleANTLRLexerError(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t**) {
  Compiler* compiler = owner(recognizer);
  // One lexical problem per compilation: the first explains the rest.
  if (compiler == nullptr || compiler->problems_.count() != 0) return;
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  const Parser& parse = *compiler->parse_;
  const auto* text = static_cast<const uint8_t*>(parse.input->data);
  // The 8-bit input stream's index is the address of the offending byte.
  const auto* at = reinterpret_cast<const uint8_t*>(ex->index);
  const ptrdiff_t offset = at - text;
  std::string message;
  int32_t line = static_cast<int32_t>(ex->line);
  int32_t column = ex->charPositionInLine;
  // A string runs over line ends, so one never closed ends only with the
  // code: the line it begins on is where to look.
  const auto* tokenStart = reinterpret_cast<const uint8_t*>(recognizer->state->tokenStartCharIndex);
  const bool inString = tokenStart >= text && tokenStart < text + parse.length && *tokenStart == '"';
  if ((offset < 0 || offset >= static_cast<ptrdiff_t>(parse.length)) && inString) {
    message = "string not terminated: it runs from here to the end of the code";
    line = recognizer->state->tokenStartLine;
    column = recognizer->state->tokenStartCharPositionInLine;
  } else if (offset < 0 || offset >= static_cast<ptrdiff_t>(parse.length)) {
    message = "unexpected end of code";
  } else if (*at == '\n' || *at == '\r') {
    message = "unexpected end of line";
  } else {
    ptrdiff_t start = offset;
    while (start > 0 && (text[start] & 0xC0) == 0x80) --start;
    const int n = vq_UTF8CharLength(reinterpret_cast<const char*>(text + start));
    if (start + n > static_cast<ptrdiff_t>(parse.length)) {
      message = "unexpected char indicates it is longer than the file. This suggests a malformed UTF-8 character";
    } else {
      message = "unexpected char: '" + std::string(reinterpret_cast<const char*>(text + start), n) + "'";
    }
  }
  compiler->problems_.add(Problem{true, true, line, column, message});
}

void Compiler::handleANTLRParserError(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t**) {
  Compiler* compiler = owner(recognizer);
  // Once the text was refused for its nesting, the unwinding's errors are noise.
  if (compiler == nullptr || compiler->nestingRefused_) return;
  if (!compiler->damage_.empty()) {
    if (compiler->damage_.back()) return;  // one report per damaged frame
    compiler->damage_.back() = true;
  }
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  auto* token = static_cast<pANTLR3_COMMON_TOKEN>(ex->token);
  Problem problem{true, true, -1, -1, ""};
  if (token != nullptr) {
    problem.line = static_cast<int32_t>(token->getLine(token));
    problem.column = token->getCharPositionInLine(token);
  } else {
    problem.line = static_cast<int32_t>(ex->line);
    problem.column = ex->charPositionInLine;
  }
  auto& problems = compiler->problems_;
  if (problems.count() != 0) {
    const Problem& last = problems[problems.count() - 1];
    if (last.line == problem.line && last.column == problem.column) return;
  }
  const bool expected = ex->expecting != 0 && ex->expecting != static_cast<ANTLR3_UINT32>(-1);
  pANTLR3_TOKEN_STREAM tokens = compiler->parse_->tokens->tstream;
  // A token that is what was expected, or that the runtime made up to repair
  // a missing one, says nothing: name the real token ahead instead.
  if (token != nullptr &&
      ((expected && token->getType(token) == ex->expecting) || madeByRecovery(token))) {
    token = tokens->_LT(tokens, 1);
  }
  const bool atEnd = token == nullptr || token->getType(token) == ANTLR3_TOKEN_EOF;
  std::string text = "(null)";
  if (!atEnd) {
    pANTLR3_STRING tokenText = token->getText(token);
    if (tokenText != nullptr && tokenText->chars != nullptr) text = reinterpret_cast<const char*>(tokenText->chars);
  }
  if (expected) {
    problem.message = "expecting " + getTokenName(ex->expecting) +
                      (atEnd ? std::string(", found end of code") : ", found '" + text + "'");
  } else {
    problem.message = atEnd ? std::string("unexpected end of code") : "unexpected token: '" + text + "'";
  }
  if (atEnd) {
    pANTLR3_INPUT_STREAM input = compiler->parse_->input;
    problem.line = static_cast<int32_t>(input->getLine(input));
    problem.column = static_cast<int32_t>(input->getCharPositionInLine(input));
  }
  problems.add(std::move(problem));
}

const char* const Compiler::kTreeWalkingError =
    "INTERNAL COMPILER ERROR: Semantic checker was passed an invalid function by the parser. This should not happen "
    "and certainly corresponds to a malformed ROZ input.";

void Compiler::handleANTLRTreeWalkingError(ANTLR3_BASE_RECOGNIZER_struct*, uint8_t**) {
  engineLog(com::veloq::logging::LoggingService::ERROR, "%s", kTreeWalkingError);
}

// ---------------------------------------------------------------- name-store log

Compiler::NameStoreLog::NameStoreLog(bool lock) {
  if (lock) locker_ = std::make_unique<NameStore::Locker>();
  // Read under the change locks, which guard the ids.
  watermark_ = static_cast<int32_t>(NameStore::nextId) - 1;
  TypeDeletionMode::logOpened();
}

Compiler::NameStoreLog::~NameStoreLog() {
  // Objects leave the name store under the change locks: this log's own, or
  // those its maker holds (taking them again would deadlock).
  {
    std::optional<TypeDeletionMode::UndoingRefused> undoing;
    if (refused_) undoing.emplace();
    for (auto it = scratch_.first(); it.valid(); it.next()) delete it.item();
    for (auto it = monitors_.last(); it.valid(); it.previous()) delete it.item();
    for (auto it = types_.last(); it.valid(); it.previous()) delete it.item();
  }
  TypeDeletionMode::logClosed();
  locker_.reset();
}

}  // namespace com::veloq::zavuvivivu
