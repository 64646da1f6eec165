// TreeWalkers: the one table through which the compilation phases reach the
// five tree walkers (semantic checker, local tracking, optimisation
// analysis, byte-code generator, native code generator). Each walker is a
// generated ANTLR tree parser living in a library of its own; that library
// fills its entry at start-up, so the compiler links against none of them.
// Tests fill entries (and rules) with test-support walkers.
//
// Thread safety: entries are filled before any compilation starts and only
// read afterwards.
#ifndef VQENGINE_COMPILER_TREEWALKERS_H
#define VQENGINE_COMPILER_TREEWALKERS_H

#include "compiler/Compiler.h"
#include "compiler/ExpressionResult.h"

struct ANTLR3_BASE_RECOGNIZER_struct;
struct ANTLR3_COMMON_TREE_NODE_STREAM_struct;

namespace com::veloq::zavuvivivu {

class CodeSource;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

// How the compiler makes, reaches and frees one kind of walker. A walker is
// opaque here; the phase that runs it knows its entry rules.
struct TreeWalkerEntry {
  // A new walker over the node stream; null when none can be made.
  void* (*create)(ANTLR3_COMMON_TREE_NODE_STREAM_struct* nodes) = nullptr;
  // The walker's recogniser, whose error-display entry and shared-state user
  // pointer the compiler replaces.
  ANTLR3_BASE_RECOGNIZER_struct* (*recognizer)(void* walker) = nullptr;
  void (*free)(void* walker) = nullptr;
};

// The entry rules the phases call on a walker made by the matching entry.
// Problems go through the walker's error-display entry; a rule may also
// throw (CompilerException or another std::runtime_error). A rule left null
// is not linked in, like its walker.
struct TreeWalkerRules {
  // Semantic checker, `code`: checks a whole source and declares its names,
  // recording each in log.
  void (*checkCode)(void* checker, CodeSource* source, Compiler::NameStoreLog* log) = nullptr;
  // `soloevent`: declares the one event of the tree and returns its type;
  // fromJava is true for an event a Java application declares.
  ZavuvivivuType* (*checkSoloEvent)(void* checker, CodeSource* source, Compiler::NameStoreLog* log,
                                    bool fromJava) = nullptr;
  // `typeDeriver`: the declarations, then the expression's result (its type
  // the compiler's error type when the expression has none).
  ExpressionResult (*checkTypeDeriver)(void* checker, Compiler::NameStoreLog* log) = nullptr;
  // `typedeclarationPlugin`: the type the name denotes in scope.
  ZavuvivivuType* (*checkTypeDeclarationPlugin)(void* checker, ZavuvivivuTypeDependent* scope) = nullptr;
  // Local tracking: one walk over the tree.
  void (*trackLocals)(void* walker) = nullptr;
  // Optimisation analysis: one pass; sets *changed when the pass changed
  // what it knows; with report it logs its decisions.
  void (*analyse)(void* walker, bool* changed, bool report) = nullptr;
  // Byte-code and native generators: generate the code of the whole tree.
  void (*generateByteCode)(void* generator) = nullptr;
  void (*generateNative)(void* generator) = nullptr;
};

struct TreeWalkers {
  TreeWalkerEntry semanticChecker;
  TreeWalkerEntry localTracking;
  TreeWalkerEntry optimisationAnalysis;
  TreeWalkerEntry byteCodeGenerator;
  TreeWalkerEntry nativeCodeGenerator;
  TreeWalkerRules rules;
};

// The process-wide table; entries without create are not linked in.
TreeWalkers& treeWalkers();

}  // namespace com::veloq::zavuvivivu

#endif
