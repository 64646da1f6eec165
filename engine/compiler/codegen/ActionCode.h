// ActionCode: the code an action body ends with and the code of the
// action's generic variant, the second action that takes the arguments as
// one sequence of `any` values, checks and unboxes each, calls the action
// and returns its result as an `any`. Templates over the builder; see
// CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_ACTIONCODE_H
#define VQENGINE_COMPILER_CODEGEN_ACTIONCODE_H

#include <vector>

#include "types/CompilerException.h"
#include "compiler/codegen/RoutineCalls.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuPrimitiveType.h"

namespace com::veloq::zavuvivivu::codegen {

// The type whose "::init::" makes a box of a primitive type's value (null
// for a type without one).
inline ZavuvivivuTypeDependent* boxOf(ZavuvivivuType* type) {
  auto* primitive = dynamic_cast<ZavuvivivuPrimitiveType*>(type);
  return primitive != nullptr ? dynamic_cast<ZavuvivivuTypeDependent*>(primitive->getBoxedType()) : nullptr;
}

// Finishes the body of action (site's current action) at line: RETURNVOID
// (and the native void return when the block is still open) for an action
// without result, then two merging passes; installs the code.
template <class B>
void finishActionBody(const Site<B>& site, Code& body, int line) {
  if (site.action == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  if (!returnsValue(site.action)) {
    emitOp(body, OP_RETURNVOID, line);
    if (!site.builder->isInsertBlockTerminated()) site.builder->actionReturnVoid(site.first());
  }
  installCode(site.action, body, 2);
}

// A nested expression action (a stream-query clause, key or projection
// compiled as an action of its own) begins: the annotated action and its
// native function, started at line, go into the caller's freshly pushed
// ActionScope record (action, native); returns the builder's insert point
// to restore when the action is finished.
template <class B>
typename B::InsertPoint exprPreExpressionSetup(B& builder, ZavuvivivuActionNested* nested, int line,
                                               ZavuvivivuAction*& action, typename B::Action*& native) {
  typename B::InsertPoint saved = builder.saveIP();
  native = builder.createAction(nested);
  builder.start(native, line);
  action = nested;
  return saved;
}

// The nested expression action of site (its ActionScope) ends with
// RETURN of the value code computes (native value): merged and installed,
// returned natively, and the builder back at saved. Returns the action.
template <class B>
ZavuvivivuActionNested* exprPostExpressionCreate(const Site<B>& site, int line, Code& code,
                                                 typename B::Value value, typename B::InsertPoint& saved) {
  emitOp(code, OP_RETURN, line);
  installCode(site.action, code, 1);
  site.builder->actionReturn(site.first(), value);
  site.builder->restoreIP(saved);
  return dynamic_cast<ZavuvivivuActionNested*>(site.action);
}

template <class B>
ZavuvivivuActionNested* exprPostExpressionCreate(const Site<B>& site, int line, ExpressionValue<B>& value,
                                                 typename B::InsertPoint& saved) {
  return exprPostExpressionCreate(site, line, value.code, value.native, saved);
}

// The code of generic, the generic variant of action, whose slot counter
// is its counter local; site's current action is generic with its native
// function started. Every item carries line.
template <class B>
void buildGenericVariant(const Site<B>& site, ZavuvivivuAction* action, unsigned counter, int line) {
  using Value = typename B::Value;
  B& builder = *site.builder;
  const ZavuvivivuDynamicCallableType* signature = action->getCallableType();
  const unsigned params = signature != nullptr ? signature->getParamCount() : 0;
  const unsigned sequenceSlot = action->isStatic ? 0 : 1;
  const auto q = static_cast<int>(counter);
  Code code;
  emitOp(code, OP_ICONST0, line);
  emitOpU16(code, OP_LSTORE, q, line, "Too many locals defined");
  std::vector<Value> args;
  if (!action->isStatic) {
    emitOpU16(code, OP_LLOAD, 0, line, "Too many locals defined");
    args.push_back(builder.loadLocal(site.native, 0));
  }
  const Value sequence = builder.loadLocal(site.native, sequenceSlot);
  builder.sequenceCheckExpectedSize(sequence, params - sequenceSlot, site.first(), site.action, line,
                                    site.exceptionBlock, site.exceptionValue);
  emitOpU16(code, OP_LLOAD, static_cast<int>(sequenceSlot), line, "Too many locals defined");
  emitOpU16(code, OP_CHECKSEQSIZE, static_cast<int>(params - sequenceSlot), line, "Too many arguments");
  for (unsigned i = sequenceSlot; i < params; ++i) {
    ZavuvivivuType* type = signature->getParamType(i);
    emitOpU16(code, OP_LLOAD, static_cast<int>(sequenceSlot), line, "Too many locals defined");
    emitOpU16(code, OP_LLOAD, q, line, "Too many locals defined");
    emitOp(code, OP_SLOAD, line);
    Value element = builder.sequenceLoad(ZavuvivivuType::seqAnyType, sequence, i - sequenceSlot, site.first(),
                                         site.action, line, site.exceptionBlock, site.exceptionValue);
    if (type != ZavuvivivuType::anyType) {
      emitOpU16(code, OP_CASTCHECK, static_cast<int>(site.owner->addPeerType(type)), line,
                "Implicit cast for generic action");
      element = builder.castCheck(type, element, site.first(), site.action, line, site.exceptionBlock,
                                  site.exceptionValue);
    }
    if (type->isPrimitive) {
      emitOpU16(code, OP_OLOAD, 0, line, "Setting unboxed value to reference variable");
      element = builder.eventLoad(dynamic_cast<ZavuvivivuType*>(boxOf(type)), element, 0);
    }
    args.push_back(element);
    emitOpU16(code, OP_LLOAD, q, line, "Too many locals defined");
    emitOp(code, OP_ICONST1, line);
    emitOp(code, OP_IADD, line);
    emitOpU16(code, OP_LSTORE, q, line, "Too many locals defined");
  }
  ExpressionValue<B> call = genRoutineCall(site, site.owner, action, args, line);
  code.append(call.code);
  ZavuvivivuType* result = signature != nullptr ? signature->getReturnType() : nullptr;
  if (result == nullptr) {
    emitOp(code, OP_ICONST0, line);
    builder.actionReturn(site.first(), builder.castFromZavuvivivuValue(ZavuvivivuType::anyType, builder.getInt64(0)));
  } else if (result->isPrimitive) {
    ZavuvivivuTypeDependent* box = boxOf(result);
    ExpressionValue<B> boxed =
        genRoutineCall(site, site.owner, box != nullptr ? box->getRoutine("::init::") : nullptr, {call.native}, line);
    code.append(boxed.code);
    builder.actionReturn(site.first(), boxed.native);
  } else {
    builder.actionReturn(site.first(), call.native);
  }
  emitOp(code, OP_RETURN, line);
  installCode(site.action, code, 2);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
