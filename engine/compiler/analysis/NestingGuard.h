// NestingGuard: bounds how deep the analysis walkers recurse. Both walkers
// recurse once per tree level; each rule that can recurse declares a guard
// for the life of its invocation (in the rule's @declarations), so every
// way out of the rule leaves the level.
//
// Entering level kMaxLevels + 1 throws CompilerException("Nesting too deep:
// more than <kMaxLevels> levels", "OtherInternalException"); the compiler
// driver turns it into one problem. The limit is the deepest tree a parse
// hands on (Compiler::kMaxTreeDepth): every guarded rule stands on a tree
// level of its own, so a tree the parser accepted never meets it.
//
// Thread safety: the depth is per thread; a walk runs on one thread.
#ifndef VQENGINE_COMPILER_ANALYSIS_NESTINGGUARD_H
#define VQENGINE_COMPILER_ANALYSIS_NESTINGGUARD_H

namespace com::veloq::zavuvivivu::analysis {

class NestingGuard {
 public:
  static const unsigned kMaxLevels;

  NestingGuard();
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  // The levels entered on this thread and not yet left.
  static unsigned depth();
};

}  // namespace com::veloq::zavuvivivu::analysis

#endif
