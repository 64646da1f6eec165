// RoutineCalls: the code of a call of a routine of another object or of a
// built-in method (genRoutineCall), and of the load of a named constant
// (loadConstant), each as byte code and native code in one step. Templates
// over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_ROUTINECALLS_H
#define VQENGINE_COMPILER_CODEGEN_ROUTINECALLS_H

#include <cstring>
#include <vector>

#include "compiler/ExpressionResult.h"
#include "compiler/codegen/CodegenSupport.h"
#include "types/OpcodeLookup.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::codegen {

// Whether the routine's signature has a result.
inline bool returnsValue(const ZavuvivivuRoutine* routine) {
  const ZavuvivivuDynamicCallableType* signature = routine->getCallableType();
  return signature != nullptr && signature->getReturnType() != nullptr;
}

// The call of routine, its arguments already pushed: OTHERCALL for an
// action, METHOD or VOIDMETHOD for a built-in method, with the routine's
// index among owner's referenced routines; nothing for any other routine.
// args are the native arguments (the first native argument goes in front
// of an action's).
template <class B>
ExpressionValue<B> genRoutineCall(const Site<B>& site, ZavuvivivuTypeDependent* owner, ZavuvivivuRoutine* routine,
                                  const std::vector<typename B::Value>& args, int line) {
  ExpressionValue<B> out;
  if (routine == nullptr) return out;
  const std::vector<typename B::Value> copied(args);
  const unsigned index = owner->addPeerRoutine(routine);
  if (auto* action = dynamic_cast<ZavuvivivuAction*>(routine)) {
    emitOpU16(out.code, OP_OTHERCALL, static_cast<int>(index), line, "Too many actions defined");
    std::vector<typename B::Value> all;
    all.reserve(copied.size() + 1);
    all.push_back(site.first());
    all.insert(all.end(), copied.begin(), copied.end());
    out.native = site.builder->CreateOtherCall(site.action, line, site.first(), action, all, site.exceptionBlock,
                                               site.exceptionValue);
  } else if (auto* method = dynamic_cast<ZavuvivivuMethod*>(routine)) {
    emitOpU16(out.code, returnsValue(method) ? OP_METHOD : OP_VOIDMETHOD, static_cast<int>(index), line,
              "Too many method calls used");
    out.native = site.builder->callMethod(method, site.action, line, site.first(), copied, site.exceptionBlock,
                                          site.exceptionValue);
  }
  return out;
}

// Appends to out the load of the constant that constant describes (a
// member of owner's constant table), used from the type current: no table
// load for true, false, 0, 1, -1 and +0.0; CLOAD (CLOAD32 from index
// 65536) for a constant of current itself; CPEERLOAD for another type's.
// Natively a reference constant that each context copies is read from the
// context's table; every other constant is the shared value.
template <class B>
void loadConstant(const Site<B>& site, ZavuvivivuTypeDependent* current, ZavuvivivuTypeDependent* owner,
                  const ExpressionResult& constant, ExpressionValue<B>& out, int line) {
  ZavuvivivuMember* member = constant.member;
  const auto index = static_cast<unsigned>(member->index);
  ZavuvivivuType* type = member->type;
  const ZavuvivivuValue value = owner->getConstant(index, nullptr);
  if (type == ZavuvivivuType::boolType) {
    emitOp(out.code, value.asBool() ? OP_BCONSTTRUE : OP_ICONST0, line);
    out.native = site.builder->getBool(value.asBool());
    return;
  }
  if (type == ZavuvivivuType::integerType && value.i >= -1 && value.i <= 1) {
    emitOp(out.code, value.i == 0 ? OP_ICONST0 : value.i == 1 ? OP_ICONST1 : OP_ICONSTM1, line);
    out.native = site.builder->getInt64(value.i);
    return;
  }
  if (type == ZavuvivivuType::floatType && value.u == 0) {
    emitOp(out.code, OP_ICONST0, line);
    out.native = site.builder->getFloat64(0.0);
    return;
  }
  if (current == owner) {
    if (index < 0x10000u) {
      emitOp(out.code, OP_CLOAD, line);
      appendUInt16(static_cast<int>(index), out.code, line, "Internal error - trying to use 16 bit constant table offset");
    } else {
      emitOp(out.code, OP_CLOAD32, line);
      appendUInt32(static_cast<int>(index), out.code, line);
    }
  } else {
    emitOp(out.code, OP_CPEERLOAD, line);
    appendUInt16(static_cast<int>(current->addPeerType(dynamic_cast<ZavuvivivuType*>(owner))), out.code, line,
                 "Too many types used");
    appendUInt16(static_cast<int>(index), out.code, line, "Too many constants in peer type");
  }
  if (type->isPrimitive || !type->perContextConstants) {
    out.native = site.builder->getConstant(type, owner, member);
  } else {
    out.native = site.builder->getContextConstant(type, owner, index, site.first());
  }
}

// The closure binding the routine at index of the type's referenced
// routines (an action of actionType) to receiver: the receiver's code,
// then CREATECLOSURE with actionType's peer-type index and index.
template <class B>
ExpressionValue<B> closure(const Site<B>& site, ZavuvivivuType* actionType, unsigned index,
                           ExpressionValue<B>& receiver, int line) {
  ExpressionValue<B> out;
  out.code = std::move(receiver.code);
  emitOp(out.code, OP_CREATECLOSURE, line);
  appendUInt16(static_cast<int>(site.owner->addPeerType(actionType)), out.code, line, "Too many types used");
  appendUInt16(static_cast<int>(index), out.code, line, "Too many routines used");
  // The checker entered the routine at index.
  out.native = site.builder->createClosure(site.first(), actionType, site.owner->getPeerRoutine(index),
                                           receiver.native);
  return out;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
