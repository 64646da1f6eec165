// CheckerPrelude: what the generated semantic checker sees before its own
// declarations: the names its scopes and rule actions use. Only the
// checker's own sources include it (through the generated header).
//
// Deliberately no <cmath>/<math.h>: the checker has a rule named "log".
#ifndef VQENGINE_COMPILER_CHECKER_CHECKERPRELUDE_H
#define VQENGINE_COMPILER_CHECKER_CHECKERPRELUDE_H

#include "compiler/checker/CheckerSupport.h"
#include "compiler/checker/DisplayChecks.h"
#include "compiler/checker/ExpressionChecks.h"
#include "compiler/checker/ListenerChecks.h"
#include "compiler/checker/StatementChecks.h"
#include "compiler/checker/StreamChecks.h"
#include "compiler/checker/TemplateChecks.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_memory.h"  // vq_outOfMemory: a scope frame that cannot be allocated

namespace vqz = com::veloq::zavuvivivu;
namespace chk = com::veloq::zavuvivivu::checker;

#endif
