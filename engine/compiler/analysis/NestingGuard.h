// NestingGuard: bounds how deep the analysis walkers recurse. Both walkers
// recurse once per tree level; each rule that can recurse declares a guard
// for the life of its invocation (in the rule's @declarations), so every
// way out of the rule leaves the level.
//
// Entering level limit() + 1 throws CompilerException("Nesting too deep:
// more than <limit()> levels", "OtherInternalException"); the compiler
// driver turns it into one problem. The limit is the deepest tree a parse
// hands on (Compiler::kMaxTreeDepth): every guarded rule stands on a tree
// level of its own, so a tree the parser accepted never meets it.
//
// Thread safety: the depth is per thread; a walk runs on one thread. The
// limit is process-wide (set it only while no walk runs).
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
  // The limit in force: kMaxLevels unless a ScopedLimit lowers it.
  static unsigned limit();

  // For tests: while it lives, every thread's walks stop at levels levels.
  class ScopedLimit {
   public:
    explicit ScopedLimit(unsigned levels);
    ~ScopedLimit();
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

   private:
    unsigned saved_;
  };
};

}  // namespace com::veloq::zavuvivivu::analysis

#endif
