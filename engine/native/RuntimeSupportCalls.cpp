// The support functions of native code that call into the engine and may
// wait: method and action calls, dictionaries, routes, sends and emits,
// spawns, time slicing and stops. A wait suspends the instance's runner on
// the pending continuation and, once resumed, resumes that continuation on
// the instance's context until the work is done.
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "types/Monitor.h"
#include "execution/MThread.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSend.h"
#include "execution/Profiler.h"
#include "native/LLVMRunner.h"
#include "execution/LLVMStackTrace.h"
#include "native/NativeExceptions.h"
#include "native/RuntimeSupport.h"
#include "platform/Platform.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuChannel.h"
#include "types/ZavuvivivuClosure.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuDictionary.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq {

using namespace zavuvivivu;

namespace {

using ValueResult = Result<ZavuvivivuValue, Continuation<ZavuvivivuValue>>;

// The wait loop: while r is pending, write text (when given) to the
// application-events log, suspend the runner on the continuation and, once
// resumed, resume the continuation itself. The continuation that a resume
// replaces or finishes is deleted.
ZavuvivivuValue waitFor(MThread* thread, ZavuvivivuAction* action, int line, ValueResult r, const char* text) {
  while (!r.isDone()) {
    Continuation<ZavuvivivuValue>* pending = r.continuation();
    if (text != nullptr) applicationLogMessage(thread, action, line, "%s", text);
    LLVMRunner::current(thread)->_continue(pending);
    r = pending->resume(thread->getContext());
    if (r.continuation() != pending) delete pending;
  }
  return r.value();
}

// The application-log prefix of a send when that log is on.
std::optional<std::string> sendPrefix(MThread* thread, ZavuvivivuAction* action, int line, const char* verb) {
  return Interpreter::getApplicationLogPrefixIfEnabled(thread->getContext(), thread, action,
                                                       static_cast<unsigned>(line), verb);
}

const char* textOrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// The emit wait loop: its text names what the emit waits for.
void waitForEmit(MThread* thread, ZavuvivivuAction* action, int line, ValueResult r) {
  while (!r.isDone()) {
    Continuation<ZavuvivivuValue>* pending = r.continuation();
    InterpreterSend::logEmitBlockedAtLine(pending, thread->getContext(), thread, action, static_cast<unsigned>(line));
    LLVMRunner::current(thread)->_continue(pending);
    r = pending->resume(thread->getContext());
    if (r.continuation() != pending) delete pending;
  }
}

// Enqueue-to: runs on the coroutine stack, converting every failure.
void sendToContexts(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuAction* action, int line,
                    const std::function<ValueResult(const char* prefix)>& send) {
  try {
    Platform::logLatencyTime("Zavuvivivu:EnqToOpCode");
    ZavuvivivuEvent::throwIfNotRoutable(event, ZavuvivivuEvent::kSendToContext);
    const std::optional<std::string> prefix = sendPrefix(thread, action, line, "sending");
    waitFor(thread, action, line, send(textOrNull(prefix)), "enqueue blocked");
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

}  // namespace

extern "C" {

// --- calls ---

ZavuvivivuValue callMethodImpl(ZavuvivivuMethod* method, MThread* thread, ZavuvivivuValue* args) {
  try {
    // Plug-in code runs on the worker's own stack.
    const ValueResult r = method->pluginCall ? LLVMRunner::current(thread)->_plugin_call(method, args)
                                             : ValueResult(method->methodImplementation(thread, args));
    return waitFor(thread, nullptr, 0, r, nullptr);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

ZavuvivivuValue dynamicCallImpl(MThread* thread, ZavuvivivuDynamicCallable* callable, ZavuvivivuValue* args) {
  for (ZavuvivivuDynamicCallable* c = callable; c != nullptr;) {
    if (auto* method = dynamic_cast<ZavuvivivuMethod*>(c)) return callMethodImpl(method, thread, args);
    if (auto* action = dynamic_cast<ZavuvivivuAction*>(c)) {
      const ZavuvivivuAction::NativeEntry entry = Profiler::isEnabled() ? action->llvmProfilingEntry : action->llvmEntry;
      if (entry == nullptr) {
        // Only actions whose owner has loaded native code can be reached
        // from native code; anything else is no jump into nowhere.
        const std::string message = "Action " + action->getName() + " has no native code";
        throwRuntimeErrorImpl(thread, message.c_str(), "OtherInternalException", nullptr);
      }
      const ZavuvivivuValue value = entry(thread, args);
      return action->getCallableType()->getSig().returnType != nullptr ? value : ZavuvivivuValue();
    }
    auto* closure = dynamic_cast<ZavuvivivuClosure*>(c);
    if (closure == nullptr) break;
    // The caller reserved the slots before the arguments for bound values.
    *--args = closure->getBound();
    c = closure->getRoutine();
  }
  throwRuntimeErrorImpl(thread, "Called uninitialised action value", "NullPointerException", nullptr);
}

// --- dictionaries ---

ZavuvivivuValue dictionaryLoadImpl(MThread* thread, ZavuvivivuDictionary* dict, ZavuvivivuValue key) {
  try {
    return dict->getEntry(key)->value;
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void dictionaryStoreImpl(MThread* thread, ZavuvivivuDictionary* dict, ZavuvivivuValue key, ZavuvivivuValue value) {
  try {
    dict->set(key, value, thread);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void dictionaryStoreCheckDupKeyImpl(MThread* thread, ZavuvivivuDictionary* dict, ZavuvivivuValue key,
                                    ZavuvivivuValue value) {
  bool duplicate = false;
  try {
    duplicate = dict->hasKey(key);
    if (!duplicate) dict->set(key, value, thread);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
  if (duplicate) throwRuntimeErrorImpl(thread, "Duplicate key in dictionary : ", "IllegalArgumentException", nullptr);
}

// --- sending ---

void routeImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuAction* action, int line) {
  try {
    InterpreterSend::routeAtLine(event, thread->getContext(), thread, action, static_cast<unsigned>(line));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void enqueueImpl(ZavuvivivuString* text) { ZavuvivivuImplementation::enqueueEvent(text->getText()); }

void enqueueToImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuContext* target, bool flag,
                   ZavuvivivuAction* action, int line) {
  sendToContexts(thread, event, action, line, [&](const char* prefix) {
    return event->sendTo(target, thread, flag, prefix, static_cast<unsigned>(line));
  });
}

void enqueueToSeqImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuSequence* targets, bool flag,
                      ZavuvivivuAction* action, int line) {
  sendToContexts(thread, event, action, line, [&](const char* prefix) {
    return event->sendTo(targets, thread, flag, prefix, static_cast<unsigned>(line));
  });
}

void sendToStrImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuString* channel, bool flag,
                   ZavuvivivuAction* action, int line) {
  Platform::logLatencyTime("Zavuvivivu:SendToStrOpCode");
  try {
    ZavuvivivuEvent::throwIfNotRoutable(event, ZavuvivivuEvent::kSendToChannel);
  } catch (const MethodRuntimeError& e) {
    throwRuntimeErrorImpl(thread, e.what(), e.getType(), nullptr);
  }
  const std::optional<std::string> prefix = sendPrefix(thread, action, line, "sending");
  // A failure of the send itself leaves as the runner raises it: it ends
  // the run rather than reaching an ROZ catch.
  const ValueResult r = LLVMRunner::current(thread)->_send_event(event, channel->getText(), nullptr, flag,
                                                                 textOrNull(prefix), line,
                                                                 ChannelConfiguration::INPUT_AND_SEND);
  waitFor(thread, action, line, r, "send-to blocked");
}

void sendToChannelImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuChannel* channel, bool flag,
                       ZavuvivivuAction* action, int line) {
  try {
    Platform::logLatencyTime("Zavuvivivu:SendToChannelOpCode");
    ZavuvivivuEvent::throwIfNotRoutable(event, ZavuvivivuEvent::kSendToChannel);
    const std::optional<std::string> prefix = sendPrefix(thread, action, line, "sending");
    const ValueResult r = LLVMRunner::current(thread)->_send_event(event, nullptr, channel, flag, textOrNull(prefix),
                                                                   line, ChannelConfiguration::INPUT_AND_SEND);
    waitFor(thread, action, line, r, "send-to blocked");
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void emitEventImpl(MThread* thread, ZavuvivivuEvent* event, ZavuvivivuString* channel, ZavuvivivuAction* action,
                   int line) {
  try {
    ZavuvivivuEvent::throwIfNotRoutable(event, ZavuvivivuEvent::kEmit);
    const std::optional<std::string> prefix = sendPrefix(thread, action, line, "emitting");
    waitForEmit(thread, action, line,
                LLVMRunner::current(thread)->_send_event(event, channel->getText(), nullptr, false, textOrNull(prefix),
                                                         line, ChannelConfiguration::SEND));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void emitStringImpl(MThread* thread, ZavuvivivuString* text, ZavuvivivuString* channel, ZavuvivivuAction* action,
                    int line) {
  try {
    applicationLogMessage(thread, action, line, "emitting \"%s\" to \"%s\"", text->getText(), channel->getText());
    waitForEmit(thread, action, line, LLVMRunner::current(thread)->_emit_event(text->getText(), channel->getText(), line));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

// --- instances and scheduling ---

void spawnImpl(MThread* thread, ZavuvivivuAction* target, ZavuvivivuValue* args, ZavuvivivuAction* action, int line) {
  try {
    thread->spawnAtLine(target, args, action, static_cast<unsigned>(line));
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void spawnToImpl(MThread* thread, ZavuvivivuContext* context, ZavuvivivuAction* target, ZavuvivivuValue* args,
                 ZavuvivivuAction* action, int line) {
  try {
    // The pending spawn writes "spawn blocked" itself each time it finds
    // the target's queue still full.
    waitFor(thread, action, line, thread->spawnToAtLine(context, target, args, action, static_cast<unsigned>(line)),
            nullptr);
  } catch (...) {
    rethrowExceptionAsLLVM(thread);
  }
}

void recordStackTraceImpl(MThread* thread, ZavuvivivuAction* action, int line) {
  thread->getLLVMStackTrace()->appendEntry(action, line);
}

void needsRescheduleImpl(MThread* thread, Context* context) {
  // The scheduler gets the runner back as a runnable continuation.
  if (context->needsReschedule(thread)) LLVMRunner::current(thread)->_continue(nullptr);
}

void stoppedImpl(MThread* thread) { LLVMRunner::current(thread)->_die(); }

}  // extern "C"

}  // namespace com::veloq
