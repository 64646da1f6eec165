#include "types/ZavuvivivuClosure.h"

#include "types/GCState.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuRoutine.h"

namespace com::veloq::zavuvivivu {

namespace {

// The type of the value bound to routine's first parameter (null when the
// routine is not a routine or has no parameter).
ZavuvivivuType* firstParamType(ZavuvivivuDynamicCallable* routine) {
  auto* type = routine == nullptr ? nullptr : dynamic_cast<ZavuvivivuDynamicCallableType*>(routine->getType());
  return type == nullptr || type->getParamCount() == 0 ? nullptr : type->getParamType(0);
}

}  // namespace

ZavuvivivuClosure::ZavuvivivuClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                     ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound, bool recovering)
    : ZavuvivivuDynamicCallable(type, args) {
  if (!recovering) fill(firstParamType(routine), routine, bound);
}

ZavuvivivuClosure::ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuDynamicCallable(source, args) {
  fill(source->boundType_, source->routine_, source->bound_);
}

void ZavuvivivuClosure::prepareDynamicCall(ZavuvivivuValue*& args, const ZavuvivivuValue* bound,
                                           ZavuvivivuMethod*& method, ZavuvivivuAction*& action) {
  routine_->prepareDynamicCall(args, bound, method, action);
  --args;
  args[0] = bound_;
}

ZavuvivivuObjectBase* ZavuvivivuClosure::markBound(ZavuvivivuType*, ZavuvivivuValue value, GCState& state) {
  return value.o == nullptr ? nullptr : value.o->mark(state);
}

void ZavuvivivuClosure::markContents(GCState& state) {
  if (boundType_ != nullptr && !boundType_->isPrimitive) state.markLater(boundType_, &markBound, &bound_);
}

void ZavuvivivuClosure::toString(StringBuffer& out, bool full, bool qualified, unsigned* backRefCounter) {
  if (routine_ != nullptr) routine_->toString(out, full, qualified, backRefCounter);
}

ZavuvivivuObjectBase* ZavuvivivuClosure::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  auto* copy = new (args) ZavuvivivuClosure(this, args);
  if (boundType_ != nullptr && !boundType_->isPrimitive && bound_.o != nullptr) {
    copy->bound_.o = bound_.o->copyAcyclic(args);
  }
  return copy;
}

ZavuvivivuObjectBase* ZavuvivivuClosure::copyForCC(GCState& state) {
  CorrObjBaseConstructorArgs args = state.copyArgs();
  // The action types' mark function marks the copy's contents once.
  return new (args) ZavuvivivuClosure(this, args);
}

void ZavuvivivuClosure::estimateSizeCount(memprofiler::ObjectCounter&) {}

}  // namespace com::veloq::zavuvivivu
