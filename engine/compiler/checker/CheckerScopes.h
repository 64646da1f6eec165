// CheckerScopes: reading the semantic checker's scope stacks from C++. The
// generated walker keeps each scope as a stack of frames and a top pointer
// (null when no frame is active); these helpers name what its macros name
// inside the generated code only.
#ifndef VQENGINE_COMPILER_CHECKER_CHECKERSCOPES_H
#define VQENGINE_COMPILER_CHECKER_CHECKERSCOPES_H

#include "SemanticChecker.h"

// The active frame of a scope, or null: CHECKER_TOP(ctx, arg).
#define CHECKER_TOP(ctx, scope) ((ctx)->pSemanticChecker_##scope##Top)
// The number of frames pushed and the frame at depth i (0: outermost).
#define CHECKER_DEPTH(ctx, scope) ((ctx)->pSemanticChecker_##scope##Stack_limit)
#define CHECKER_FRAME(ctx, scope, i) \
  (static_cast<pSemanticChecker_##scope##_SCOPE>(checkerStackFrame((ctx)->pSemanticChecker_##scope##Stack, (i))))

// What the stack's get gives (null past the frames it holds), read from its
// vector in place: lookups walk every block level's frame.
inline void* checkerStackFrame(pANTLR3_STACK stack, ANTLR3_UINT32 i) {
  pANTLR3_VECTOR frames = stack->vector;
  return i < frames->count ? frames->elements[i].element : nullptr;
}

#endif
