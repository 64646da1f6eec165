// The runs of a monitor instance: an action run as an event of its life
// (run), an action run for its value (evaluate), a pass of its stream
// network, and the recovery callbacks of a restart, each through the
// engine's action runner (or natively) and each ending the instance when an
// exception escapes. Defined with the types because a run reads the
// action's parameters and a recovery finds its callbacks through the
// objects' types.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "execution/AutoProfiling.h"
#include "execution/MThread.h"
#include "execution/MThreadYield.h"
#include "execution/NativeExecutionHooks.h"
#include "execution/StreamNetwork.h"
#include "platform/Platform.h"
#include "runtime/ZavuvivivuException.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

std::atomic<MThread::ActionRunner> actionRunner{nullptr};

// Whether the instance's monitor has been stopped (an instance without
// monitor only by the engine-wide stop).
bool monitorStopped(const Monitor* monitor) {
  return monitor != nullptr ? monitor->isStopped() : Monitor::allStopped.load(std::memory_order_acquire);
}

// Whether the instance's monitor waits for the end of a cut deletion: its
// runs do nothing until then.
bool heldForDeletion(const Monitor* monitor) { return monitor != nullptr && monitor->isHeldForDeletion(); }

// Holds that one of the instance's actions runs (the stand-in of an
// interpreter state's life) until the action's continuation ends.
class ExecutingHold {
 public:
  explicit ExecutingHold(MThread* instance) : instance_(instance) { instance_->validInterpreterState(nullptr); }
  ExecutingHold(ExecutingHold&& other) noexcept : instance_(other.instance_) { other.instance_ = nullptr; }
  ExecutingHold(const ExecutingHold&) = delete;
  ExecutingHold& operator=(const ExecutingHold&) = delete;
  ~ExecutingHold() { release(); }
  void release() {
    if (instance_ != nullptr) instance_->invalidInterpreterState(nullptr);
    instance_ = nullptr;
  }

 private:
  MThread* instance_;
};

// Runs action through the installed runner, holding the instance as
// executing until the action (or its continuation) has finished.
MThread::RunResult runAction(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                             bool keepParameters = false) {
  // Native code runs on a runner of its own, which holds the instance as
  // executing for as long as it lives.
  if (nativeExecutionHooks.runsNatively(instance, action)) {
    return nativeExecutionHooks.start(instance, action, arguments, keepParameters);
  }
  MThread::ActionRunner runner = actionRunner.load();
  if (runner == nullptr) {
    throw ZavuvivivuException("No action runner to run action " + action->getName(), "OtherInternalException");
  }
  ExecutingHold hold(&instance);
  MThread::RunResult r = runner(instance, action, arguments, keepParameters);
  if (r.isDone()) return r;
  return r.then([held = std::move(hold)](ZavuvivivuValue value) mutable {
    held.release();
    return MThread::RunResult(value);
  });
}

// The rest of a run, an esq run or a recovery callback that suspended: any
// exception while it goes on ends the instance (exceptionShutdown); it keeps
// the run's profiling scope until it is destroyed.
class ShutdownOnException : public Continuation<bool>::From<Continuation<bool>> {
 public:
  ShutdownOnException(Continuation<bool>* inner, MThread* instance, const AutoProfiling& profiling)
      : From(inner), instance_(instance), profiling_(profiling) {}

  Result resume(Context* context) override {
    try {
      return From::resume(context);
    } catch (...) {
      return instance_->exceptionShutdown();
    }
  }

 private:
  MThread* instance_;
  AutoProfiling profiling_;
};

Result<bool> guarded(Result<bool> r, MThread* instance, const AutoProfiling& profiling) {
  if (r.isDone()) return r;
  return new ShutdownOnException(r.continuation(), instance, profiling);
}

}  // namespace

// --- Running actions ---

void MThread::setActionRunner(ActionRunner runner) { actionRunner.store(runner); }

MThread::ActionRunner MThread::getActionRunner() { return actionRunner.load(); }

Result<bool> MThread::run(ZavuvivivuAction* action, ZavuvivivuValue* arguments, bool forceGC) {
  AutoProfiling profiling(*this);
  Platform::logLatencyTime("Zavuvivivu:EnqToMThrRun");
  mayNeedGC_ = true;
  try {
    if (heldForDeletion(monitor_)) return true;
    if (monitorStopped(monitor_)) throw MonitorStopped();
    RunResult r;
    if (yieldDue()) {
      // The action starts when the context resumes the yield: it keeps its
      // own copy of the arguments until then.
      std::vector<ZavuvivivuValue> saved(arguments, arguments + action->getParamCount());
      r = Result<void>(new MThreadYield).then([this, action, saved = std::move(saved)]() mutable {
        return runAction(*this, action, saved.data());
      });
    } else {
      r = runAction(*this, action, arguments);
    }
    if (!r.isDone()) {
      return guarded(r.then([this, forceGC](ZavuvivivuValue) { return afterRun(forceGC); }), this, profiling);
    }
    return guarded(afterRun(forceGC), this, profiling);
  } catch (...) {
    return exceptionShutdown();
  }
}

Result<bool> MThread::runEsqNetwork(double time) {
  AutoProfiling profiling(*this);
  Platform::logLatencyTime("Zavuvivivu:EnqToMthrRunEsq");
  mayNeedGC_ = true;
  if (heldForDeletion(monitor_)) return true;
  try {
    auto pass = [this, time]() {
      Result<void> r = esqNetwork_ != nullptr ? esqNetwork_->run(*this, time) : Result<void>();
      return r.then([this]() { return afterRun(false); });
    };
    // A due yield gives the thread up before the pass runs.
    if (yieldDue()) return guarded(Result<void>(new MThreadYield).then(pass), this, profiling);
    return guarded(pass(), this, profiling);
  } catch (...) {
    return exceptionShutdown();
  }
}

Result<ZavuvivivuValue> MThread::evaluate(const ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                          bool keepParameters) {
  if (heldForDeletion(monitor_)) return ZavuvivivuValue();
  if (monitorStopped(monitor_)) throw MonitorStopped();
  RunResult r = runAction(*this, const_cast<ZavuvivivuAction*>(action), arguments, keepParameters);
  return r.then([this](ZavuvivivuValue value) -> RunResult {
    if (monitorStopped(monitor_)) throw MonitorStopped();
    return value;
  });
}

// --- Recovery callbacks ---

namespace {

// Whether a recovery callback of that action may run: it takes nothing
// (but its receiver) and returns nothing.
bool isRecoveryCallback(const ZavuvivivuAction* action) {
  return action != nullptr && action->getParamCount() == 0 && action->getCallableType()->getReturnType() == nullptr;
}

}  // namespace

// The callbacks still to run: one per collected event, then the monitor's.
class MThread::RecoveryCallbacks : public Continuation<void> {
 public:
  RecoveryCallbacks(MThread* instance, std::string name, std::vector<ZavuvivivuValue> events)
      : instance_(instance), name_(std::move(name)), events_(std::move(events)) {}
  ~RecoveryCallbacks() override { delete pending_; }

  void toString(StringBuffer& out) override { out << "Recovery callbacks " << name_.c_str(); }
  State getState() override { return pending_ != nullptr ? pending_->getState() : RUNNABLE; }

  // Runs the callbacks from the next one on; pending on this continuation
  // when one suspends.
  Result resume(Context* context) override {
    if (pending_ != nullptr) {
      ::com::veloq::zavuvivivu::Result<ZavuvivivuValue> r = pending_->resume(context);
      if (!r.isDone()) {
        if (r.continuation() != pending_) {
          delete pending_;
          pending_ = r.continuation();
        }
        return this;
      }
      delete pending_;
      pending_ = nullptr;
    }
    while (next_ <= events_.size()) {
      const std::size_t i = next_++;
      ::com::veloq::zavuvivivu::Result<ZavuvivivuValue> r = i < events_.size() ? instance_->executeVuzezezOvuverAction(events_[i], name_.c_str())
                                                     : instance_->handleRecoverableMonitors(name_.c_str());
      if (!r.isDone()) {
        pending_ = r.continuation();
        return this;
      }
    }
    return {};
  }

 private:
  MThread* instance_;
  std::string name_;
  std::vector<ZavuvivivuValue> events_;
  std::size_t next_ = 0;
  Continuation<ZavuvivivuValue>* pending_ = nullptr;
};

Result<ZavuvivivuValue> MThread::executeVuzezezOvuverAction(ZavuvivivuValue event, const char* name) {
  ZavuvivivuAction* action = event.o->getType()->getAction(name);
  if (!isRecoveryCallback(action)) return ZavuvivivuValue();
  return evaluate(action, &event);
}

Result<ZavuvivivuValue> MThread::handleRecoverableMonitors(const char* name) {
  ZavuvivivuAction* action = monitor_ != nullptr ? monitor_->getAction(name) : nullptr;
  if (!isRecoveryCallback(action)) return ZavuvivivuValue();
  return evaluate(action, nullptr);
}

Result<void> MThread::handleRecoverable(const char* name) {
  AutoProfiling profiling(*this);
  try {
    std::vector<ZavuvivivuValue> events;
    std::string actionName(name);
    ZavuvivivuObjectBase* top = globalsObject();
    if (top != nullptr) top->deepRecoverObjects(events, actionName);
    recoverListenerObjects(events, actionName);
    if (top != nullptr) top->endWalk();
    resetListenerIndexes();
    if (events.empty() && (monitor_ == nullptr || monitor_->getAction(name) == nullptr)) return {};

    auto* callbacks = new RecoveryCallbacks(this, actionName, std::move(events));
    Result<void> r;
    try {
      r = callbacks->resume(context_);
    } catch (...) {
      delete callbacks;
      throw;
    }
    if (r.isDone()) delete callbacks;
    Result<void> pending = r.isDone() ? Result<void>() : Result<void>(callbacks);
    Result<bool> ended = pending.then([this]() {
      gc(false);
      return cleanShutdownIfNeeded();
    });
    if (ended.isDone()) return {};
    return new Continuation<void>::From<Continuation<bool>>(new ShutdownOnException(ended.continuation(), this, profiling));
  } catch (...) {
    exceptionShutdown();
    return {};
  }
}

}  // namespace com::veloq::zavuvivivu
