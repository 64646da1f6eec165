#include "execution/MonitorTerminator.h"

#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorLookup.h"
#include "execution/MonitorRecord.h"
#include "execution/Profiler.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<unsigned> MonitorTerminator::pEntry{0};

MonitorTerminator::MonitorTerminator(uint32_t monitorId) : monitorId_(monitorId) {
  engineLog(LoggingService::DEBUG, "MonitorTerminator(%u) created: %p", monitorId_, static_cast<void*>(this));
}

MonitorTerminator::~MonitorTerminator() {
  engineLog(LoggingService::DEBUG, "MonitorTerminator::destructing %p, destroying Monitor %u", static_cast<void*>(this),
            monitorId_);
}

Executor::ExecResult MonitorTerminator::execute(Context* context) {
  engineLog(LoggingService::DEBUG, "MonitorTerminator::execute %p on Monitor %u", static_cast<void*>(this),
            monitorId_);
  MThreadAndIdList instances;
  MonitorLookup::withMonitor(monitorId_, [&](MonitorRecord* monitor) {
    if (monitor == nullptr) return;
    AutoMutex held(&context->getLock());
    if (const auto* mine = context->mthreadsLocked().instancesOf(monitor->getFullName())) {
      // A newer monitor of the same name keeps its instances.
      for (const auto& [id, instance] : *mine) {
        if (instance->getMonitorRecord() == monitor) instances.add({id, instance});
      }
    }
  });
  instances.sort();
  Continuation<bool>* waiting = nullptr;
  const unsigned long at = shutDownFrom(context, instances, 0, &waiting);
  if (waiting != nullptr) return new MonitorTerminatorContinuation(waiting, instances, at, monitorId_, this);
  finish(context);
  return {};
}

unsigned long MonitorTerminator::shutDownFrom(Context* context, const MThreadAndIdList& list, unsigned long index,
                                              Continuation<bool>** waiting) {
  for (; index < list.count(); ++index) {
    MThread* instance = list[index].instance;
    {
      // An instance may have ended while an earlier one's ondie waited.
      AutoMutex held(&context->getLock());
      if (!context->mthreadsLocked().contains(list[index].id, instance)) continue;
    }
    Result<bool> r = instance->cleanShutdown(nullptr, true);
    if (!r.isDone()) {
      *waiting = r.continuation();
      return index;
    }
  }
  *waiting = nullptr;
  return index;
}

void MonitorTerminator::finish(Context* context) {
  context->deleteMonitor(monitorId_);
  decrExecRefCount();
}

void MonitorTerminator::toString(StringBuffer& out) {
  out << "Delete monitor: " << std::to_string(monitorId_).c_str();
}

int MonitorTerminator::getProfilerNumber() {
  unsigned id = pEntry.load(std::memory_order_acquire);
  if (id != 0) return static_cast<int>(id);
  const unsigned made = Profiler::addString("MonitorTerminator(id)");
  if (pEntry.compare_exchange_strong(id, made, std::memory_order_acq_rel)) return static_cast<int>(made);
  Profiler::removeEntry(made);  // another context registered it first
  return static_cast<int>(id);
}

MonitorTerminatorContinuation::MonitorTerminatorContinuation(Continuation<bool>* inner, const MThreadAndIdList& list,
                                                             unsigned long index, uint32_t monitorId,
                                                             MonitorTerminator* terminator)
    : inner_(inner), index_(index), monitorId_(monitorId), terminator_(terminator) {
  for (unsigned long i = 0; i < list.count(); ++i) list_.add(list[i]);
}

MonitorTerminatorContinuation::~MonitorTerminatorContinuation() { delete inner_; }

void MonitorTerminatorContinuation::toString(StringBuffer& out) {
  out << "MonitorTerminatorContinuation(";
  inner_->toString(out);
  out << ")";
}

void MonitorTerminatorContinuation::notifyExecutionFinished(Context& context) {
  inner_->notifyExecutionFinished(context);
}

bool MonitorTerminatorContinuation::takeReadLock() { return inner_->takeReadLock(); }

BaseContinuation::State MonitorTerminatorContinuation::getState() { return inner_->getState(); }

MonitorTerminatorContinuation::Result MonitorTerminatorContinuation::resume(Context* context) {
  Continuation<bool>::Result r = inner_->resume(context);
  if (r.continuation() != inner_) delete inner_;
  inner_ = r.continuation();
  if (!r.isDone()) return this;
  Continuation<bool>* waiting = nullptr;
  index_ = MonitorTerminator::shutDownFrom(context, list_, index_ + 1, &waiting);
  if (waiting != nullptr) {
    inner_ = waiting;
    return this;
  }
  terminator_->finish(context);
  return Result();
}

}  // namespace com::veloq::zavuvivivu
