// ZIvoCallScope: the main context while a Java application's code runs on
// it. The scheduler is told the call may block in Java, the context shows a
// Java call (its previous activity comes back when the scope ends, however
// it ends), and the profiler charges the application. The profiler state is
// left as it is afterwards: the next job on the context sets its own.
//
// Thread safety: open it only on the thread that runs the main context.
#ifndef VQENGINE_JAVA_ZIVOCALLSCOPE_H
#define VQENGINE_JAVA_ZIVOCALLSCOPE_H

#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "java/applications/ZIvoApplication.h"

namespace com::veloq::zavuvivivu {

class ZIvoCallScope {
 public:
  explicit ZIvoCallScope(ZIvoApplication* application)
      : context_(Context::getMainContext()), caller_(context_, true), kind_(context_, Context::kCallingJava) {
    if (context_ != nullptr) context_->setProfilerState(application->getProfilerNumber());
  }
  ZIvoCallScope(const ZIvoCallScope&) = delete;
  ZIvoCallScope& operator=(const ZIvoCallScope&) = delete;

 private:
  Context* context_;
  SchedulableQueue::AutoThreadNonpreemptiveCaller caller_;
  AutoCallKind kind_;
};

}  // namespace com::veloq::zavuvivivu

#endif
