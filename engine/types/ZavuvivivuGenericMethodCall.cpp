/*
 * Turns a call with a sequence of `any` values into an ordinary call of the target method.
 * methodImplementation checks the argument count, then unboxes each element into an array laid out
 * as the target expects, and calls the target. A result that is ready is boxed at once; if the
 * target suspends, BoxingContinuation stands in for its continuation and boxes the value at the
 * end. Argument errors are thrown before the target runs.
 */
#include "types/ZavuvivivuGenericMethodCall.h"

#include <memory>
#include <string>

#include "execution/MThread.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/FieldSlots.h"
#include "types/ZavuvivivuPrimitiveType.h"
#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu {

namespace {

// The object type that holds a primitive p (every type with isPrimitive is a
// ZavuvivivuPrimitiveType) inside an `any`.
ZavuvivivuType* boxedTypeOf(ZavuvivivuType* p) { return static_cast<ZavuvivivuPrimitiveType*>(p)->getBoxedType(); }

// The primitive a box holds: its one field, "value".
ZavuvivivuValue unboxValue(ZavuvivivuObjectBase* box) { return fieldSlotsOf(box)[0]; }

// The result as an `any`, made for instance.
ZavuvivivuValue boxResult(ZavuvivivuValue value, ZavuvivivuType* type, MThread* instance) {
  return ZavuvivivuAnyType::boxIfNeeded(value, type, MThread::getCorrObjConsArgs(instance));
}

ZavuvivivuException illegalArgument(const std::string& message) {
  return ZavuvivivuException(message, "IllegalArgumentException");
}

// Resumes the target's continuation and boxes its value once it completes.
class BoxingContinuation : public ZavuvivivuMethod::ValueContinuation {
 public:
  // Takes ownership of target; returnType is the target's own return type, needed to box the raw
  // value later.
  BoxingContinuation(ZavuvivivuMethod::ValueContinuation* target, ZavuvivivuType* returnType, MThread* instance)
      : target_(target), returnType_(returnType), instance_(instance) {}

  Result resume(Context* context) override {
    Result r = target_->resume(context);
    // A non-null first means the target is still suspended. It may hand back a different
    // continuation, which replaces and deletes the old one. The comparison is essential: resetting
    // a unique_ptr to the pointer it already holds would delete the object and keep a dangling
    // pointer. The wrapper returns itself, so the caller goes on resuming the same object.
    if (r.first != nullptr) {
      if (r.first != target_.get()) target_.reset(r.first);
      return {this, ZavuvivivuValue()};
    }
    // The finished target continuation is freed here, but the wrapper does not delete itself; that
    // is left to whoever resumes it.
    target_.reset();
    return {nullptr, boxResult(r.second, returnType_, instance_)};
  }

 private:
  std::unique_ptr<ZavuvivivuMethod::ValueContinuation> target_;
  ZavuvivivuType* returnType_;
  MThread* instance_;
};

}  // namespace

// A static target gives one parameter, the sequence; an instance target gives two, the receiver
// and the sequence. paramTypes must have that many entries.
ZavuvivivuGenericMethodCall::ZavuvivivuGenericMethodCall(ZavuvivivuMethod* target, ZavuvivivuType** paramTypes)
    : ZavuvivivuMethod(target->getOwner(), ("::generic-" + target->getName()).c_str(), target->isStatic ? 1 : 2,
                       ZavuvivivuType::anyType, paramTypes, target->isStatic, target->hasSideEffects, nullptr,
                       nullptr, nullptr, true),
      target_(target) {}

ZavuvivivuGenericMethodCall::ZavuvivivuGenericMethodCall(ZavuvivivuMethod* target, ZavuvivivuDynamicCallableType* type)
    : ZavuvivivuMethod(target->getOwner(), ("::generic-" + target->getName()).c_str(), type, target->isStatic,
                       target->hasSideEffects),
      target_(target) {}

ZavuvivivuMethod::CallResult ZavuvivivuGenericMethodCall::methodImplementation(MThread* instance,
                                                                               ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* type = target_->getCallableType();
  const bool isStatic = target_->isStatic;
  // The index of the sequence in args, and also the number of leading receiver slots. For an
  // instance target with two arguments, getParamCount() is 3, first is 1 and wanted is 2, so
  // element 0 lands in call[1].
  const unsigned first = isStatic ? 0 : 1;
  auto* sequence = static_cast<ZavuvivivuSequence*>(args[first].o);
  // A null sequence counts as an empty one, so it suits a target without arguments and otherwise
  // gives "Too few arguments".
  const uint64_t given = sequence == nullptr ? 0 : sequence->size();
  const uint64_t wanted = type->getParamCount() - first;
  if (given > wanted) throw illegalArgument("Too many arguments");
  if (given < wanted) throw illegalArgument("Too few arguments");

  // Up to 8 slots, receiver included, need no allocation; a ninth moves the array to the heap.
  // Either array ends with this call, so a target that suspends must not keep a pointer into it.
  ZavuvivivuValue inline_[8];
  std::unique_ptr<ZavuvivivuValue[]> heap;
  ZavuvivivuValue* call = inline_;
  if (type->getParamCount() > 8) {
    heap = std::make_unique<ZavuvivivuValue[]>(type->getParamCount());
    call = heap.get();
  }
  if (!isStatic) call[0] = args[0];
  for (uint64_t i = 0; i < given; ++i) {
    ZavuvivivuType* p = type->getParamType(static_cast<unsigned>(i + first));
    ZavuvivivuObjectBase* e = (*sequence)[i].o;
    if (e == nullptr) {
      // Null is a legal value for `any` and for action types; other parameter types refuse it.
      if (p != ZavuvivivuType::anyType && dynamic_cast<ZavuvivivuDynamicCallableType*>(p) == nullptr) {
        throw illegalArgument("null argument not allowed");
      }
      call[i + first] = ZavuvivivuValue();
      continue;
    }
    // An `any` parameter takes the element as it is, box included.
    if (p == ZavuvivivuType::anyType) {
      call[i + first] = ZavuvivivuValue::fromObject(e);
      continue;
    }
    ZavuvivivuType* expected = p->isPrimitive ? boxedTypeOf(p) : p;
    // The match is exact, by type object, with no numeric conversion: a boxed integer is refused
    // for a float parameter. Without this check unboxValue would read the wrong kind of field.
    if (e->getType() != expected) {
      throw illegalArgument("incorrect type - expecting " + expected->getFullName() + ", found " +
                            e->getType()->getFullName());
    }
    call[i + first] = p->isPrimitive ? unboxValue(e) : ZavuvivivuValue::fromObject(e);
  }

  CallResult result = target_->methodImplementation(instance, call);
  // A null first means the target has completed, so its value is boxed now; otherwise the value
  // slot stays empty until the continuation finishes.
  if (result.first == nullptr) return {nullptr, boxResult(result.second, type->getReturnType(), instance)};
  return {new BoxingContinuation(result.first, type->getReturnType(), instance), ZavuvivivuValue()};
}

}  // namespace com::veloq::zavuvivivu
