#include "compiler/analysis/NestingGuard.h"

#include <string>

#include "compiler/Compiler.h"
#include "compiler/CompilerException.h"

namespace com::veloq::zavuvivivu::analysis {

const unsigned NestingGuard::kMaxLevels = Compiler::kMaxTreeDepth;

namespace {
thread_local unsigned levels = 0;
}  // namespace

NestingGuard::NestingGuard() {
  if (levels >= kMaxLevels) {
    throw CompilerException("Nesting too deep: more than " + std::to_string(kMaxLevels) + " levels",
                            "OtherInternalException");
  }
  ++levels;
}

NestingGuard::~NestingGuard() { --levels; }

unsigned NestingGuard::depth() { return levels; }

}  // namespace com::veloq::zavuvivivu::analysis
