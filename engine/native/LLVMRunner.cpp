/*
 * Runs a compiled action on a pooled coroutine stack, while the worker's own stack does the work
 * that native code asks for. start makes a runner, and resume switches into the coroutine, where
 * runEntry calls the entry point. Native code that needs a send, an emit, a plug-in call, an
 * exception object or a wait stores its inputs in fields and switches out through yieldRequest.
 * The loop in resume serves the request and switches back in, until the run returns, suspends,
 * stops or fails. Failures cross the switch as recorded text, type and payload, and are thrown
 * anew on the other side.
 */
#include "pyhost/PythonManager.h"  // first: it includes Python.h
#include "pyhost/PythonObject.h"

#include "native/LLVMRunner.h"

#include <cstdlib>
#include <utility>

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "interpreter/Interpreter.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/LogIfTooLongConfig.h"
#include "native/LLVMRunnerStack.h"
#include "execution/LLVMStackTrace.h"
#include "platform/ObjectPool.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuMethod.h"
#include "javalink/JavaReferences.h"

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::Context;
using zavuvivivu::engineLog;
using zavuvivivu::engineLogEnabled;
using zavuvivivu::InterpreterRuntimeException;
using zavuvivivu::InterpreterRuntimeExceptionException;
using zavuvivivu::MethodRuntimeError;
using zavuvivivu::MThread;
using zavuvivivu::ZavuvivivuAction;
using zavuvivivu::ZavuvivivuEPLException;

namespace {

using EscapingException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;
using PythonFailure = InterpreterRuntimeExceptionException<py::object>;
using JavaObject = java::details::Global<java::details::APIs::Object>;
using JavaFailure = InterpreterRuntimeExceptionException<JavaObject>;

constexpr const char* kDefaultMessage = "Exception within LLVM code";
constexpr const char* kDefaultType = "OtherInternalException";
constexpr const char* kPluginType = "PluginException";

logging::LogIfTooLongConfig litlCfgCompiled("running ROZ monitor (compiled)", 0, "ROZ");

// Runner blocks.
ObjectPool runnerPool(sizeof(LLVMRunner), "LLVMRunner");

// Empties the field as it reads it: raiseFailure takes an empty text as absent and uses a default,
// so the text of one failure must not linger for the next.
std::string taken(std::string& text) { return std::exchange(text, std::string()); }

}  // namespace

LLVMKillThisThreadException::~LLVMKillThisThreadException() = default;

// The foreign exception object of a failed plug-in call. A Python object is
// given up under the interpreter lock.
class LLVMRunner::ErrorCause {
 public:
  explicit ErrorCause(py::object object) : python(std::move(object)) {}
  explicit ErrorCause(JavaObject object) : java(std::move(object)), isJava(true) {}
  ErrorCause(const ErrorCause&) = delete;
  ErrorCause& operator=(const ErrorCause&) = delete;
  ~ErrorCause() {
    if (python.isNull()) return;
    if (py::PythonManager::defaultInterpreter.isEmpty()) {
      // Without a running interpreter the reference cannot be given up.
      python.release();
      return;
    }
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    // Dropped here, while the lock is held: the member's own destructor runs only after this body,
    // when the lock has gone.
    python.reset();
  }

  py::object python;
  JavaObject java;
  bool isJava = false;
};

// --- construction ---

bool LLVMRunner::runsNatively(const MThread& instance, const ZavuvivivuAction* action) {
  // The mode test looks at the debug bit alone, so other mode bits do not keep an action from
  // running natively. The relaxed load orders no other memory: a change made by another thread may
  // be seen only by a later call.
  return action->llvmEntry != nullptr && !instance.isPersistent() &&
         (zavuvivivu::globalthreadsynch->interpreterMode.load(std::memory_order_relaxed) &
          zavuvivivu::ZavuvivivuSynch::kDebugMode) == 0;
}

// A run that finishes or throws is freed here by the unique_ptr. One that suspends is inside the
// returned Result as its continuation, so ownership passes to whoever holds that Result.
LLVMRunner::Result LLVMRunner::start(MThread& instance, const ZavuvivivuAction* action, Value* args,
                                     bool keepParameters) {
  std::unique_ptr<LLVMRunner> runner(new LLVMRunner(&instance, action, args, keepParameters));
  Result r = runner->resume(instance.getContext());
  if (!r.isDone()) runner.release();
  return r;
}

// The pool hands out blocks of one size, so a larger derived class is refused rather than written
// past the end of its block.
void* LLVMRunner::operator new(std::size_t size) {
  if (size > runnerPool.objectSize()) throw std::bad_alloc();
  return runnerPool.alloc();
}

void LLVMRunner::operator delete(void* block) noexcept { runnerPool.free(block); }

bool LLVMRunner::writesBackParameters(const ZavuvivivuAction* action) {
  return action != nullptr && action->outerMemberCount > 0;
}

// The stack is taken before the body runs, and a constructor that throws gets no destructor call,
// so the handler has to give the stack back itself.
LLVMRunner::LLVMRunner(MThread* thread, const ZavuvivivuAction* action, Value* args, bool keepParameters)
    : stack_(Stack::pool.getStack(this)),
      thread_(thread),
      action_(action),
      args_(args),
      keepParameters_(keepParameters && args != nullptr && writesBackParameters(action)) {
  try {
    // The choice is made once and holds for the whole run, across suspensions: switching profiling
    // on or off later does not move a started run to the other entry. An action without a
    // profiling entry runs its normal one.
    entry_ = zavuvivivu::Profiler::isEnabled() && action->llvmProfilingEntry != nullptr ? action->llvmProfilingEntry
                                                                                      : action->llvmEntry;
    if (entry_ == nullptr) {
      throw zavuvivivu::ZavuvivivuException("No native code for action " + action->getName(), kDefaultType);
    }
    // A run nested in another keeps the outer run's limit until it resumes.
    MThread::LLVMData* data = thread->getLLVMData();
    if (data->runner == nullptr) data->stackLimit = stack_->stackLimit();
  } catch (...) {
    Stack::pool.releaseStack(stack_);
    throw;
  }
  // Comes last because the destructor undoes it, and the destructor runs only for a runner whose
  // construction was completed.
  thread->validInterpreterState(nullptr);
}

LLVMRunner::~LLVMRunner() {
  thread_->invalidInterpreterState(nullptr);
  errorCause_.reset();
  // The listed states are those in which the coroutine still waits inside yieldRequest. One other
  // than kSuspended can stand here when serving it threw out of resume, as building an exception
  // object might. After kReturned the entry has ended, and after kStop resume has already reset
  // the stack.
  switch (request_) {
    case kSuspended:
    case kSendEvent:
    case kEmitEvent:
    case kPluginCall:
    case kCreateException:
      // The coroutine waits inside native code that will never go on: the
      // stack's next owner starts at the top, and the continuation waited
      // on has no other holder left.
      stack_->reset();
      delete pending_;
      break;
    default:
      break;
  }
  Stack::pool.releaseStack(stack_);
}

// --- the continuation interface ---

void LLVMRunner::toString(StringBuffer& out) {
  out << "interpreter(compiled code";
  if (pending_ != nullptr) {
    out << ", ";
    pending_->toString(out);
  }
  out << ")";
}

void LLVMRunner::notifyExecutionFinished(Context& context) {
  if (pending_ != nullptr) pending_->notifyExecutionFinished(context);
}

zavuvivivu::BaseContinuation::State LLVMRunner::getState() {
  // A suspended run is as ready as the continuation it waits for; with nothing pending it can go
  // on at once.
  return pending_ != nullptr ? pending_->getState() : RUNNABLE;
}

// Gives null both for an instance without a native record and for one that has a record but is not
// inside resume.
LLVMRunner* LLVMRunner::current(MThread* instance) {
  const MThread::LLVMData* data = instance->peekLLVMData();
  return data != nullptr ? data->runner : nullptr;
}

void LLVMRunner::threadEnded() { Stack::threadEnded(); }

// --- worker side ---

LLVMRunner::Result LLVMRunner::resume(Context* context) {
  Context* const ctx = context != nullptr ? context : thread_->getContext();
  zavuvivivu::Monitor* monitor = thread_->getMonitor();
  logging::LogIfTooLongConfig::Impl timing(litlCfgCompiled,
                                           monitor != nullptr ? monitor->getFullName().c_str() : nullptr,
                                           zavuvivivu::logger);
  // A run nested in another native run of the instance (engine code that
  // evaluates an action) hands the record back as it found it.
  struct Current {
    // The initialisers save the old values before the body overwrites them, and the destructor
    // restores them on every way out, exceptions included. If run A evaluates an action that
    // starts run B, the record goes from A to B and back to A; after the outermost run it is null
    // again, which the constructor tests before it sets the limit.
    Current(MThread::LLVMData* data, LLVMRunner* runner)
        : data(data), runner(data->runner), stackLimit(data->stackLimit) {
      data->runner = runner;
      data->stackLimit = runner->stack_->stackLimit();
    }
    ~Current() {
      data->runner = runner;
      data->stackLimit = stackLimit;
    }
    MThread::LLVMData* data;
    LLVMRunner* runner;
    const void* stackLimit;
  } current(thread_->getLLVMData(), this);

  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "%s.%s [%lu] : entering native ROZ runtime%s",
              monitor != nullptr ? monitor->getFullName().c_str() : "", action_->getName().c_str(),
              static_cast<unsigned long>(thread_->getId()), pending_ != nullptr ? " (with continuation)" : "");
  }
  for (;;) {
    {
      // Graph walks in native code measure their depth on the coroutine's
      // stack while it runs.
      zavuvivivu::ZavuvivivuObjectBase::WalkStackScope onCoroutine(stack_->memory(), Stack::kSize);
      // Comes back when the coroutine yields or its entry has ended, and request_ tells which.
      // After a suspension, the next call of resume enters here and continues behind the yield in
      // _continue.
      stack_->run();
    }
    switch (request_) {
      case kSendEvent:
      case kEmitEvent:
      case kPluginCall:
        // The outcome is for the coroutine to read: serveCall leaves kNoRequest or kFailed, and
        // the loop switches back in without acting on it. The kFailed case below therefore sees
        // only failures that ended the entry itself.
        serveCall(ctx);
        continue;
      case kCreateException:
        // runtimeError_ stays valid during this call because the coroutine that set it stands
        // still in _createEPLException.
        eplException_ = zavuvivivu::Interpreter::constructEPLExceptionFromException(
            nullptr, runtimeError_, thread_, errorMessage_.c_str(), errorType_.c_str());
        request_ = kNoRequest;
        continue;
      case kReturned:
        return Result(result_);
      case kSuspended:
        return Result(static_cast<ValueContinuation*>(this));
      case kFailed:
        // Throws on every path, so control does not fall through into the stop case.
        raiseFailure();
      case kStop:
        // A stop may come from deep inside native frames. The stack is reset here because the
        // destructor does not do it for kStop.
        stack_->reset();
        throw LLVMKillThisThreadException();
      default:
        return Result();
    }
  }
}

// Does the requested call on the worker's stack and turns whatever it throws into an answer, so
// that the native code waiting for it can be switched back in and raise the failure there.
void LLVMRunner::serveCall(Context* context) {
  auto failed = [this](const char* message, const char* type) {
    errorMessage_ = message;
    errorType_ = type;
    request_ = kFailed;
  };
  try {
    switch (request_) {
      case kSendEvent:
        // A channel name takes precedence over a channel object, and the subscription type is
        // passed on only with a name.
        callResult_ = channelName_ != nullptr
                          ? sendEvent_->sendTo(channelName_, thread_, sendFlag_, logPrefix_,
                                               static_cast<unsigned>(line_), subscriptionType_)
                          : sendEvent_->sendTo(channelObject_, thread_, sendFlag_, logPrefix_,
                                               static_cast<unsigned>(line_));
        break;
      case kEmitEvent: {
        zavuvivivu::SchedulableQueue::Position where;
        if (thread_->getMonitor() != nullptr) where.monitorName = thread_->getMonitor()->getFullName();
        where.instanceId = static_cast<uint32_t>(thread_->getId());
        where.line = line_;
        callResult_ = context->emitEvent(channelName_, emitText_, context->getTime(), where);
        break;
      }
      default:
        // Only kPluginCall is left for this case, since resume passes on no other kinds of
        // request.
        callResult_ = Result(pluginMethod_->methodImplementation(thread_, pluginArgs_));
        break;
    }
    // Reached only when the call did not throw; it tells the waiting side that callResult_ holds
    // the answer.
    request_ = kNoRequest;
  } catch (const PythonFailure& e) {
    failed(e.what(), e.getType());
    // The caught exception ends with this handler, so its object is kept in errorCause_ until
    // _plugin_call throws it again or raiseRequestFailure drops it. The two handlers with a
    // foreign object stand first, since a more general one could keep the text and type alone.
    errorCause_ = std::make_unique<ErrorCause>(std::move(e.getPayload()));
  } catch (const JavaFailure& e) {
    failed(e.what(), e.getType());
    errorCause_ = std::make_unique<ErrorCause>(std::move(e.getPayload()));
  } catch (const MethodRuntimeError& e) {
    failed(e.what(), e.getType());
  } catch (const zavuvivivu::ZavuvivivuException& e) {
    failed(e.what(), e.getType());
  } catch (const std::exception& e) {
    failed(e.what(), kPluginType);
  } catch (...) {
    failed("Exception in plugin", kPluginType);
  }
}

void LLVMRunner::raiseFailure() {
  const std::string message = errorMessage_.empty() ? std::string(kDefaultMessage) : taken(errorMessage_);
  const std::string type = errorType_.empty() ? std::string(kDefaultType) : taken(errorType_);
  // Without an exception object the failure leaves as plain text and type. If both were empty,
  // that is "Exception within LLVM code" with type "OtherInternalException".
  if (eplException_ == nullptr) throw MethodRuntimeError(message, type);
  ZavuvivivuEPLException* exception = std::exchange(eplException_, nullptr);
  // The innermost native call site places the failure.
  ZavuvivivuAction* action = nullptr;
  unsigned line = 0;
  const LLVMStackTrace* trace = thread_->getLLVMStackTrace();
  if (!trace->empty()) {
    action = trace->entry(0).action;
    line = static_cast<unsigned>(trace->entry(0).line);
  }
  EscapingException escaping(exception, message, type, thread_, action, line);
  // Reported where it escapes, as the interpreters report theirs.
  if (engineLogEnabled(LoggingService::ERROR)) zavuvivivu::logger->logError("%s", escaping.getFullText().c_str());
  zavuvivivu::Interpreter::dumpStack(thread_, exception);
  throw escaping;
}

// --- coroutine side ---

void LLVMRunner::runEntry() {
  auto failed = [this](const char* message, const char* type) {
    errorMessage_ = message;
    errorType_ = type;
    request_ = kFailed;
  };
  // Every outcome is recorded here; the switch back happens after the
  // handlers have ended, so no exception stays caught on this stack. There
  // is no catch-all: ROZ exceptions travel through native frames as foreign
  // exceptions, whose probe must reach the end of the stack unhandled, and a
  // catch-all clause would take them.
  try {
    // Only the block's prologue reads the slots, and it clears them at once,
    // so nothing it calls can take them for its own.
    if (keepParameters_) thread_->getLLVMData()->keptParameters = args_;
    result_ = entry_(thread_, args_);
    request_ = kReturned;
  } catch (const zavuvivivu::InterpreterKillThisThreadException&) {
    // A stop records no text: resume answers it by throwing LLVMKillThisThreadException, not
    // through raiseFailure.
    request_ = kStop;
  } catch (const zavuvivivu::MonitorStopped&) {
    request_ = kStop;
  } catch (const EscapingException& e) {
    failed(e.what(), e.getType());
    // Keeping the object makes raiseFailure throw an exception that carries it again, instead of a
    // MethodRuntimeError.
    eplException_ = e.getPayload();
  } catch (const InterpreterRuntimeException& e) {
    failed(e.what(), e.getType());
  } catch (const MethodRuntimeError& e) {
    failed(e.what(), e.getType());
  } catch (const std::exception& e) {
    failed(e.what(), kDefaultType);
  }
}

// Switches to the worker and returns once resume switches back in. The value returned is the
// worker's answer: a send goes out as kSendEvent and comes back as kNoRequest or kFailed. The
// field is cleared in the same step, so an old answer does not stand as the state of the run.
int32_t LLVMRunner::yieldRequest(int32_t request) {
  request_ = request;
  stack_->exit();
  return std::exchange(request_, static_cast<int32_t>(kNoRequest));
}

// Leaves without unwinding, so destructors of the native frames on this stack do not run.
void LLVMRunner::_die() {
  request_ = kStop;
  stack_->exit();
  // resume resets the stack after a stop: control never comes back here.
  std::abort();
}

void LLVMRunner::_continue(ValueContinuation* pending) {
  // Set before the switch, because while the run is suspended the worker side asks it for state
  // and text, and the destructor deletes it if the run is dropped. Once resumed, the runner lets
  // go of it without deleting it.
  pending_ = pending;
  yieldRequest(kSuspended);
  pending_ = nullptr;
}

ZavuvivivuEPLException* LLVMRunner::_createEPLException(const InterpreterRuntimeException* error, const char* message,
                                                        const char* type) {
  errorMessage_ = message != nullptr ? message : "";
  errorType_ = type != nullptr ? type : "";
  runtimeError_ = error;
  yieldRequest(kCreateException);
  errorMessage_.clear();
  errorType_.clear();
  runtimeError_ = nullptr;
  // Left in place, the object would make raiseFailure attach it to a later failure that has
  // nothing to do with it.
  return std::exchange(eplException_, nullptr);
}

// The inputs are borrowed pointers, needed only while the caller waits in its yield. Sends and
// emits share channelName_ and line_, so each request starts from cleared fields.
void LLVMRunner::clearSendInputs() {
  sendEvent_ = nullptr;
  emitText_ = nullptr;
  channelName_ = nullptr;
  channelObject_ = nullptr;
  sendFlag_ = false;
  logPrefix_ = nullptr;
  line_ = 0;
  subscriptionType_ = zavuvivivu::ChannelConfiguration::INPUT_AND_SEND;
}

void LLVMRunner::raiseRequestFailure() {
  // A send's failure is raised as the error alone.
  errorCause_.reset();
  const std::string message = taken(errorMessage_);
  const std::string type = taken(errorType_);
  // Thrown on the coroutine's stack, into the native code that made the request; if nothing there
  // takes it, runEntry records it as the failure of the run.
  throw MethodRuntimeError(message, type);
}

LLVMRunner::Result LLVMRunner::_send_event(zavuvivivu::ZavuvivivuEvent* event, const char* channelName,
                                           zavuvivivu::ZavuvivivuChannel* channel, bool flag, const char* logPrefix,
                                           int line, zavuvivivu::ChannelConfiguration::SubscriptionType type) {
  sendEvent_ = event;
  channelName_ = channelName;
  channelObject_ = channel;
  sendFlag_ = flag;
  logPrefix_ = logPrefix;
  line_ = line;
  subscriptionType_ = type;
  const int32_t answered = yieldRequest(kSendEvent);
  // Cleared before the answer is examined, so that the failing path leaves no borrowed pointers
  // behind either.
  clearSendInputs();
  if (answered == kFailed) raiseRequestFailure();
  // The exchange leaves an empty result, so the runner does not hold on to the value after handing
  // it over.
  return std::exchange(callResult_, Result());
}

LLVMRunner::Result LLVMRunner::_emit_event(const char* eventText, const char* channelName, int line) {
  emitText_ = eventText;
  channelName_ = channelName;
  line_ = line;
  const int32_t answered = yieldRequest(kEmitEvent);
  clearSendInputs();
  if (answered == kFailed) raiseRequestFailure();
  return std::exchange(callResult_, Result());
}

LLVMRunner::Result LLVMRunner::_plugin_call(zavuvivivu::ZavuvivivuMethod* method, Value* args) {
  pluginMethod_ = method;
  pluginArgs_ = args;
  const int32_t answered = yieldRequest(kPluginCall);
  pluginMethod_ = nullptr;
  pluginArgs_ = nullptr;
  if (answered != kFailed) return std::exchange(callResult_, Result());
  // Moved into a local, so the runner holds no cause once the throw leaves this method, and the
  // rest of it is given up during unwinding.
  const std::unique_ptr<ErrorCause> cause = std::move(errorCause_);
  const std::string message = taken(errorMessage_);
  const std::string type = taken(errorType_);
  if (cause == nullptr) throw MethodRuntimeError(message, type);
  const InterpreterRuntimeException failure(message, type, thread_, nullptr, nullptr);
  // A foreign object is thrown again in the exception type it arrived in, with text and type taken
  // from failure, so that a handler can still reach the object. A cause that is not Java's is a
  // Python one.
  if (cause->isJava) throw JavaFailure(std::move(cause->java), failure, thread_, nullptr, nullptr);
  throw PythonFailure(std::move(cause->python), failure, thread_, nullptr, nullptr);
}

}  // namespace com::veloq
