// CallCode: the code of calls of the type's own actions and of call
// arguments (boxing a primitive passed where `any` is expected).
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_CALLCODE_H
#define VQENGINE_COMPILER_CODEGEN_CALLCODE_H

#include <vector>

#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/RoutineCalls.h"

namespace com::veloq::zavuvivivu::codegen {

// Appends argument position (of type argType, at line) to code and values:
// boxed by its boxed type's "::init::" when the parameter at that position
// is `any` and the argument primitive.
template <class B>
void appendArgument(const Site<B>& site, const vqtl::Vector<ZavuvivivuType*>* paramTypes, unsigned position,
                    ZavuvivivuType* argType, ExpressionValue<B>& argument, int line, Code& code,
                    std::vector<typename B::Value>& values) {
  code.append(argument.code);
  const bool toAny = paramTypes != nullptr && position < paramTypes->count() &&
                     (*paramTypes)[position] == ZavuvivivuType::anyType;
  ZavuvivivuTypeDependent* box = argType != nullptr && argType->isPrimitive ? boxOf(argType) : nullptr;
  if (!toAny || box == nullptr) {
    values.push_back(argument.native);
    return;
  }
  ExpressionValue<B> boxed = genRoutineCall(site, site.owner, box->getRoutine("::init::"), {argument.native}, line);
  code.append(boxed.code);
  values.push_back(boxed.native);
}

// A call of callee, an action of the type being compiled: the receiver's
// code (unless callee is static), the arguments' code, then SELFCALL or
// SELFVOIDCALL with callee's constant-table index.
template <class B>
ExpressionValue<B> selfCall(const Site<B>& site, ZavuvivivuAction* callee, ExpressionValue<B>& receiver, Code& args,
                            const std::vector<typename B::Value>& argValues, int line) {
  ExpressionValue<B> out;
  if (callee == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  std::vector<typename B::Value> natives;
  if (!callee->isStatic) {
    if (!receiver.code.empty()) natives.push_back(receiver.native);
    out.code.append(receiver.code);
  }
  natives.insert(natives.end(), argValues.begin(), argValues.end());
  out.code.append(args);
  emitOpU16(out.code, returnsValue(callee) ? OP_SELFCALL : OP_SELFVOIDCALL, static_cast<int>(callee->constantIndex),
            line, "Too many actions defined");
  out.native = site.builder->callAction(site.action, line, site.first(), callee, natives, site.exceptionBlock,
                                        site.exceptionValue);
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
