// Compiler::Parser: the parse of one ROZ text: the runtime's 8-bit input
// stream over a copy of the text, the generated lexer, the common token
// stream, the generated parser, the root of the tree of the last parse, and
// the storage of every tree node the parse created. Held by shared pointer
// (Compiler::getParse) so a compilation and a parse cache can share it.
//
// The recognisers (lexer, token stream, parser and tree factory) of a parse
// whose rule ran to its end (finished) are kept for the next parse opened on
// the thread that drops it: making them anew (their token and tree pools
// above all) cost as much as compiling a small text. A parse whose rule
// did not return, or whose recognisers a caller changed (a test's counting
// hooks), frees them instead.
//
// Only the compiler's own sources and tests include this header: it pulls in
// the ANTLR runtime and the generated recognisers.
//
// Thread safety: one thread at a time; a shared parse is only read after it
// was made. The kept recognisers are the thread's own.
#ifndef VQENGINE_COMPILER_COMPILERPARSE_H
#define VQENGINE_COMPILER_COMPILERPARSE_H

#include <antlr3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineProgramLexer.h"
#include "EngineProgramParser.h"
#include "compiler/Compiler.h"

// The display names of the token types, indexed by type; defined by the
// generated parser (compiled as C++) but not declared in its header.
extern pANTLR3_UINT8 EngineProgramParserTokenNames[];

namespace com::veloq::zavuvivivu {

class Compiler::Parser {
 public:
  // Where the nodes of one parse live: blocks that never move, each twice the
  // size of the one before up to a cap, so that a small parse stays small and
  // a large one makes few allocations. Nodes come uninitialised (the tree
  // factory writes each in full) and go only with the store.
  class NodeStore {
   public:
    ANTLR3_COMMON_TREE& add();

   private:
    static constexpr size_t kFirstBlock = 64;
    static constexpr size_t kLargestBlock = 8192;
    std::vector<std::unique_ptr<ANTLR3_COMMON_TREE[]>> blocks_;
    size_t usedInLast_ = 0;
    size_t lastSize_ = 0;
  };

  // The recognisers of a parse and the records they were set up with
  // (CompilerParse.cpp).
  struct Recognisers;

  Parser();
  // Keeps the recognisers for the thread's next parse when the parse
  // finished and nobody changed them (and the thread keeps none yet), else
  // frees the parser (which closes the tree factory), the token stream and
  // the lexer; then closes the input and drops every tree node.
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Sets up the recognisers over a copy of text (up to its first NUL) with
  // the owner's error handlers and user pointer, and this parse's tree
  // factory. Exhausted memory ends the process (vq_outOfMemory).
  void open(const char* text, Compiler* owner);
  // Called when a parse rule returned: the recognisers are at a state the
  // next parse may start from.
  void finished() { reusable_ = true; }

  pEngineProgramParser parser = nullptr;
  pANTLR3_BASE_TREE tree = nullptr;
  pANTLR3_INPUT_STREAM input = nullptr;
  uint32_t length = 0;  // bytes of the text up to its first NUL
  pEngineProgramLexer lexer = nullptr;
  pANTLR3_COMMON_TOKEN_STREAM tokens = nullptr;
  // Every node the parse made.
  NodeStore trees;

 private:
  void makeRecognisers();

  std::unique_ptr<Recognisers> recognisers_;
  bool reusable_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
