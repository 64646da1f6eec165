// AnalysisScopes: reading the optimisation-analysis walker's scope stacks
// from C++. The generated walker keeps each scope as a stack of records and
// a top pointer (null when no record is live); these macros name what its
// own macros name inside the generated code only. Only this folder's
// sources include it.
#ifndef VQENGINE_COMPILER_ANALYSIS_ANALYSISSCOPES_H
#define VQENGINE_COMPILER_ANALYSIS_ANALYSISSCOPES_H

#include "OptimisationAnalysis.h"

// The live record of a scope, or null.
#define ANALYSIS_TOP(ctx, scope) ((ctx)->pOptimisationAnalysis_##scope##Top)
// The number of live records and the record at depth i (0: outermost).
#define ANALYSIS_DEPTH(ctx, scope) ((ctx)->pOptimisationAnalysis_##scope##Stack_limit)
#define ANALYSIS_RECORD(ctx, scope, i)                   \
  (static_cast<pOptimisationAnalysis_##scope##_SCOPE>(  \
      (ctx)->pOptimisationAnalysis_##scope##Stack->get((ctx)->pOptimisationAnalysis_##scope##Stack, (i))))
#define ANALYSIS_REC(ctx) ((ctx)->pTreeParser->rec)

#endif
