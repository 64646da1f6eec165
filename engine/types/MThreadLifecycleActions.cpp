// The lifecycle actions of a monitor instance's end: ondie, told why the
// instance ends (an optional exception and an optional reason text), and
// onunload for the monitor's last live instance, each run so that an
// exception, now or later, only ends the action. Defined with the types
// because the arguments are ROZ values built for the action's parameters.
#include <exception>

#include "execution/InterpreterRuntimeException.h"
#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuEPLException.h"
#include "types/ZavuvivivuMonitorType.h"
#include "types/ZavuvivivuOptional.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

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

}  // namespace com::veloq::zavuvivivu
