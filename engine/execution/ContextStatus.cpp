// Context: status texts, listings, the slowest-context choice, and the
// profiler's view of a context (its state, current monitor and call stack).
#include <sstream>

#include "engineclient/StringBuffer.h"
#include "execution/CallStack.h"
#include "execution/Context.h"
#include "execution/Continuation.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/NamedContextInfo.h"
#include "execution/Profiler.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

// ------------------------------------------------------------------ status

std::string Context::getStatus() {
  std::ostringstream out;
  out << "Ctx " << getId() << " : " << getName() << std::endl;
  bool mayBlock;
  {
    // The queue's lock covers only this read; the flag is copied out so that the text is built,
    // and the continuation's mutex taken, after the lock is released.
    AutoMutex held(&getQueue());
    mayBlock = isMayBlock();
  }
  out << "State : " << BaseContinuation::stateName(getRunningState());
  const uint32_t kind = getBlockingCallKind();
  if (kind == kCallingPlugin) out << " (PLUGIN)";
  if (kind == kCallingJava) out << " (ZIVO)";
  if (mayBlock) out << " (calling a blocking plugin/ ZIvo) ";
  out << std::endl;
  {
    // Held until the text has been copied into out, because currentContinuation_ is dereferenced
    // throughout. terminate() must come before data is streamed as a C string; null data prints as
    // nothing.
    AutoMutex held(&currentContinuationMutex_);
    if (currentContinuation_ != nullptr) {
      StringBuffer text;
      currentContinuation_->toString(text);
      text.terminate();
      out << "Continuation : " << (text.data == nullptr ? "" : text.data);
    }
  }
  if (Profiler::isEnabled()) {
    out << "\ncallstack : " << std::endl << Profiler::getStackdump(this);
  } else {
    out << " (enable profiling for more info)";
  }
  return out.str();
}

std::string Context::whySlow(bool detailed) {
  // A plug-in or ZIvo call in progress takes precedence over the queue's own explanation, which
  // alone uses detailed.
  const uint32_t kind = getBlockingCallKind();
  if (kind == kCallingPlugin) return "running a plug-in";
  if (kind == kCallingJava) return "running ZIvo";
  return SchedulableQueue::whySlow(detailed);
}

// ------------------------------------------------------------------ listings

void Context::listContexts(std::vector<NamedContextInfo>& result) {
  std::vector<ContextRef> contexts;
  getContexts(contexts, "Context::listContexts");
  for (const ContextRef& context : contexts) {
    NamedContextInfo info;
    info.name = context->getName();
    info.queueSize = context->qSize();
    // Held to the end of this iteration, so the instance count and the channels describe the same
    // set of instances; the name and queue size are read before it.
    AutoMutex held(&context->getLock());
    const auto& instances = context->mthreadsLocked();
    info.monitorInstanceCount = instances.size();
    for (const MThread* instance : instances) {
      for (std::string& channel : instance->getChannelSubscriptionsLocked()) info.channels.insert(std::move(channel));
    }
    result.push_back(std::move(info));
  }
}

// Picks the context with the greatest positive lag or, when none lags, the one with the longest
// queue. Lags of 0 and 2 with queues of 50 and 3 select the second context, giving lag 2 and
// queueSize 3. If every queue is empty, the result is an empty reference with lag and queueSize 0.
// inputTotal sums the queues of contexts that receive input, whichever context is chosen.
Context::ContextRef Context::getSlowestContext(double& lag, unsigned long& queueSize, unsigned long& inputTotal) {
  std::vector<ContextRef> contexts;
  getContexts(contexts, "mostBacklogged");
  inputTotal = 0;
  Context* slowest = nullptr;
  double slowestLag = 0;
  Context* backlogged = nullptr;
  unsigned long longest = 0;
  for (const ContextRef& ref : contexts) {
    Context* context = ref.get();
    double lastTick;
    unsigned long size;
    {
      // Tick time and size are read under one lock so that they belong together.
      AutoMutex held(&context->getQueue());
      lastTick = context->getLastTickTime();
      size = context->qSize();
    }
    if (context->receivesInput()) inputTotal += size;
    if (size == 0) continue;
    const double behind = lastTick - context->getTime();
    // Strictly greater, starting from zero: a context that is level or ahead never qualifies, and
    // a tie keeps the earlier one.
    if (behind > slowestLag) {
      slowest = context;
      slowestLag = behind;
    }
    if (size > longest) {
      backlogged = context;
      longest = size;
    }
  }
  if (slowest != nullptr) {
    lag = slowestLag;
    // Read again here, so it may differ from the size seen in the loop. The returned reference is
    // constructed before contexts is destroyed.
    queueSize = slowest->qSize();
    return ContextRef(slowest, "mostBacklogged");
  }
  lag = 0;
  queueSize = longest;
  return backlogged != nullptr ? ContextRef(backlogged, "mostBacklogged") : ContextRef();
}

// ------------------------------------------------------------------ profiler view

void Context::setCurrentMonitor(MThread* instance) {
  currentMonitor_ = instance;
  MonitorRecord* monitor = instance != nullptr ? instance->getMonitorRecord() : nullptr;
  // 0 stands for no monitor. The relaxed store is atomic but gives a reader on another thread no
  // ordering relative to currentMonitor_.
  currentMonitorProfilerString_.store(monitor != nullptr ? monitor->getProfilerNameString() : 0,
                                      std::memory_order_relaxed);
}

unsigned Context::setProfilerStateIdle() {
  // Zero means not registered yet; the entry is added on first use and reused afterwards.
  if (idleProfilerEntry_ == 0) idleProfilerEntry_ = Profiler::addEntry("Idle", nullptr);
  setProfilerState(idleProfilerEntry_);
  return idleProfilerEntry_;
}

unsigned Context::setProfilerStatePersisting() {
  if (snapshotProfilerEntry_ == 0) snapshotProfilerEntry_ = Profiler::addEntry("Snapshot", nullptr);
  setProfilerState(snapshotProfilerEntry_);
  return snapshotProfilerEntry_;
}

unsigned Context::addCall(unsigned entry) { return callStack_ == nullptr ? 0 : callStack_->push(entry); }

void Context::setCall(unsigned entry) {
  // When startWith refuses the entry, the profiler state stays as it was.
  if (callStack_ == nullptr || !callStack_->startWith(entry)) return;
  setProfilerState(entry);
}

unsigned Context::callFinished() { return callStack_ == nullptr ? 0 : callStack_->pop(); }

void Context::allCallsFinished() { resetProfilerStack(0); }

void Context::resetProfilerStack(unsigned depth) {
  if (callStack_ != nullptr) callStack_->truncate(depth);
}

}  // namespace com::veloq::zavuvivivu
