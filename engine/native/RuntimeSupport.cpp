// The support functions of native code that compute values: printing and
// logging, comparisons, decimals, casts of `any` values, closures, defaults,
// sequences and the value stack, profiling. Each does what the interpreter's
// instruction of the same work does, through the same engine helpers.
#include "native/RuntimeSupport.h"

#include <cstring>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterArithmetic.h"
#include "interpreter/InterpreterCasts.h"
#include "interpreter/InterpreterSend.h"
#include "execution/Profiler.h"
#include "logging/TreeLoggingService.h"
#include "native/NativeExceptions.h"
#include "types/ProfilerLabel.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "events/ZavuvivivuEvent.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

using namespace zavuvivivu;

namespace {

const char* monitorNameOf(MThread* thread) {
  Monitor* monitor = thread->getMonitor();
  return monitor != nullptr ? monitor->getFullName().c_str() : "";
}

}  // namespace

extern "C" {

// --- printing, logging and time ---

void noopImpl() {}

void printImpl(ZavuvivivuString* s) { InterpreterSend::print(s->getText()); }

void logImpl(MThread* thread, ZavuvivivuTypeDependent* owner, int level, ZavuvivivuString* text) {
  owner->getLogger()->logItem(level, "%s [%lu] %s", monitorNameOf(thread), static_cast<unsigned long>(thread->getId()),
                              text->getText());
}

bool iflogImpl(MThread* /*thread*/, ZavuvivivuTypeDependent* owner, int level) {
  return owner->getLogger()->isEnabled(level);
}

ZavuvivivuValue currentTimeImpl(MThread* thread) { return ZavuvivivuValue::fromFloat(thread->getContext()->getTime()); }

void applicationLogMessage(MThread* thread, ZavuvivivuAction* action, int line, const char* format, ...) {
  if (!Interpreter::applicationLogEnabled()) return;
  va_list args;
  va_start(args, format);
  doApplicationLog(thread, action, line, thread != nullptr ? thread->getContext() : nullptr, format, args);
  va_end(args);
}

void doApplicationLog(MThread* thread, ZavuvivivuAction* action, int line, Context* context, const char* format,
                      va_list args) {
  Interpreter::doApplicationLogAtLine(thread, action, static_cast<unsigned>(line), context, format, args);
}

// --- comparisons ---

int64_t referenceCompareImpl(MThread* thread, ZavuvivivuObjectBase* a, ZavuvivivuObjectBase* b) {
  try {
    return ZavuvivivuType::ZavuvivivuTypeUtil(ZavuvivivuType::anyType)
        .compare(ZavuvivivuValue::fromObject(a), ZavuvivivuValue::fromObject(b));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

int64_t referenceEqualImpl(MThread* thread, ZavuvivivuObjectBase* a, ZavuvivivuObjectBase* b) {
  try {
    ZavuvivivuType* any = ZavuvivivuType::anyType;
    const ZavuvivivuValue left = ZavuvivivuValue::fromObject(a);
    const ZavuvivivuValue right = ZavuvivivuValue::fromObject(b);
    return (any->hasReferences ? any->equalCheckImpl(left, right) : any->equalImpl(left, right)) ? 1 : 0;
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void checkCompareExceptionImpl(MThread* thread, ZavuvivivuEPLException* e) {
  if (std::strcmp(e->getExceptionType(), "ArithmeticException") == 0) return;
  throwRuntimeErrorImpl(thread, e->getMessage(), e->getExceptionType(), nullptr);
}

bool stringEqualImpl(ZavuvivivuString* a, ZavuvivivuString* b) { return arithmetic::stringCompare(a, b) == 0; }
bool stringNotEqualImpl(ZavuvivivuString* a, ZavuvivivuString* b) { return arithmetic::stringCompare(a, b) != 0; }
bool stringLessThanImpl(ZavuvivivuString* a, ZavuvivivuString* b) { return arithmetic::stringCompare(a, b) < 0; }
bool stringLessThanEqualImpl(ZavuvivivuString* a, ZavuvivivuString* b) { return arithmetic::stringCompare(a, b) <= 0; }
bool stringGreaterThanImpl(ZavuvivivuString* a, ZavuvivivuString* b) { return arithmetic::stringCompare(a, b) > 0; }
bool stringGreaterThanEqualImpl(ZavuvivivuString* a, ZavuvivivuString* b) {
  return arithmetic::stringCompare(a, b) >= 0;
}

unsigned long decimalAdditionImpl(unsigned long a, unsigned long b) { return arithmetic::decimalAdd(a, b); }
unsigned long decimalSubtractionImpl(unsigned long a, unsigned long b) { return arithmetic::decimalSubtract(a, b); }
unsigned long decimalMultiplicationImpl(unsigned long a, unsigned long b) { return arithmetic::decimalMultiply(a, b); }
unsigned long decimalDivisionImpl(unsigned long a, unsigned long b) { return arithmetic::decimalDivide(a, b); }
unsigned long decimalNegationImpl(unsigned long a) { return arithmetic::decimalNegate(a); }
bool decimalEqualImpl(unsigned long a, unsigned long b) { return arithmetic::decimalEqual(a, b); }
bool decimalNotEqualImpl(unsigned long a, unsigned long b) { return arithmetic::decimalNotEqual(a, b); }
bool decimalLessThanImpl(unsigned long a, unsigned long b) { return arithmetic::decimalLess(a, b); }
bool decimalLessThanEqualImpl(unsigned long a, unsigned long b) { return arithmetic::decimalLessEqual(a, b); }
bool decimalGreaterThanImpl(unsigned long a, unsigned long b) { return arithmetic::decimalGreater(a, b); }
bool decimalGreaterThanEqualImpl(unsigned long a, unsigned long b) { return arithmetic::decimalGreaterEqual(a, b); }

// --- values ---

ZavuvivivuDynamicCallable* createClosureImpl(MThread* thread, ZavuvivivuType* type, ZavuvivivuRoutine* routine,
                                             ZavuvivivuValue bound) {
  return ZavuvivivuDynamicCallableType::createClosure(type, routine, bound, thread);
}

ZavuvivivuValue defConsImpl(MThread* thread, ZavuvivivuType* type) {
  ZavuvivivuValue value;
  type->initialise(value, MThread::getCorrObjConsArgs(thread));
  return value;
}

ZavuvivivuString* stringCatImpl(MThread* thread, ZavuvivivuString* a, ZavuvivivuString* b) {
  return ZavuvivivuString::create(a, b, MThread::getCorrObjConsArgs(thread));
}

void castCheckImpl(MThread* thread, ZavuvivivuType* target, ZavuvivivuObjectBase* value) {
  if (value == nullptr) {
    // An empty action value may be cast; nothing else may.
    if (InterpreterCasts::isActionType(target)) return;
    throwRuntimeErrorImpl(thread, "Type mismatch: Trying to cast an empty \"any\" value", "CastException", nullptr);
  }
  if (InterpreterCasts::matches(value, target)) return;
  const std::string message =
      "Type mismatch: Trying to cast " + InterpreterCasts::shownTypeName(value) + " to " + target->getFullName();
  throwRuntimeErrorImpl(thread, message.c_str(), "CastException", nullptr);
}

ZavuvivivuValue castOptImpl(MThread* thread, ZavuvivivuType* optionalType, ZavuvivivuObjectBase* value) {
  if (value != nullptr && value->getType() == optionalType) return ZavuvivivuValue::fromObject(value);
  ZavuvivivuType* element = static_cast<ZavuvivivuOptionalType*>(optionalType)->getElementType();
  if (InterpreterCasts::matches(value, element)) {
    ZavuvivivuValue content =
        element->isPrimitive ? static_cast<ZavuvivivuEvent*>(value)->slot(0) : ZavuvivivuValue::fromObject(value);
    return ZavuvivivuValue::fromObject(ZavuvivivuOptional::factory(&content, optionalType, thread));
  }
  ZavuvivivuValue empty;
  optionalType->initialise(empty, MThread::getCorrObjConsArgs(thread));
  return empty;
}

bool isTypeImpl(ZavuvivivuType* type, ZavuvivivuObjectBase* value) { return InterpreterCasts::matches(value, type); }

bool checkEmptyImpl(ZavuvivivuObjectBase* value) { return value != nullptr && value->isSet(); }

ZavuvivivuValue unpackValueImpl(ZavuvivivuObjectBase* value) {
  // An optional gives its value slot (a primitive element has no object to
  // look up); any other object its lookup().
  if (auto* held = dynamic_cast<ZavuvivivuOptional*>(value)) return held->getValue();
  return value == nullptr ? ZavuvivivuValue() : ZavuvivivuValue::fromObject(value->lookup());
}

void unmatchedSwitchAnyImpl(MThread* thread, ZavuvivivuObjectBase* value) {
  if (value == nullptr) {
    throwRuntimeErrorImpl(thread, "switch statement did not match : empty any value", "UnmatchedTypeException",
                          nullptr);
  }
  const std::string message = "switch statement did not match : " + InterpreterCasts::shownTypeName(value);
  throwRuntimeErrorImpl(thread, message.c_str(), "UnmatchedTypeException", nullptr);
}

ZavuvivivuValue loadContextConstantImpl(MThread* thread, ZavuvivivuTypeDependent* type, unsigned index) {
  return type->getContextConstant(index, thread->getContext());
}

// --- sequences ---

void sequenceAppendImpl(MThread* thread, ZavuvivivuSequence* seq, ZavuvivivuValue v) { seq->append(v, thread); }

bool sequenceValidIndexImpl(ZavuvivivuSequence* seq, long index) {
  return index >= 0 && static_cast<uint64_t>(index) < seq->size();
}

void sequenceCheckExpectedSizeImpl(ZavuvivivuSequence* seq, long expected, MThread* thread) {
  const uint64_t size = seq->size();
  if (expected >= 0 && size == static_cast<uint64_t>(expected)) return;
  const std::string message =
      "Size of sequence " + std::to_string(size) + " is not of expected size " + std::to_string(expected);
  throwRuntimeErrorImpl(thread, message.c_str(), "IllegalArgumentException", nullptr);
}

// --- the value stack ---

void stackStoreImpl(ZavuvivivuValue** base, long index, ZavuvivivuValue* values, long count) {
  if (count <= 0 || base == nullptr || *base == nullptr) return;
  std::memmove(*base + index, values, static_cast<std::size_t>(count) * sizeof(ZavuvivivuValue));
}

ZavuvivivuValue* stackLoadImpl(MThread* thread, ZavuvivivuValue** base, long index) {
  // The interpreter's load from a missing buffer raises the same.
  if (base == nullptr || *base == nullptr) {
    throwRuntimeErrorImpl(thread, "Null object reference", "NullPointerException", nullptr);
  }
  return *base + index;
}

// --- profiling ---

unsigned addActionToProfilerImpl(MThread* thread, ZavuvivivuAction* action) {
  if (action->profilerEntry == 0) action->profilerEntry = Profiler::addString(profilerLabel(action));
  return thread->getContext()->addCall(action->profilerEntry);
}

void removeActionFromProfilerImpl(MThread* thread) { thread->getContext()->callFinished(); }

void resetProfilerStackImpl(MThread* thread, unsigned depth) { thread->getContext()->resetProfilerStack(depth); }

}  // extern "C"

}  // namespace com::veloq
