#include "types/ZavuvivivuClosure.h"

#include <cstdio>
#include <cstring>

#include "engineclient/StringBuffer.h"
#include "platform/Pile.h"
#include "runtime/ObjectCounter.h"
#include "execution/GCState.h"
#include "types/PersistentClosure.h"
#include "types/ReflectionResult.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

namespace {

ZavuvivivuDynamicCallableType* callableTypeOf(ZavuvivivuDynamicCallable* routine) {
  return static_cast<ZavuvivivuDynamicCallableType*>(routine->getType());
}

// The declared type of the value bound to routine's first parameter (null
// without routine).
ZavuvivivuType* firstParamType(ZavuvivivuDynamicCallable* routine) {
  if (routine == nullptr) return nullptr;
  ZavuvivivuDynamicCallableType* type = callableTypeOf(routine);
  return type->getParamCount() == 0 ? nullptr : type->getParamType(0);
}

// A routine's text without its owner: its name.
void writeRoutineName(ZavuvivivuDynamicCallable* routine, StringBuffer& out, unsigned* counter) {
  routine->toString(out, false, false, counter);
}

}  // namespace

// --- construction and memory ---

ZavuvivivuClosure::ZavuvivivuClosure(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args,
                                     ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound)
    : ZavuvivivuDynamicCallable(type, args) {
  fill(routine, bound);
}

ZavuvivivuClosure::ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuDynamicCallable(source, args),
      routine_(source->routine_),
      bound_(source->bound_),
      boundType_(source->boundType_) {}

ZavuvivivuClosure::ZavuvivivuClosure(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                     vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ZavuvivivuDynamicCallable(source, args, copies),
      routine_(source->routine_),
      bound_(source->bound_),
      boundType_(source->boundType_) {}

void* ZavuvivivuClosure::operator new(std::size_t size, const CorrObjBaseConstructorArgs& args) {
  return allocateIn(pool, size, args);
}

void ZavuvivivuClosure::operator delete(void* p, const CorrObjBaseConstructorArgs& args) {
  if (!placedInPile(args)) pool.free(p);
}

void ZavuvivivuClosure::operator delete(void* p) { pool.free(p); }

void* ZavuvivivuClosure::allocateIn(ObjectPool& from, std::size_t size, const CorrObjBaseConstructorArgs& args) {
  if (placedInPile(args)) return args.pile->get(size);
  if (size > from.objectSize()) {
    throw ZavuvivivuException("Internal error: closure larger than its pool's blocks", "OtherInternalException");
  }
  return from.alloc();
}

void ZavuvivivuClosure::fill(ZavuvivivuDynamicCallable* routine, ZavuvivivuValue bound) {
  routine_ = ZavuvivivuValue::fromObject(routine);
  boundType_ = firstParamType(routine);
  bound_ = bound;
}

bool ZavuvivivuClosure::boundIsObject() const {
  return boundType_ != nullptr && !boundType_->isPrimitive && bound_.o != nullptr;
}

// --- graph walks ---

void ZavuvivivuClosure::setIndexRecursively(unsigned index) {
  if (getIndex() == index) return;
  checkWalkDepth(index == 0);
  setIndex(index);
  if (routine_.o != nullptr) routine_.o->setIndexRecursively(index);
  if (boundIsObject()) bound_.o->setIndexRecursively(index);
}

bool ZavuvivivuClosure::reachesViaAny(ZavuvivivuType* type) {
  ZavuvivivuType* own = getType();
  if (type == own || own->usedTypes().contains(type)) return true;
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  if (routine_.o != nullptr && routine_.o->reachesViaAny(type)) return true;
  return boundIsObject() && boundType_->mayContainAny &&
         (bound_.o->getType() == type || bound_.o->reachesViaAny(type));
}

void ZavuvivivuClosure::safeToSend(MThread* sender, bool track) {
  if (track) {
    if (getIndex() != 0) return;
    setIndex(1);
  }
  checkWalkDepth();
  ZavuvivivuObjectBase::safeToSend(sender, track);
  if (routine_.o != nullptr) routine_.o->safeToSend(sender, track);
  if (boundIsObject()) bound_.o->safeToSend(sender, track);
}

void ZavuvivivuClosure::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) {
  if (seen.count(this) != 0) return;
  checkWalkDepth();
  ZavuvivivuObjectBase::checkIndex(seen);
  if (routine_.o != nullptr) routine_.o->checkIndex(seen);
  if (boundIsObject()) bound_.o->checkIndex(seen);
}

ZavuvivivuClosure* ZavuvivivuClosure::allocateCopy(ZavuvivivuClosure* source, const CorrObjBaseConstructorArgs& args,
                                                   vqtl::VectorCoal<ZavuvivivuObjectBase*>* copies) {
  if (args.persistent) return PersistentClosure::makeCopy(source, args, copies);
  if (copies != nullptr) return new (args) ZavuvivivuClosure(source, args, *copies);
  return new (args) ZavuvivivuClosure(source, args);
}

void ZavuvivivuClosure::finishCopy(ZavuvivivuClosure* copy, const CorrObjBaseConstructorArgs& args) {
  if (args.persistent) static_cast<PersistentClosure*>(copy)->persist();
}

ZavuvivivuObjectBase* ZavuvivivuClosure::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  checkWalkDepth();
  ZavuvivivuClosure* copy = allocateCopy(this, args, nullptr);
  if (routine_.o != nullptr) copy->routine_.o = routine_.o->copyAcyclic(args);
  if (boundIsObject()) {
    copy->bound_.o = nullptr;  // never left sharing the source's object
    copy->bound_.o = bound_.o->copyAcyclic(args);
  }
  finishCopy(copy, args);
  return copy;
}

ZavuvivivuObjectBase* ZavuvivivuClosure::copyShape(const CorrObjBaseConstructorArgs& args,
                                                   vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  unsigned index = getIndex();
  if (index == kShared) return this;
  if (index != kReached) return copyAt(copies, index);
  checkWalkDepth();
  ZavuvivivuClosure* copy = allocateCopy(this, args, &copies);
  if (routine_.o != nullptr) copy->routine_.o = routine_.o->copyShape(args, copies);
  if (boundIsObject()) {
    copy->bound_.o = nullptr;
    copy->bound_.o = bound_.o->copyShape(args, copies);
  }
  finishCopy(copy, args);
  return copy;
}

void ZavuvivivuClosure::deepRecoverObjects(std::vector<ZavuvivivuValue>& objects, const std::string& context) {
  if (getIndex() == 1) return;
  checkWalkDepth();
  setIndex(1);
  if (boundIsObject() && bound_.o->getIndex() != 1) bound_.o->deepRecoverObjects(objects, context);
}

bool ZavuvivivuClosure::canReach(ZavuvivivuObjectBase* other) {
  if (other == this) return true;
  // A closure already visited in this walk answers no: cycles through the
  // bound value end here.
  if (getIndex() != 0) return false;
  checkWalkDepth();
  setIndex(1);
  if (routine_.o != nullptr && routine_.o->canReach(other)) return true;
  return boundIsObject() && bound_.o->canReach(other);
}

void ZavuvivivuClosure::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  if (getIndex() != 0) return;
  checkWalkDepth();
  setIndex(1);
  counter.addObject(getType()->getFullName(), sizeof(*this));
  if (routine_.o != nullptr) routine_.o->estimateSizeCount(counter);
  if (boundIsObject()) bound_.o->estimateSizeCount(counter);
}

ZavuvivivuObjectBase* ZavuvivivuClosure::copyForCC(GCState& state) {
  CorrObjBaseConstructorArgs args = state.copyArgs();
  // Shares routine and bound value; the action types' mark function then
  // marks the copy's contents once.
  return new (args) ZavuvivivuClosure(this, args);
}

// --- action value ---

void ZavuvivivuClosure::prepareDynamicCall(ZavuvivivuValue*& top, const ZavuvivivuValue* limit,
                                           ZavuvivivuMethod*& method, ZavuvivivuAction*& action) {
  if (reinterpret_cast<const char*>(limit) - reinterpret_cast<const char*>(top) <
      static_cast<std::ptrdiff_t>(2 * sizeof(ZavuvivivuValue))) {
    throw ZavuvivivuException("Stack overflow (in closure)", "StackOverflowException");
  }
  ZavuvivivuDynamicCallable* routine = getRoutine();
  const unsigned params = callableTypeOf(routine)->getParamCount();
  const unsigned passed = params == 0 ? 0 : params - 1;
  // The caller's arguments are the `passed` slots ending at top; they move
  // up one slot and the bound value takes the first.
  ZavuvivivuValue* first = top + 1 - passed;
  std::memmove(first + 1, first, passed * sizeof(ZavuvivivuValue));
  *first = bound_;
  ++top;
  routine->prepareDynamicCall(top, limit, method, action);
}

void ZavuvivivuClosure::markContents(GCState& state) {
  if (routine_.o != nullptr) {
    state.markLater(routine_.o->getType(), &ZavuvivivuDynamicCallableType::markFunction, &routine_);
  }
  if (boundIsObject()) {
    state.markLater(boundType_, ZavuvivivuObjectBaseType::markFunctionOf(boundType_), &bound_);
  }
}

void ZavuvivivuClosure::toString(StringBuffer& out, bool full, bool, unsigned* backRefCounter) {
  if (ZavuvivivuObjectBaseType::handleToString(this, out, backRefCounter)) return;
  // A null bound object writes nothing before the ".": the types' text
  // forms expect a value.
  if (boundType_ != nullptr && (boundType_->isPrimitive || bound_.o != nullptr)) {
    boundType_->toString(bound_, out, full, backRefCounter);
  }
  out << ".";
  writeRoutineName(getRoutine(), out, backRefCounter);
}

ZavuvivivuClosure* ZavuvivivuClosure::getGenericClosure(MThread* instance) {
  ZavuvivivuDynamicCallable* generic = getRoutine()->getGeneric(instance, true);
  if (generic == nullptr) return nullptr;
  ZavuvivivuDynamicCallableType* closedType =
      ZavuvivivuDynamicCallableType::getType(callableTypeOf(generic)->getSig().closed(), nullptr);
  return static_cast<ZavuvivivuClosure*>(
      ZavuvivivuDynamicCallableType::createClosure(closedType, generic, bound_, instance));
}

// --- reflection ---

ZavuvivivuValue ZavuvivivuClosure::getEntry(const ZavuvivivuValue&, const ZavuvivivuValue& key,
                                            const CorrObjBaseConstructorArgs& args) {
  auto* text = dynamic_cast<ZavuvivivuString*>(key.o);
  if (text == nullptr) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  const char* name = text->v_getText();
  if (std::strcmp(name, ZavuvivivuDynamicCallableType::actionFieldName) == 0) return routine_;
  if (std::strcmp(name, ZavuvivivuDynamicCallableType::valueFieldName) == 0) {
    return ZavuvivivuAnyType::boxIfNeeded(bound_, boundType_, args);
  }
  throw ZavuvivivuException(std::string("Cannot find key '") + name + "'", "IllegalArgumentException");
}

void ZavuvivivuClosure::getEntries(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                   const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::append(out, routine_, args);
  ReflectionResult::append(out, ZavuvivivuAnyType::boxIfNeeded(bound_, boundType_, args), args);
}

void ZavuvivivuClosure::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, ZavuvivivuDynamicCallableType::actionFieldName, args);
  ReflectionResult::appendText(out, ZavuvivivuDynamicCallableType::valueFieldName, args);
}

void ZavuvivivuClosure::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                 const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, getRoutine()->getType()->getFullName(), args);
  ReflectionResult::appendText(out, boundType_ == nullptr ? std::string() : boundType_->getFullName(), args);
}

void ZavuvivivuClosure::getFieldNames(const ZavuvivivuValue& value, ZavuvivivuSequence* out,
                                      const CorrObjBaseConstructorArgs& args) {
  getKeys(value, out, args);
}

void ZavuvivivuClosure::getFieldValues(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                       const CorrObjBaseConstructorArgs& args) {
  StringBuffer routineText;
  writeRoutineName(getRoutine(), routineText, nullptr);
  routineText.terminate();
  ReflectionResult::appendText(out, routineText.data, args);
  // A null bound object reads as the empty text: the types' text forms
  // expect a value.
  const bool hasText = boundType_ != nullptr && (boundType_->isPrimitive || bound_.o != nullptr);
  ReflectionResult::appendText(out, hasText ? ReflectionResult::textForm(boundType_, bound_) : std::string(), args);
}

void ZavuvivivuClosure::diagDump(const char* label) {
  ZavuvivivuDynamicCallable* routine = getRoutine();
  std::fprintf(stderr, "==> %s = %p (%s)\n", label, static_cast<void*>(this), getType()->getFullName().c_str());
  std::fprintf(stderr, "  over = %p (%s)\n", static_cast<void*>(routine),
               routine == nullptr ? "null" : routine->getType()->getFullName().c_str());
  std::string boundKind = "null";
  if (boundType_ != nullptr && boundType_->isPrimitive) {
    boundKind = "primitive";
  } else if (bound_.o != nullptr) {
    boundKind = bound_.o->getType()->getFullName();
  }
  std::fprintf(stderr, "  bound = %p (%s, %s)\n", bound_.p,
               boundType_ == nullptr ? "null" : boundType_->getFullName().c_str(), boundKind.c_str());
}

}  // namespace com::veloq::zavuvivivu
