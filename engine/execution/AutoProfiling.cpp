#include "execution/AutoProfiling.h"

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"
#include "execution/Profiler.h"

namespace com::veloq::zavuvivivu {

AutoProfiling::AutoProfiling(MThread& instance) : prev_(this), next_(this) {
  Context* context = instance.getContext();
  MonitorRecord* monitor = instance.getMonitorRecord();
  if (!Profiler::isEnabled() || context == nullptr || monitor == nullptr) return;
  context_ = context;
  previousState_ = context->getProfilerState();
  context->setCurrentMonitor(&instance);
  context->setProfilerState(monitor->getProfilerEntry(MonitorRecord::PROFILE_MONITOR));
}

AutoProfiling::AutoProfiling(const AutoProfiling& other)
    : context_(other.context_), previousState_(other.previousState_), prev_(const_cast<AutoProfiling*>(&other)),
      next_(other.next_) {
  next_->prev_ = this;
  prev_->next_ = this;
}

AutoProfiling::~AutoProfiling() {
  if (next_ != this) {
    prev_->next_ = next_;
    next_->prev_ = prev_;
    return;
  }
  if (context_ == nullptr) return;
  context_->setProfilerState(previousState_);
  context_->setCurrentMonitor(nullptr);
  context_->allCallsFinished();
}

}  // namespace com::veloq::zavuvivivu
