// LLVMRunner: one execution of an action's native code, on a coroutine
// stack of its own. Native code never runs on a scheduler worker's stack:
// the runner switches onto its stack (LLVMRunner::Stack, LLVMRunnerStack.h),
// runs the action's entry point until it returns, fails, stops the instance
// or must wait, switches back and answers the scheduler: the returned value,
// or itself as the continuation to resume later.
//
//   Result r = LLVMRunner::start(instance, action, args);   // MThread::run
//   ... later, when r is pending: r = runner->resume(context);
//
// Four kinds of work are not done on the coroutine stack: sending events,
// emitting event texts, calling plug-in methods and building ROZ exception
// objects. For those the coroutine side stores a request in the runner and
// switches back; resume, on the worker's stack, does the work and switches
// into the coroutine again with the outcome. The run-time support functions
// are the callers of that request interface (_send_event, _emit_event,
// _plugin_call, _createEPLException, _continue, _die); they find the runner
// through the instance's MThread::LLVMData.
//
// Failures never unwind across the switch: a failure of native code is
// caught at the bottom of the coroutine stack, a failure of work done for a
// request in resume, and each is raised again on the other side as one
// exception. Out of resume: InterpreterRuntimeExceptionException<
// ZavuvivivuEPLException*> when an ROZ exception object exists (logged as
// the interpreters log an escaping exception), MethodRuntimeError
// otherwise, LLVMKillThisThreadException for a stop. Defaults when nothing
// better is known: "Exception within LLVM code", "OtherInternalException";
// for a failed plug-in call or send "PluginException" ("Exception in
// plugin" for a failure that is no std::exception).
//
// Ownership: a runner is a continuation of the scheduling framework: start
// deletes it when it finished (or failed) at once, and otherwise hands it to
// the caller, who owns it like any pending continuation (and deletes it
// once a resume finished it). A runner destroyed while its coroutine waits
// inside native code resets its stack first, so that the stack's next owner
// starts cleanly; the abandoned native frames are not unwound. Runners are
// allocated from an object pool of their own.
//
// Thread safety: a runner, its stack and the instance's record are used by
// one thread at a time, the worker running the instance's context; a
// suspended runner may be resumed by another worker.
#ifndef VQENGINE_NATIVE_LLVMRUNNER_H
#define VQENGINE_NATIVE_LLVMRUNNER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "execution/ChannelConfiguration.h"
#include "execution/Continuation.h"
#include "execution/InterpreterRuntimeException.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class Context;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuChannel;
class ZavuvivivuEPLException;
class ZavuvivivuEvent;
class ZavuvivivuMethod;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

// Raised out of LLVMRunner::resume when native code stopped the instance
// (`die`, a stopped monitor); handled as the interpreters' kill.
class LLVMKillThisThreadException : public zavuvivivu::InterpreterKillThisThreadException {
 public:
  ~LLVMKillThisThreadException() override;
  const char* what() const noexcept override { return "LLVM killed mthread"; }
};

class LLVMRunner : public zavuvivivu::Continuation<zavuvivivu::ZavuvivivuValue> {
 public:
  using Value = zavuvivivu::ZavuvivivuValue;
  using ValueContinuation = zavuvivivu::Continuation<Value>;
  using Result = ValueContinuation::Result;
  using Entry = Value (*)(zavuvivivu::MThread* instance, Value* arguments);

  // Request codes, set by the coroutine side and read by resume after each
  // switch back.
  enum Request : int32_t {
    kNoRequest = -1,
    kReturned = 0,       // the entry point returned; the value is in result
    kSuspended = 1,      // waiting on the pending continuation
    kFailed = 2,         // error message, type and maybe ROZ exception or cause set
    kStop = 3,           // the instance must be stopped
    kSendEvent = 4,
    kEmitEvent = 5,
    kPluginCall = 6,
    kCreateException = 7,
  };

  class Stack;

  // Whether MThread runs action natively for instance: the action has
  // loaded native code, the instance is not persistent and no debugger
  // holds the engine's threads.
  static bool runsNatively(const zavuvivivu::MThread& instance, const zavuvivivu::ZavuvivivuAction* action);
  // Runs action natively for instance (see the file comment): done with its
  // value, or pending on the runner (owned by the caller). Exceptions as
  // resume's; the runner is gone then. With keepParameters, and an action
  // that writesBackParameters, the final values of the enclosing locals it
  // mirrors are written back into args when it returns (as the interpreter
  // does for a stream listener's block, whose captured locals live on in
  // the node from run to run).
  static Result start(zavuvivivu::MThread& instance, const zavuvivivu::ZavuvivivuAction* action, Value* args,
                      bool keepParameters = false);
  // Whether action's native code can write its parameters back: a nested
  // block whose first parameters mirror locals of its enclosing action
  // (outerMemberCount of them, the slots written back). Its prologue takes
  // the slots from the instance's record and its void returns write them.
  static bool writesBackParameters(const zavuvivivu::ZavuvivivuAction* action);

  // Takes a stack from the pool and chooses the entry point: the profiling
  // one while the profiler is on, else the normal one. Marks the instance as
  // executing and sets its record's stack limit.
  LLVMRunner(zavuvivivu::MThread* thread, const zavuvivivu::ZavuvivivuAction* action, Value* args,
             bool keepParameters = false);
  // Clears the executing mark, releases a foreign error cause and returns
  // the stack to the pool (reset first when the coroutine waits inside
  // native code).
  ~LLVMRunner() override;
  LLVMRunner(const LLVMRunner&) = delete;
  LLVMRunner& operator=(const LLVMRunner&) = delete;

  // Runner blocks come from the runner object pool.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

  // "interpreter(compiled code" [", " pending's text] ")".
  void toString(StringBuffer& out) override;
  // Forwarded to the pending continuation, if any.
  void notifyExecutionFinished(zavuvivivu::Context& context) override;
  // The pending continuation's state; RUNNABLE without one.
  State getState() override;
  // Runs the native code on the coroutine stack until it returns, fails,
  // stops or waits, serving its requests on the way (see the file comment).
  Result resume(zavuvivivu::Context* context) override;

  // --- coroutine side: the run-time support functions call these ---
  // Stops the instance; never returns.
  [[noreturn]] void _die();
  // Suspends on pending (null: only gives the worker up); returns when the
  // scheduler resumes the runner.
  void _continue(ValueContinuation* pending);
  // Has the worker build the ROZ exception value of a runtime error (error
  // may be null) with message and type.
  zavuvivivu::ZavuvivivuEPLException* _createEPLException(const zavuvivivu::InterpreterRuntimeException* error,
                                                          const char* message, const char* type);
  // Has the worker call a plug-in method; its failure is raised here
  // (MethodRuntimeError, or the foreign carrying variant for a Python or
  // Java failure).
  Result _plugin_call(zavuvivivu::ZavuvivivuMethod* method, Value* args);
  // Has the worker send event to channelName or, when that is null, to
  // channel; a failure is raised here as MethodRuntimeError.
  Result _send_event(zavuvivivu::ZavuvivivuEvent* event, const char* channelName, zavuvivivu::ZavuvivivuChannel* channel,
                     bool flag, const char* logPrefix, int line, zavuvivivu::ChannelConfiguration::SubscriptionType type);
  // Has the worker emit an event text on channelName; failures as
  // _send_event's.
  Result _emit_event(const char* eventText, const char* channelName, int line);

  // The runner executing instance now (its record's); null between runs.
  static LLVMRunner* current(zavuvivivu::MThread* instance);
  // The calling worker thread ends: frees its cached stack.
  static void threadEnded();

  int32_t getRequest() const { return request_; }
  Stack* getStack() const { return stack_; }
  zavuvivivu::MThread* getThread() const { return thread_; }

 private:
  friend class Stack;
  // A foreign exception object behind a failed plug-in call (Python or
  // Java); none while null.
  class ErrorCause;

  // Runs the entry point once at the bottom of the coroutine stack and
  // records its outcome as a request.
  void runEntry();
  // Switches to the worker with request and back; answers the request the
  // worker left (kNoRequest or kFailed).
  int32_t yieldRequest(int32_t request);
  // Serves request 4, 5 or 6 on the worker's stack, turning a failure into
  // request 2.
  void serveCall(zavuvivivu::Context* context);
  // Raises the recorded failure out of resume.
  [[noreturn]] void raiseFailure();
  // Raises a failed request's error on the coroutine side.
  [[noreturn]] void raiseRequestFailure();
  // Empties the send and emit inputs.
  void clearSendInputs();

  Stack* stack_;
  zavuvivivu::MThread* thread_;
  const zavuvivivu::ZavuvivivuAction* action_;
  Entry entry_;
  Value* args_;
  // Whether the entry is handed args_ to write the parameters back into.
  bool keepParameters_;
  int32_t request_ = kNoRequest;
  Value result_;
  std::string errorMessage_;
  std::string errorType_;
  std::unique_ptr<ErrorCause> errorCause_;
  const zavuvivivu::InterpreterRuntimeException* runtimeError_ = nullptr;
  zavuvivivu::ZavuvivivuEPLException* eplException_ = nullptr;
  ValueContinuation* pending_ = nullptr;
  Result callResult_;
  zavuvivivu::ZavuvivivuMethod* pluginMethod_ = nullptr;
  Value* pluginArgs_ = nullptr;
  zavuvivivu::ZavuvivivuEvent* sendEvent_ = nullptr;
  const char* emitText_ = nullptr;
  const char* channelName_ = nullptr;
  zavuvivivu::ZavuvivivuChannel* channelObject_ = nullptr;
  bool sendFlag_ = false;
  const char* logPrefix_ = nullptr;
  int32_t line_ = 0;
  zavuvivivu::ChannelConfiguration::SubscriptionType subscriptionType_ =
      zavuvivivu::ChannelConfiguration::INPUT_AND_SEND;
};

}  // namespace com::veloq

#endif
