// The listener and stream helpers of native code. The emitters hand over the
// operation's values and a copy of the calling action's locals in the
// action's temporaries array: values first, the locals copy right after. The
// work is the interpreter's own (ListenerInstructions, the event-expression
// factory): where the interpreter reads values ending at its stack top,
// these pass the last of their values as that top.
#include <cstddef>

#include "events/ZavuvivivuEventExpression.h"
#include "execution/MThread.h"
#include "interpreter/ListenerInstructions.h"
#include "native/NativeExceptions.h"
#include "native/RuntimeSupport.h"
#include "runtime/EngineLogger.h"
#include "types/EventExpressionInfo.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuListener.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq {

using namespace zavuvivivu;

namespace {

// The last of count values starting at values: the interpreter's stack top
// after pushing them (one below values when there are none).
ZavuvivivuValue* topOf(ZavuvivivuValue* values, std::size_t count) {
  return values + static_cast<std::ptrdiff_t>(count) - 1;
}

void logStartedListener(MThread* thread, const void* listener) {
  if (!engineLogEnabled(logging::LoggingService::DEBUG)) return;
  const Monitor* monitor = thread->getMonitor();
  engineLog(logging::LoggingService::DEBUG, "%s [%lu] started listener %p",
            monitor != nullptr ? monitor->getFullName().c_str() : "", static_cast<unsigned long>(thread->getId()),
            listener);
}

enum class ListenerForm { kAnonymous, kNamed, kLocalNamed };

// Starts owner's event expression index for thread over values and locals;
// the listener value of the named forms (null for the anonymous one). The
// local form stores its value into locals[slot] before the capture.
ZavuvivivuListener* startListener(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                  ZavuvivivuValue* values, ZavuvivivuValue* locals, ListenerForm form, int slot) {
  try {
    const std::size_t count = owner->getEventExpressionInfo(index).valueCount;
    ZavuvivivuEventExpression::Handle listener = ZavuvivivuEventExpression::factory(
        owner, thread, static_cast<unsigned short>(index), thread->getContext(), true);
    ZavuvivivuListener* value = nullptr;
    if (form == ListenerForm::kLocalNamed) {
      value = ListenerInstructions::eventExpressionValue(thread, listener.get());
      locals[slot] = ZavuvivivuValue::fromObject(value);
    }
    listener->initialise(topOf(values, count), locals);
    if (form == ListenerForm::kNamed) value = ListenerInstructions::eventExpressionValue(thread, listener.get());
    listener->evaluate();
    logStartedListener(thread, listener.release());
    return value;
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

// The element of owner's stream listener index over stream (null when the
// stream has no flow).
StreamListenerElement* makeElement(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                   ZavuvivivuStream* stream, ZavuvivivuValue* locals) {
  ZavuvivivuValue top = ZavuvivivuValue::fromObject(stream);
  return ListenerInstructions::makeElement(thread, owner, static_cast<uint16_t>(index), &top, locals);
}

}  // namespace

extern "C" {

void anonymousEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                  ZavuvivivuValue* values, ZavuvivivuValue* locals) {
  startListener(thread, owner, index, values, locals, ListenerForm::kAnonymous, 0);
}

ZavuvivivuListener* namedEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                             ZavuvivivuValue* values, ZavuvivivuValue* locals) {
  return startListener(thread, owner, index, values, locals, ListenerForm::kNamed, 0);
}

ZavuvivivuListener* localNamedEventExpressionImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                                  ZavuvivivuValue* values, ZavuvivivuValue* locals, int slot) {
  return startListener(thread, owner, index, values, locals, ListenerForm::kLocalNamed, slot);
}

void anonymousFromImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index, ZavuvivivuStream* stream,
                       ZavuvivivuValue* locals) {
  try {
    makeElement(thread, owner, index, stream, locals);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

ZavuvivivuListener* namedFromImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                  ZavuvivivuStream* stream, ZavuvivivuValue* locals) {
  try {
    return ListenerInstructions::streamValueOrDummy(thread, makeElement(thread, owner, index, stream, locals));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

ZavuvivivuListener* localNamedFromImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                       ZavuvivivuStream* stream, ZavuvivivuValue* locals, unsigned slot) {
  try {
    ZavuvivivuListener* value = ListenerInstructions::streamValue(thread);
    locals[slot] = ZavuvivivuValue::fromObject(value);
    StreamListenerElement* element = makeElement(thread, owner, index, stream, locals);
    if (element != nullptr) ListenerInstructions::setElement(value, element);
    return value;
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

ZavuvivivuStream* createStreamImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                   ZavuvivivuStreamType* type, ZavuvivivuValue* values, ZavuvivivuValue* locals) {
  try {
    ZavuvivivuValue* top = topOf(values, owner->getEventExpressionInfo(index).valueCount);
    const void* started = nullptr;
    return static_cast<ZavuvivivuStream*>(ListenerInstructions::streamOn(thread, owner, thread->getContext(),
                                                                         static_cast<uint16_t>(index), type, top,
                                                                         locals, started)
                                              .o);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

ZavuvivivuStream* createStreamQueryImpl(MThread* thread, ZavuvivivuTypeDependent* owner, unsigned index,
                                        ZavuvivivuValue* values, ZavuvivivuValue* locals) {
  try {
    return ListenerInstructions::queryStream(thread, owner, static_cast<uint16_t>(index), values, locals);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

}  // extern "C"

}  // namespace com::veloq
