// CallCode: the code of calls: built-in methods and constructors, the
// type's own actions, actions of other types, calls through action values
// and default construction, and of call arguments (boxing a primitive
// passed where `any` is expected). The receiver's and the arguments' code
// come first, then the call instruction with the call node's line.
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_CALLCODE_H
#define VQENGINE_COMPILER_CODEGEN_CALLCODE_H

#include <vector>

#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/RoutineCalls.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"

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

// The receiver of a method or of another type's action: nothing unless it
// is a value (hasChildInstance); a value is evaluated, then dropped (POP)
// for a static routine or passed as the first native argument.
template <class B>
void appendReceiver(bool hasChildInstance, bool isStatic, ExpressionValue<B>& receiver, int line, Code& code,
                    std::vector<typename B::Value>& natives) {
  if (!hasChildInstance) return;
  const bool computed = !receiver.code.empty();
  code.append(receiver.code);
  if (isStatic) {
    emitOp(code, OP_POP, line);
  } else if (computed) {
    natives.push_back(receiver.native);
  }
}

// A built-in method (or, without a receiver, a constructor method) at
// index among the type's referenced routines: receiver, arguments, then
// METHOD or VOIDMETHOD.
template <class B>
ExpressionValue<B> methodCall(const Site<B>& site, ZavuvivivuMethod* method, unsigned index, bool hasChildInstance,
                              ExpressionValue<B>& receiver, Code& args, const std::vector<typename B::Value>& argValues,
                              int line) {
  if (method == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  ExpressionValue<B> out;
  std::vector<typename B::Value> natives;
  appendReceiver(hasChildInstance, method->isStatic, receiver, line, out.code, natives);
  natives.insert(natives.end(), argValues.begin(), argValues.end());
  out.code.append(args);
  emitOpU16(out.code, returnsValue(method) ? OP_METHOD : OP_VOIDMETHOD, static_cast<int>(index), line,
            "Too many method calls used");
  out.native = site.builder->callMethod(method, site.action, line, site.first(), natives, site.exceptionBlock,
                                        site.exceptionValue);
  return out;
}

// An action of another type at index among the type's referenced
// routines: receiver, arguments, then OTHERCALL or OTHERVOIDCALL; natively
// the first argument goes in front of all others.
template <class B>
ExpressionValue<B> otherCall(const Site<B>& site, ZavuvivivuAction* callee, unsigned index, bool hasChildInstance,
                             ExpressionValue<B>& receiver, Code& args, const std::vector<typename B::Value>& argValues,
                             int line) {
  if (callee == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  ExpressionValue<B> out;
  std::vector<typename B::Value> natives{site.first()};
  appendReceiver(hasChildInstance, callee->isStatic, receiver, line, out.code, natives);
  natives.insert(natives.end(), argValues.begin(), argValues.end());
  out.code.append(args);
  emitOpU16(out.code, returnsValue(callee) ? OP_OTHERCALL : OP_OTHERVOIDCALL, static_cast<int>(index), line,
            "Too many actions defined");
  out.native = site.builder->CreateOtherCall(site.action, line, site.first(), callee, natives, site.exceptionBlock,
                                             site.exceptionValue);
  return out;
}

// A call through an action value of type (its signature): the value, the
// arguments, DYNAMICCALL (then SWAP) or DYNAMICVOIDCALL with the parameter
// count, then POP, which drops the action value.
template <class B>
ExpressionValue<B> dynamicCall(const Site<B>& site, ZavuvivivuType* type, ExpressionValue<B>& callee, Code& args,
                               const std::vector<typename B::Value>& argValues, int line) {
  auto* signature = dynamic_cast<ZavuvivivuDynamicCallableType*>(type);
  if (signature == nullptr) throw CompilerException(line, "Internal error in code generator", kInternalException);
  ExpressionValue<B> out;
  out.code = std::move(callee.code);
  out.code.append(args);
  const bool result = signature->getReturnType() != nullptr;
  emitOp(out.code, result ? OP_DYNAMICCALL : OP_DYNAMICVOIDCALL, line);
  // The stack analysis reads the callee's shape from the opcode's record.
  out.code.last().item().debug.signature = signature;
  appendUInt32(static_cast<int>(signature->getParamTypes().size()), out.code, line);
  if (result) emitOp(out.code, OP_SWAP, line);
  emitOp(out.code, OP_POP, line);
  out.native = site.builder->dynamicCall(site.action, line, site.first(), type, callee.native, argValues,
                                         site.exceptionBlock, site.exceptionValue);
  return out;
}

// `new` of type, at index among the type's referenced types: DEFCONS.
template <class B>
ExpressionValue<B> defaultConstruction(const Site<B>& site, ZavuvivivuType* type, unsigned index, int line) {
  ExpressionValue<B> out;
  emitOpU16(out.code, OP_DEFCONS, static_cast<int>(index), line, "Too many default constructors");
  out.native = site.builder->defaultConstructor(site.first(), type);
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
