// The parse of one text: recogniser set-up and the pooled tree factory that
// keeps every node of the parse in the parse's own storage.
#include "compiler/CompilerParse.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

// The runtime's tree factory record, followed by what our factory needs: the
// storage of the parse that owns the nodes.
struct PoolTreeFactory {
  ANTLR3_ARBORETUM base;  // first: the runtime sees a plain ANTLR3_ARBORETUM
  Compiler::Parser::NodeStore* storage;
};

pANTLR3_BASE_TREE newPoolTree(pANTLR3_ARBORETUM factory) {
  // Nil nodes that rewrites let go of are reused first (the runtime stacks
  // their base-tree records).
  auto* reused = static_cast<pANTLR3_BASE_TREE>(factory->nilStack->peek(factory->nilStack));
  if (reused != nullptr) {
    factory->nilStack->pop(factory->nilStack);
    return reused;
  }
  auto* pool = reinterpret_cast<PoolTreeFactory*>(factory);
  ANTLR3_COMMON_TREE& tree = pool->storage->add();
  // The model node carries the common-tree interface and the string factory.
  std::memcpy(static_cast<void*>(&tree), &factory->unTruc, sizeof(ANTLR3_COMMON_TREE));
  tree.factory = factory;
  tree.baseTree.super = &tree;
  tree.baseTree.u = nullptr;
  return &tree.baseTree;
}

pANTLR3_BASE_TREE newFromToken(pANTLR3_ARBORETUM factory, pANTLR3_COMMON_TOKEN token) {
  pANTLR3_BASE_TREE tree = newPoolTree(factory);
  static_cast<pANTLR3_COMMON_TREE>(tree->super)->token = token;
  return tree;
}

// Duplication keeps the token and the user pointer, as the runtime's does.
pANTLR3_BASE_TREE newFromTree(pANTLR3_ARBORETUM factory, pANTLR3_COMMON_TREE from) {
  pANTLR3_BASE_TREE tree = newFromToken(factory, from->token);
  tree->u = from->baseTree.u;
  return tree;
}

// The nodes stay in the parse's storage; only the factory's own parts go.
void factoryClose(pANTLR3_ARBORETUM factory) {
  factory->vFactory->close(factory->vFactory);
  factory->nilStack->free(factory->nilStack);
  delete reinterpret_cast<PoolTreeFactory*>(factory);
}

// The runtime's recovery from a mismatched token leaves the expected type out
// of the exception when it can neither delete nor insert a token (a token
// missing before the end of the text, say), and the report then could not
// name it. Wrapped, the exception always carries what was expected.
void* recoverNamingExpected(pANTLR3_BASE_RECOGNIZER recognizer, ANTLR3_UINT32 type, pANTLR3_BITSET_LIST follow);

using RecoverFunction = decltype(&recoverNamingExpected);

RecoverFunction runtimeRecover(pANTLR3_BASE_RECOGNIZER recognizer) {
  static const RecoverFunction runtime = recognizer->recoverFromMismatchedToken;
  return runtime;
}

void* recoverNamingExpected(pANTLR3_BASE_RECOGNIZER recognizer, ANTLR3_UINT32 type, pANTLR3_BITSET_LIST follow) {
  void* matched = runtimeRecover(recognizer)(recognizer, type, follow);
  pANTLR3_EXCEPTION ex = recognizer->state->exception;
  if (matched == nullptr && ex != nullptr && ex->type == ANTLR3_RECOGNITION_EXCEPTION) {
    ex->type = ANTLR3_MISMATCHED_TOKEN_EXCEPTION;
    ex->expecting = type;
  }
  return matched;
}

template <typename T>
T* made(T* object) {
  if (object == nullptr) vq_outOfMemory();
  return object;
}

using Recognisers = Compiler::Parser::Recognisers;

}  // namespace

// The recognisers of a parse, with what their recognisers' records (the
// runtime's function table) held when they were set up.
struct Compiler::Parser::Recognisers {
  pEngineProgramLexer lexer = nullptr;
  pANTLR3_COMMON_TOKEN_STREAM tokens = nullptr;
  pEngineProgramParser parser = nullptr;
  ANTLR3_BASE_RECOGNIZER lexerRecord{};
  ANTLR3_BASE_RECOGNIZER parserRecord{};
};

namespace {

void freeRecognisers(const Recognisers& r) {
  if (r.parser != nullptr) r.parser->free(r.parser);
  if (r.tokens != nullptr) r.tokens->free(r.tokens);
  if (r.lexer != nullptr) r.lexer->free(r.lexer);
}

// Whether a token factory has grown beyond its first pool. The runtime's
// reset starts again at the first pool, and its close frees only the pools
// up to the one in use: a factory that grew and was reset would lose the
// rest. So recognisers are kept only while their factories hold one pool.
bool grew(pANTLR3_TOKEN_FACTORY factory) { return factory != nullptr && factory->maxPool > 0; }

// Whether a caller changed a recogniser's record since it was set up.
bool changed(pANTLR3_BASE_RECOGNIZER recogniser, const ANTLR3_BASE_RECOGNIZER& record) {
  return std::memcmp(recogniser, &record, sizeof record) != 0;
}

// The recognisers a thread keeps for its next parse; freed when it ends.
class KeptRecognisers {
 public:
  KeptRecognisers() = default;
  KeptRecognisers(const KeptRecognisers&) = delete;
  KeptRecognisers& operator=(const KeptRecognisers&) = delete;
  ~KeptRecognisers() {
    if (kept_) freeRecognisers(*kept_);
  }

  std::unique_ptr<Recognisers> take() { return std::move(kept_); }
  // Keeps r unless the thread keeps some already; false then.
  bool keep(std::unique_ptr<Recognisers>& r) {
    if (kept_) return false;
    kept_ = std::move(r);
    return true;
  }

 private:
  std::unique_ptr<Recognisers> kept_;
};

thread_local KeptRecognisers keptRecognisers;

// Returns the tokens a factory handed out to the state of a new factory's:
// a pool token is set up (its input, its string factory) only while its
// record is still zero, and would otherwise keep the last text's.
void clearTokens(pANTLR3_TOKEN_FACTORY factory) {
  for (ANTLR3_INT32 pool = 0; pool <= factory->thisPool && pool <= factory->maxPool; ++pool) {
    const size_t used = pool == factory->thisPool ? factory->nextToken : ANTLR3_FACTORY_POOL_SIZE;
    std::memset(static_cast<void*>(factory->pools[pool]), 0, used * sizeof(ANTLR3_COMMON_TOKEN));
  }
}

// Drops the exceptions a recogniser recorded and its error flag.
void clearErrors(pANTLR3_BASE_RECOGNIZER recogniser) {
  pANTLR3_RECOGNIZER_SHARED_STATE state = recogniser->state;
  if (state->exception != nullptr) state->exception->freeEx(state->exception);
  state->exception = nullptr;
  state->error = ANTLR3_FALSE;
}

// Sets kept recognisers to the start of a parse of input whose nodes go
// into storage. The runtime resets the lexer and its token pool with the new
// input, the token stream and the parser's state; what refers to the last
// text is replaced: its rule memos, its string factory, its tokens (the
// lexer's, the end token, the parser's missing symbols), the child vectors,
// spare nil nodes and imaginary tokens of its trees.
void restart(const Recognisers& r, pANTLR3_INPUT_STREAM input, Compiler::Parser::NodeStore* storage) {
  pANTLR3_LEXER lexer = r.lexer->pLexer;
  clearErrors(lexer->rec);
  clearTokens(lexer->rec->state->tokFactory);
  lexer->setCharStream(lexer, input);
  lexer->rec->state->tokFactory->reset(lexer->rec->state->tokFactory);
  // The end and skip tokens live in the token source; a text the last
  // parse asked of them was made by the last text's string factory.
  pANTLR3_TOKEN_SOURCE source = lexer->rec->state->tokSource;
  source->strFactory = input->strFactory;
  for (pANTLR3_COMMON_TOKEN token : {&source->eofToken, &source->skipToken}) {
    token->strFactory = input->strFactory;
    token->input = input;
    token->textState = ANTLR3_TEXT_NONE;
    token->tokText.text = nullptr;
  }

  r.tokens->reset(r.tokens);
  r.tokens->tstream->istream->cachedSize = 0;

  pANTLR3_PARSER parser = r.parser->pParser;
  clearErrors(parser->rec);
  parser->setTokenStream(parser, r.tokens->tstream);
  pANTLR3_RECOGNIZER_SHARED_STATE state = parser->rec->state;
  // The parser makes its tokens for missing symbols over the input of the
  // text where it first needed one: made again over the next text's.
  if (state->tokFactory != nullptr) state->tokFactory->close(state->tokFactory);
  state->tokFactory = nullptr;
  if (state->ruleMemo != nullptr) state->ruleMemo->free(state->ruleMemo);
  state->ruleMemo = made(antlr3IntTrieNew(15));
  r.parser->vectors->close(r.parser->vectors);
  r.parser->vectors = made(antlr3VectorFactoryNew(0));

  pANTLR3_BASE_TREE_ADAPTOR adaptor = r.parser->adaptor;
  adaptor->strFactory = input->strFactory;
  if (adaptor->tokenFactory != nullptr) {
    clearTokens(adaptor->tokenFactory);
    adaptor->tokenFactory->reset(adaptor->tokenFactory);
    adaptor->tokenFactory->unTruc.strFactory = input->strFactory;
  }
  auto* pool = reinterpret_cast<PoolTreeFactory*>(static_cast<pANTLR3_COMMON_TREE_ADAPTOR>(adaptor->super)->arboretum);
  pool->storage = storage;
  pool->base.vFactory->close(pool->base.vFactory);
  pool->base.vFactory = made(antlr3VectorFactoryNew(32));
  pool->base.nilStack->free(pool->base.nilStack);
  pool->base.nilStack = made(antlr3StackNew(0));
  pool->base.unTruc.baseTree.strFactory = input->strFactory;
}

}  // namespace

ANTLR3_COMMON_TREE& Compiler::Parser::NodeStore::add() {
  if (usedInLast_ == lastSize_) {
    lastSize_ = lastSize_ == 0 ? kFirstBlock : std::min(2 * lastSize_, kLargestBlock);
    // Default-initialised: a C record, left as allocated.
    blocks_.emplace_back(new ANTLR3_COMMON_TREE[lastSize_]);
    usedInLast_ = 0;
  }
  return blocks_.back()[usedInLast_++];
}

Compiler::Parser::Parser() = default;

void Compiler::Parser::open(const char* text, Compiler* owner) {
  length = static_cast<uint32_t>(std::strlen(text));
  // The runtime keeps a copy: the caller's text may go before the parse.
  auto* copy = static_cast<pANTLR3_UINT8>(ANTLR3_MALLOC(length + 1));
  if (copy == nullptr) vq_outOfMemory();
  std::memcpy(copy, text, length + 1);
  // No stream name (the runtime wants a string, so an empty one).
  static ANTLR3_UINT8 noName[] = "";
  input = made(antlr3StringStreamNew(copy, ANTLR3_ENC_8BIT, length, noName));
  // The stream frees its buffer only when it made the copy itself.
  input->isAllocated = ANTLR3_TRUE;
  // The 3.4 runtime starts the first line at position -1 (later lines count
  // from 0 after their newline), which would put every token and problem of
  // line 1 one byte to the left.
  input->charPositionInLine = 0;

  recognisers_ = keptRecognisers.take();
  if (recognisers_) {
    restart(*recognisers_, input, &trees);
    lexer = recognisers_->lexer;
    tokens = recognisers_->tokens;
    parser = recognisers_->parser;
  } else {
    makeRecognisers();
  }
  lexer->pLexer->rec->state->userp = owner;
  parser->pParser->rec->state->userp = owner;
  tree = nullptr;
}

void Compiler::Parser::makeRecognisers() {
  lexer = made(EngineProgramLexerNew(input));
  lexer->pLexer->rec->displayRecognitionError = &Compiler::handleANTLRLexerError;

  tokens = made(antlr3CommonTokenStreamSourceNew(1025, TOKENSOURCE(lexer)));

  parser = made(EngineProgramParserNew(tokens));
  parser->pParser->rec->displayRecognitionError = &Compiler::handleANTLRParserError;
  runtimeRecover(parser->pParser->rec);
  parser->pParser->rec->recoverFromMismatchedToken = &recoverNamingExpected;

  // Replace the adaptor's tree factory with one that allocates from storage
  // owned by this parse.
  auto* adaptor = static_cast<pANTLR3_COMMON_TREE_ADAPTOR>(parser->adaptor->super);
  adaptor->arboretum->close(adaptor->arboretum);
  auto* factory = new PoolTreeFactory{};
  factory->storage = &trees;
  factory->base.vFactory = made(antlr3VectorFactoryNew(32));
  factory->base.nilStack = made(antlr3StackNew(0));
  antlr3SetCTAPI(&factory->base.unTruc);
  factory->base.unTruc.baseTree.strFactory = tokens->tstream->tokenSource->strFactory;
  factory->base.newTree = &newPoolTree;
  factory->base.newFromTree = &newFromTree;
  factory->base.newFromToken = &newFromToken;
  factory->base.close = &factoryClose;
  adaptor->arboretum = &factory->base;

  recognisers_ = std::make_unique<Recognisers>();
  recognisers_->lexer = lexer;
  recognisers_->tokens = tokens;
  recognisers_->parser = parser;
  recognisers_->lexerRecord = *lexer->pLexer->rec;
  recognisers_->parserRecord = *parser->pParser->rec;
}

Compiler::Parser::~Parser() {
  if (recognisers_) {
    const bool keep = reusable_ && !changed(lexer->pLexer->rec, recognisers_->lexerRecord) &&
                      !changed(parser->pParser->rec, recognisers_->parserRecord) &&
                      !grew(lexer->pLexer->rec->state->tokFactory) && !grew(parser->adaptor->tokenFactory);
    if (!keep || !keptRecognisers.keep(recognisers_)) freeRecognisers(*recognisers_);
  }
  if (input != nullptr) input->close(input);
}

}  // namespace com::veloq::zavuvivivu
