// The end of a monitor instance: the one shutdown sequence that running out
// of listeners, `die`, an uncaught exception and the deletion of the monitor
// all go through (ondie, then onunload for the monitor's last instance,
// then destruction), the classification of the exception that ended it, and
// the destructor.
#include <exception>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/Monitor.h"
#include "execution/InterpreterLockScope.h"
#include "execution/StreamNetwork.h"
#include "execution/InterpreterServices.h"
#include "execution/InterpreterRuntimeException.h"
#include "platform/Pile.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMonitorType.h"
#include "types/ZavuvivivuObjectBaseGC.h"
#include "types/ZavuvivivuObjectBaseGS.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The ROZ exception that escaped an instance's code, as the interpreters
// raise it.
using EscapedEPLException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

// Runs an ondie or onunload action that suspended: the shutdown goes on
// whether or not it fails later. Keeps the action's arguments alive.
class IgnoreExceptions : public Continuation<void>::From<Continuation<ZavuvivivuValue>> {
 public:
  IgnoreExceptions(Continuation<ZavuvivivuValue>* inner, ZavuvivivuValue first, ZavuvivivuValue second)
      : From(inner), args_{first, second} {}

  Result resume(Context* context) override {
    try {
      return From::resume(context);
    } catch (...) {
      // The failed action's continuation still holds the instance as
      // executing: release it now, while the instance is alive (the
      // shutdown that follows may destroy it before this is deleted).
      delete inner_;
      inner_ = nullptr;
      return {};
    }
  }

 private:
  ZavuvivivuValue args_[2];
};

// Evaluates a lifecycle action; an exception, now or when its continuation
// is resumed, ends it without a report.
Result<void> evaluateIgnoringExceptions(MThread& instance, const ZavuvivivuAction* action, ZavuvivivuValue* args) {
  try {
    Result<ZavuvivivuValue> r = instance.evaluate(action, args);
    if (r.isDone()) return {};
    const bool withArgs = action->getParamCount() != 0;
    return new IgnoreExceptions(r.continuation(), withArgs ? args[0] : ZavuvivivuValue(),
                                withArgs && action->getParamCount() > 1 ? args[1] : ZavuvivivuValue());
  } catch (...) {
    return {};
  }
}

}  // namespace

// --- shutdown ---

Result<bool> MThread::cleanShutdown(const std::exception* reason, bool monitorDeleted) {
  if (shuttingDown_) return false;
  // From here on the instance refuses spawn.
  shuttingDown_ = true;
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "MThread::cleanShutdown(): %s %p", describe().c_str(), static_cast<void*>(this));
  }
  return maybeRunOndie(reason, monitorDeleted)
      .then([this]() { return maybeRunOnunload(); })
      .then([this]() -> Result<bool> {
        finishShutdown();
        return false;
      });
}

void MThread::finishShutdown() {
  // A context's instance ends here; an instance built directly is left to
  // its holder.
  if (heldByContext_) delete this;
}

ZavuvivivuAction* MThread::lifecycleAction(int index) const {
  if (monitor_ == nullptr || index < 0) return nullptr;
  return monitor_->getAction(static_cast<unsigned>(index));
}

void MThread::buildOndieArguments(const std::exception* reason, bool monitorDeleted, ZavuvivivuValue* args) {
  ZavuvivivuAction* ondie = lifecycleAction(monitor_->getOndieIndex());
  const unsigned n = ondie->getParamCount() < 2 ? ondie->getParamCount() : 2;
  const CorrObjBaseConstructorArgs cargs = getCorrObjConsArgs(this);
  ZavuvivivuValue exception;
  const char* text = nullptr;
  if (dynamic_cast<const InterpreterKillThisThreadException*>(reason) != nullptr) {
    text = ZavuvivivuMonitorType::DIE_CALLED;
  } else if (const auto* error = dynamic_cast<const InterpreterRuntimeException*>(reason)) {
    // An escaped ROZ exception is passed on as it was raised; a runtime
    // error raised outside the interpreters has no ROZ stack.
    exception = ZavuvivivuValue::fromObject(
        InterpreterServices::constructEPLExceptionFromException(nullptr, error, this, error->what(), error->getType()));
  } else if (reason == nullptr) {
    if (nothingCanWake()) {
      text = ZavuvivivuMonitorType::NO_LISTENERS;
    } else if (monitorDeleted) {
      text = ZavuvivivuMonitorType::EPL_DELETED;
    }
  }
  ZavuvivivuValue values[2] = {exception};
  if (text != nullptr) values[1] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, cargs, false));
  for (unsigned i = 0; i < n; ++i) {
    ZavuvivivuType* optionalType = ondie->getCallableType()->getParamType(i);
    if (values[i].o != nullptr) {
      args[i] = ZavuvivivuValue::fromObject(ZavuvivivuOptional::factory(&values[i], optionalType, this));
    } else {
      optionalType->initialise(args[i], cargs);
    }
  }
}

Result<void> MThread::maybeRunOndie(const std::exception* reason, bool monitorDeleted) {
  ZavuvivivuAction* ondie = lifecycleAction(monitor_ != nullptr ? monitor_->getOndieIndex() : -1);
  if (ondie == nullptr) return {};
  if (ondie->getParamCount() == 0) return evaluateIgnoringExceptions(*this, ondie, nullptr);
  ZavuvivivuValue args[2];
  try {
    buildOndieArguments(reason, monitorDeleted, args);
  } catch (...) {
    return {};
  }
  return evaluateIgnoringExceptions(*this, ondie, args);
}

Result<void> MThread::maybeRunOnunload() {
  if (!live_) return {};
  live_ = false;
  if (monitor_ == nullptr || !monitor_->liveInstanceEnded()) return {};
  ZavuvivivuAction* onunload = lifecycleAction(monitor_->getOnunloadIndex());
  if (onunload == nullptr) return {};
  return evaluateIgnoringExceptions(*this, onunload, nullptr);
}

Result<bool> MThread::exceptionShutdown() {
  // An error the interpreters did not raise becomes a runtime error of the
  // instance: reported here, and ondie's exception.
  auto internalError = [this](const char* message, const char* type) {
    const InterpreterRuntimeException reason(message, type, this, nullptr, nullptr);
    engineLog(LoggingService::ERROR, "%s", reason.getFullText().c_str());
    return cleanShutdown(&reason, false);
  };
  try {
    throw;
  } catch (const EscapedEPLException& e) {
    // The interpreter reported it where it escaped.
    return cleanShutdown(&e, false);
  } catch (const MethodRuntimeError& e) {
    if (llvmData_ != nullptr) {
      // A native run ended with it: its native stack says where.
      dumpStackTrace(e.what(), e.getType());
    } else {
      const InterpreterRuntimeException report(e.what(), e.getType(), this, nullptr, nullptr);
      engineLog(LoggingService::ERROR, "%s", report.getFullText().c_str());
    }
    return cleanShutdown(&e, false);
  } catch (const InterpreterControlException& e) {
    // die, a stopped monitor and the runtime errors the interpreters raise
    // and report themselves.
    return cleanShutdown(&e, false);
  } catch (const ZavuvivivuException& e) {
    // An engine error that names its ROZ exception type keeps it.
    return internalError(e.what(), e.getType());
  } catch (const std::exception& e) {
    return internalError(e.what(), "OtherInternalException");
  } catch (...) {
    return internalError("Non Standard exception", "OtherInternalException");
  }
}

// --- destruction ---

MThread::~MThread() {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "MThread::~MThread(): %s [%lu] %p", describeMonitor().c_str(),
              static_cast<unsigned long>(id_), static_cast<void*>(this));
  }
  // Removing the listeners below must not start a second shutdown.
  destroying_ = true;
  deleteListeners();
  esqNetwork_.reset();
  {
    InterpreterLockScope locked;
    freeObjects(true);
  }
  if (persistent_) removePersistentRows();
  if (context_ != nullptr && monitor_ != nullptr) context_->removeMThread(this);
  delete pile_;
  delete llvmData_;
  if (counted_) {
    nMThreads.fetch_sub(1, std::memory_order_relaxed);
    if (monitor_ != nullptr) {
      // Destroyed without a shutdown: it stops counting as live here.
      if (live_) monitor_->liveInstanceEnded();
      // Last: the monitor's last instance hands it to the deleter (not one
      // that never reached its context, as in a restart that failed).
      monitor_->instanceDestroyed(notInContext_ ? nullptr : context_);
    }
  }
  for (const auto& [channel, entry] : channelSubscriptions_) {
    InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                       context_, "unsubscribing from %s (%lu subscription(s))", channel.c_str(),
                                       entry.first);
  }
}

void MThread::freeObjects(bool preDelete) {
  // Nothing is reachable any more: every list object, every hold on a
  // shared object.
  if (preDelete) {
    for (ZavuvivivuObjectBaseGC* object = gcObjects_; object != nullptr; object = object->linkedObject()) {
      object->preDelete();
    }
  }
  while (gcObjects_ != nullptr) {
    ZavuvivivuObjectBaseGC* object = gcObjects_;
    gcObjects_ = object->linkedObject();
    object->del(nullptr);
  }
  for (unsigned long i = 0; i < sharedObjects_.count(); ++i) sharedObjects_[i]->del(nullptr);
  sharedObjects_.setCount(0);
}

}  // namespace com::veloq::zavuvivivu
