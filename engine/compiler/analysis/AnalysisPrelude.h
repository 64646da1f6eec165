// AnalysisPrelude: what the two generated analysis walkers see before their
// own declarations. Only the walkers' generated sources and this folder's
// sources include it (through the generated headers).
//
// Deliberately no <cmath>/<math.h>: the walkers have a rule named "log".
#ifndef VQENGINE_COMPILER_ANALYSIS_ANALYSISPRELUDE_H
#define VQENGINE_COMPILER_ANALYSIS_ANALYSISPRELUDE_H

#include "compiler/analysis/AnalysisNodes.h"
#include "compiler/analysis/EscapeAnalysis.h"
#include "compiler/analysis/LocalTrackingSupport.h"
#include "compiler/analysis/NestingGuard.h"
#include "types/ZavuvivivuAction.h"
#include "vqtl/BitSet.h"

namespace vqz = com::veloq::zavuvivivu;
namespace vqa = com::veloq::zavuvivivu::analysis;

#endif
