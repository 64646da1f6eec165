// The end of a monitor instance: the one shutdown sequence that running out
// of listeners, `die`, an uncaught exception and the deletion of the monitor
// all go through (ondie, then onunload for the monitor's last instance,
// then destruction; the two actions run from types/MThreadLifecycleActions.cpp),
// the classification of the exception that ended it, and the destructor
// (which frees the objects through types/MThreadCollection.cpp).
#include <exception>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/InterpreterLockScope.h"
#include "execution/StreamNetwork.h"
#include "execution/InterpreterServices.h"
#include "execution/InterpreterRuntimeException.h"
#include "platform/Pile.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEPLException;

using logging::LoggingService;

namespace {

// The ROZ exception that escaped an instance's code, as the interpreters
// raise it.
using EscapedEPLException = InterpreterRuntimeExceptionException<ZavuvivivuEPLException*>;

}  // namespace

// --- shutdown ---

Result<bool> MThread::cleanShutdown(const std::exception* reason, bool monitorDeleted) {
  // The stop interrupted an action of the monitor (which may have dropped
  // the listeners it was to set again): the store keeps the instance as it
  // was before, so it stays until the last snapshot has been taken.
  if (monitorRecord_ != nullptr && monitorRecord_->keepsInstancesForTheLastSnapshot()) return true;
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
    if (monitorRecord_ != nullptr) {
      // Destroyed without a shutdown: it stops counting as live here.
      if (live_) monitorRecord_->liveInstanceEnded();
      // Last: the monitor's last instance hands it to the deleter (not one
      // that never reached its context, as in a restart that failed).
      monitorRecord_->instanceDestroyed(notInContext_ ? nullptr : context_);
    }
  }
  for (const auto& [channel, entry] : channelSubscriptions_) {
    InterpreterServices::applicationLogMessage(applicationEventsLogger(), this, nullptr, nullptr,
                                       context_, "unsubscribing from %s (%lu subscription(s))", channel.c_str(),
                                       entry.first);
  }
}

}  // namespace com::veloq::zavuvivivu
