// CodegenPrelude: what the generated code generator sees before its own
// declarations. Each build of the walker includes it once, through its
// generated header, after defining VQ_CG_BUILDER as its builder class;
// nothing else includes it.
//
// Deliberately no <cmath>/<math.h>: the walker has a rule named "log".
#ifndef VQENGINE_COMPILER_CODEGEN_CODEGENPRELUDE_H
#define VQENGINE_COMPILER_CODEGEN_CODEGENPRELUDE_H

#ifndef VQ_CG_BUILDER
#error "VQ_CG_BUILDER must name the builder of this build of the code generator"
#endif

#include <string>
#include <utility>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/CompilerException.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/AggregateProjectionCode.h"
#include "compiler/codegen/BytecodeEmit.h"
#include "compiler/codegen/CallCode.h"
#include "compiler/codegen/CodegenSupport.h"
#include "compiler/codegen/CompoundCode.h"
#include "compiler/codegen/DeclarationCode.h"
#include "compiler/codegen/EventTemplateLayout.h"
#include "compiler/codegen/LLVMStorer.h"
#include "compiler/codegen/OperatorCode.h"
#include "compiler/codegen/PlaceCode.h"
#include "compiler/codegen/ReferenceCompare.h"
#include "compiler/codegen/RoutineCalls.h"
#include "compiler/codegen/SendCode.h"
#include "compiler/codegen/StatementCode.h"
#include "compiler/codegen/StreamListenerCode.h"
#include "compiler/codegen/StreamQueryCode.h"
#include "compiler/codegen/TimePatternCode.h"
#include "definitions/StreamDefinitionTable.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace vqz = com::veloq::zavuvivivu;
namespace cg = com::veloq::zavuvivivu::codegen;

// The builder's forms of the shared records.
typedef cg::Site<VQ_CG_BUILDER> CgSite;
typedef cg::ExpressionValue<VQ_CG_BUILDER> CgValue;
typedef cg::LLVMStorer<VQ_CG_BUILDER> CgStorer;
typedef cg::ProjectionBuild<VQ_CG_BUILDER> CgProjection;
typedef VQ_CG_BUILDER::Value CgNative;
// What the EventExpressionScope's state0 points at while a listener or a
// stream's event expression is compiled.
typedef cg::EventExpressionBuild<VQ_CG_BUILDER> CgEventExpression;
typedef cg::EventTemplateLayout<VQ_CG_BUILDER> CgTemplateLayout;
typedef cg::FieldConstraint<VQ_CG_BUILDER> CgConstraint;

#endif
