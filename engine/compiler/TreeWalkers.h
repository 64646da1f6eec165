// TreeWalkers: the one table through which the compilation phases reach the
// five tree walkers (semantic checker, local tracking, optimisation
// analysis, byte-code generator, native code generator). Each walker is a
// generated ANTLR tree parser living in a library of its own; that library
// fills its entry at start-up, so the compiler links against none of them.
// Tests fill entries with test-support walkers.
//
// Thread safety: entries are filled before any compilation starts and only
// read afterwards.
#ifndef VQENGINE_COMPILER_TREEWALKERS_H
#define VQENGINE_COMPILER_TREEWALKERS_H

struct ANTLR3_BASE_RECOGNIZER_struct;
struct ANTLR3_COMMON_TREE_NODE_STREAM_struct;

namespace com::veloq::zavuvivivu {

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

struct TreeWalkers {
  TreeWalkerEntry semanticChecker;
  TreeWalkerEntry localTracking;
  TreeWalkerEntry optimisationAnalysis;
  TreeWalkerEntry byteCodeGenerator;
  TreeWalkerEntry nativeCodeGenerator;
};

// The process-wide table; entries without create are not linked in.
TreeWalkers& treeWalkers();

}  // namespace com::veloq::zavuvivivu

#endif
