// Compiler: the base of every compilation of ROZ text. One Compiler stands
// for one text being compiled: it owns the parse of the text (lexer, token
// stream, parser and syntax tree, held together in a Compiler::Parser shared
// by pointer), collects the compilation's problems, keeps the damage frames
// through which the parser drops declarations that hold syntax errors, hands
// out per-node metadata for the tree walkers, and turns the recognisers'
// error reports into problems with fixed wordings.
//
// Its members include the placeholders for what a compilation cannot resolve
// (errorType and friends, types/ErrorPlaceholders.h), and it holds
// Compiler::NameStoreLog, the record of what one compilation adds to the name
// store.
//
// Limits: a parse refuses nesting deeper than kMaxParseNesting guarded
// levels (ParserSupport.h) and trees deeper than kMaxTreeDepth, each with one
// error problem "Nesting too deep: more than N levels" (N the limit passed),
// so that neither the recursive rules nor the recursive tree walkers can
// exhaust a thread's stack. The tree's depth is measured without recursion,
// before anything walks the tree.
//
// Thread safety: a compilation, its parse and its trees are used by one
// thread at a time. NameStoreLog::live() may be called from any thread.
#ifndef VQENGINE_COMPILER_COMPILER_H
#define VQENGINE_COMPILER_COMPILER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "compiler/RequesterWatch.h"
#include "threads/Mutex.h"
#include "types/ErrorPlaceholders.h"
#include "types/NameStore.h"
#include "types/TypeDeletionMode.h"
#include "vqtl/List.h"
#include "vqtl/Vector.h"

struct ANTLR3_BASE_RECOGNIZER_struct;
struct ANTLR3_BASE_TREE_struct;
struct ANTLR3_COMMON_TOKEN_struct;
struct ANTLR3_COMMON_TREE_NODE_STREAM_struct;

namespace com::veloq::zavuvivivu {

class CodeSource;
class Monitor;
class NamedObject;
class ZavuvivivuType;

class Compiler : public ErrorPlaceholders {
 public:
  // Deepest tree a parse may hand to the walkers (operator chains nest one
  // level per operator).
  static constexpr unsigned kMaxTreeDepth = 10000;
  // The highest number of the token vocabulary (EngineProgramVocab.tokens).
  static constexpr unsigned kHighestTokenType = 215;

  // One error or warning of a compilation. Ordered by line, then column
  // (signed); two problems at the same place are equivalent.
  struct Problem {
    bool error = true;
    bool syntax = false;
    int32_t line = -1;    // 1-based; -1 when the problem has no position
    int32_t column = -1;  // 0-based position in the line; -1 when unknown
    std::string message;

    bool operator<(const Problem& other) const;
    // "Syntax error on line 3: ...", "Error on line 3: ...", "Line 3: ..."
    // for a warning, or the message alone when line is -1.
    std::string prettyPrint() const;
  };

  // The parse of one text (CompilerParse.h); shared between a compilation
  // and a parse cache, freed by its last holder. Its tree nodes live in
  // storage of the parse, so a tree outlives the parser that built it.
  class Parser;

  // The record of what one compilation added to the name store. Emptying the
  // monitor and type lists commits them; destroying the log undoes what is
  // still recorded: scratch objects first to last, then monitors and types
  // last to first, each through its own destructor.
  class NameStoreLog {
   public:
    // lock: take the change locks (NameStore::Locker) for the log's life;
    // without it, the maker holds them while the log lives.
    explicit NameStoreLog(bool lock);
    ~NameStoreLog();
    NameStoreLog(const NameStoreLog&) = delete;
    NameStoreLog& operator=(const NameStoreLog&) = delete;

    vqtl::List<Monitor*>& monitors() { return monitors_; }
    vqtl::List<ZavuvivivuType*>& types() { return types_; }
    // Objects that live only as long as the compilation: the per-source
    // namespace view and the placeholders for package name parts
    // (NameSpace::findOrMakeChildNS fills it).
    vqtl::List<NamedObject*>& scratch() { return scratch_; }
    // Existing top-level types that the compilation declares again, alike:
    // kept as they are (the log never deletes them), and reported as added
    // as the new ones are.
    vqtl::List<ZavuvivivuType*>& redeclared() { return redeclared_; }
    // Highest object id that existed when the log was made.
    int32_t getWatermark() const { return watermark_; }
    // The compilation was refused: nothing it made was added, so deleting
    // what the log still holds announces no removal.
    void refused() { refused_ = true; }

    // Whether any log exists (the type layer counts them, so that unused
    // types are deleted at once meanwhile).
    static bool live() { return TypeDeletionMode::namesLogged(); }

   private:
    vqtl::List<Monitor*> monitors_;
    vqtl::List<ZavuvivivuType*> types_;
    vqtl::List<NamedObject*> scratch_;
    vqtl::List<ZavuvivivuType*> redeclared_;
    std::unique_ptr<NameStore::Locker> locker_;
    int32_t watermark_ = 0;
    bool refused_ = false;
  };

  // --- the compiler pool (BigStackJob.h, CompilerPool.cpp) ---
  // Every phase that parses or walks a tree runs as a BigStackJob on the
  // pool "Zavuvivivu Compiler Pool", whose workers have 32 MiB stacks.
  class BigStackJob;
  class Pool;
  static constexpr unsigned long kBigStackBytes = 33554432;
  // The pool, or null: made on the first job, none again once released.
  static Pool* bigStack;
  // Guards bigStack and bigStackWidth; held while a waited job runs, so
  // waited jobs of the whole process run one at a time.
  static com::veloq::Mutex bigStackMutex;
  // Held by every walk of a tree (the semantic checker and the passes after
  // it), from the walk's set-up to its end, and taken after the name-store
  // locks: all walks share the placeholders (errorAction, whose members each
  // walk's set-up clears and the checked bodies fill, and the placeholders'
  // dependants), also the walks that run on their caller's thread rather
  // than under bigStackMutex (TypeGetter, ZIvoEventCompiler). Recursive: a
  // walk may run a nested compilation (a type named while a unit is
  // checked).
  static com::veloq::Mutex walkMutex;
  // The pool's maximum of idle workers (1 until setPoolSize).
  static unsigned long bigStackWidth;
  // When n differs from bigStackWidth: replaces the pool by one keeping up
  // to n idle workers (jobs queued on the old one run first).
  static void setPoolSize(unsigned long n);
  // Deletes the pool for good (engine shutdown): every later job is refused
  // with "Zavuvivivu is shutting down".
  static void release();

  // text: the source (up to its first NUL), parsed now unless parse is set;
  // a given parse must already hold its tree and is used as it is.
  Compiler(const char* text, std::shared_ptr<Parser> parse);
  virtual ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  virtual bool isVIZ() const { return false; }
  // The metadata record of a node, made on first request; records live
  // until the compilation is destroyed.
  virtual ASTNode* getNodeMeta(ANTLR3_BASE_TREE_struct* node);
  virtual void makePolymorphic() {}
  // Told by the semantic checker when a name that it looks up as a type or
  // namespace names nothing, before it records that error.
  virtual void nameNotFound() {}

  const std::shared_ptr<Parser>& getParse() const { return parse_; }
  // Root of the tree of the last parse, or null.
  ANTLR3_BASE_TREE_struct* getTree() const;

  // Runs the parser's entry rule `code` over the text with source in the
  // `code` scope and keeps its tree; problems arrive through the handlers.
  // Returns the tree: null when the parse produced none or the text was
  // refused for its nesting (deeper than kMaxParseNesting guarded levels, or
  // a tree deeper than kMaxTreeDepth).
  ANTLR3_BASE_TREE_struct* parseCode(CodeSource* source);

  // --- entries for texts that are not a whole source (CompilerEntries.cpp) ---
  // Each runs one entry rule over the text and keeps its tree, with the
  // returns and limits of parseCode. None opens the `code` scope: events in
  // them are never checked against (or dropped for) a code source.
  //   typeDeriver: context, then one braced expression or stream query;
  //   soloEvent: exactly one event definition (with package and usings);
  //   soloTypeDeclaration: exactly one type name.
  enum class Entry { typeDeriver, soloEvent, soloTypeDeclaration };
  ANTLR3_BASE_TREE_struct* parseEntry(Entry entry);
  // --- single-declaration compilations (TypeGetter, ZIvoEventCompiler) ---
  // When some problem is an error: throws CompilerException
  // ("CompilerException") with the message of the first one.
  void throwFirstError() const;

  vqtl::Vector<Problem>& getProblems() { return problems_; }
  const vqtl::Vector<Problem>& getProblems() const { return problems_; }
  // Records a problem; messages not from the parser lose their backquotes,
  // and a parser error damages the innermost open damage frame.
  void addProblem(Problem problem);
  // True when no recorded problem is an error.
  bool safe() const;
  // True once the client that asked for this compilation has gone (the
  // RequesterWatch test of the thread that made it); any thread.
  bool requesterGone() const { return requesterGone_ && requesterGone_(); }
  // True when a phase found the requester gone and so stopped the
  // compilation (its one error is RequesterWatch::kAbandoned): its caller
  // tells why, which the test's owner knows.
  bool abandoned() const;

  // The text that messages use for a token type: punctuation in quotes,
  // "an identifier", or the type's entry in the token names.
  static std::string getTokenName(unsigned type);

  // Damage frames (ParserSupport.h).
  void openDamage();
  void closeDamage(ANTLR3_BASE_TREE_struct** tree);

  // Nesting levels of the parse (NestingGuard, ParserSupport.h). enter
  // returns false when the level is refused (the parse is then abandoned).
  bool enterNesting();
  void leaveNesting() { --nesting_; }
  // Whether the parse was refused for nesting too deep.
  bool nestingRefused() const { return nestingRefused_; }

  // Prepares the semantic checker over the tree (TreeWalkers.h): node
  // stream, checker, tree-walker error handler, errorAction emptied.
  void semanticCheckerInit();
  ANTLR3_COMMON_TREE_NODE_STREAM_struct* getNodeStream() const { return nodes_; }
  void* getChecker() const { return checker_; }

  // --- a finished compilation that only keeps its results ---
  // Frees the checker and its node stream and gives up this compilation's
  // hold on the parse (a parse cache keeps its own). Afterwards getTree()
  // is null; nothing else may touch the parse.
  void releaseParse();

  // The tree as an indented parenthesised text, one node group a line.
  void outputLispTree(std::ostream& out);

  // Error-display entries of the recognisers; each finds its compilation
  // through the user pointer of the recogniser's shared state.
  static void handleANTLRLexerError(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t** tokenNames);
  static void handleANTLRParserError(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t** tokenNames);
  static void handleANTLRTreeWalkingError(ANTLR3_BASE_RECOGNIZER_struct* recognizer, uint8_t** tokenNames);
  // The line handleANTLRTreeWalkingError logs.
  static const char* const kTreeWalkingError;

 private:
  void refuseDeepTree();
  // Keeps tree as the parse's result, unless the parse was refused.
  ANTLR3_BASE_TREE_struct* keepTree(ANTLR3_BASE_TREE_struct* tree);
  // Records "Nesting too deep: more than <limit> levels" and refuses the text.
  void reportTooDeep(int32_t line, int32_t column, unsigned limit);

  std::shared_ptr<Parser> parse_;
  RequesterWatch::Gone requesterGone_;
  vqtl::Vector<Problem> problems_;
  ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes_ = nullptr;
  void* checker_ = nullptr;
  void (*freeChecker_)(void* checker) = nullptr;  // from the table entry that made checker_
  std::vector<bool> damage_;
  std::deque<ASTNode> nodeMeta_;
  unsigned nesting_ = 0;
  bool nestingRefused_ = false;
  // Set by release(): no pool is made again.
  static bool released_;
};

}  // namespace com::veloq::zavuvivivu

#endif
