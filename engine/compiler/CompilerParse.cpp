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

  lexer = made(EngineProgramLexerNew(input));
  lexer->pLexer->rec->displayRecognitionError = &Compiler::handleANTLRLexerError;
  lexer->pLexer->rec->state->userp = owner;

  tokens = made(antlr3CommonTokenStreamSourceNew(1025, TOKENSOURCE(lexer)));

  parser = made(EngineProgramParserNew(tokens));
  parser->pParser->rec->displayRecognitionError = &Compiler::handleANTLRParserError;
  runtimeRecover(parser->pParser->rec);
  parser->pParser->rec->recoverFromMismatchedToken = &recoverNamingExpected;
  parser->pParser->rec->state->userp = owner;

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
  tree = nullptr;
}

Compiler::Parser::~Parser() {
  if (parser != nullptr) parser->free(parser);
  if (tokens != nullptr) tokens->free(tokens);
  if (lexer != nullptr) lexer->free(lexer);
  if (input != nullptr) input->close(input);
}

}  // namespace com::veloq::zavuvivivu
