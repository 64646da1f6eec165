/*
 * Counts the live guards of a thread and refuses the entry that would pass a process-wide limit.
 */
#include "compiler/analysis/NestingGuard.h"

#include <atomic>
#include <string>

#include "compiler/Compiler.h"
#include "types/CompilerException.h"

namespace com::veloq::zavuvivivu::analysis {

const unsigned NestingGuard::kMaxLevels = Compiler::kMaxTreeDepth;

namespace {
thread_local unsigned levels = 0;
std::atomic<unsigned> maxLevels{Compiler::kMaxTreeDepth};
}  // namespace

NestingGuard::NestingGuard() {
  const unsigned most = maxLevels.load(std::memory_order_relaxed);
  // With a limit of 40, the 40th guard sees 39 and enters; the 41st sees 40 and throws. The throw
  // comes before the increment because no destructor runs for a guard whose constructor threw, so
  // the count stays balanced.
  if (levels >= most) {
    throw CompilerException("Nesting too deep: more than " + std::to_string(most) + " levels",
                            "OtherInternalException");
  }
  ++levels;
}

NestingGuard::~NestingGuard() { --levels; }

unsigned NestingGuard::depth() { return levels; }

unsigned NestingGuard::limit() { return maxLevels.load(std::memory_order_relaxed); }

NestingGuard::ScopedLimit::ScopedLimit(unsigned levels) : saved_(maxLevels.exchange(levels)) {}

NestingGuard::ScopedLimit::~ScopedLimit() { maxLevels.store(saved_); }

}  // namespace com::veloq::zavuvivivu::analysis
