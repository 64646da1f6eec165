#include "events/ZavuvivivuEventContinuation.h"

#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/Profiler.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuEventContinuation::ZavuvivivuEventContinuation(Continuation<void, void>* inner, ZavuvivivuEvent* event,
                                                         ZavuvivivuEventType::ContinuationState pass,
                                                         const ActivationVector* activations, uint32_t position,
                                                         bool postStepWanted)
    : Base(inner),
      event_(event),
      pass_(pass),
      activations_(true),
      position_(position),
      postStepWanted_(postStepWanted) {
  if (activations == nullptr || activations->count() == 0) return;
  activations_.setCount(activations->count());
  for (unsigned long i = 0; i < activations->count(); ++i) activations_[i] = (*activations)[i];
}

ZavuvivivuEventContinuation* ZavuvivivuEventContinuation::evaluateFrom(const ActivationVector& activations,
                                                                       unsigned long from, Context& context,
                                                                       ZavuvivivuEvent* event,
                                                                       ZavuvivivuEventType::ContinuationState pass,
                                                                       bool postStepWanted) {
  bool profiling = Profiler::isEnabled();
  int number = profiling ? event->getProfilerNumber() : 0;
  for (unsigned long i = from; i < activations.count(); ++i) {
    ::com::veloq::zavuvivivu::Result<void> r = activations[i].evaluate(context);
    if (!r.isDone()) {
      return new ZavuvivivuEventContinuation(r.continuation(), event, pass, &activations, static_cast<uint32_t>(i),
                                             postStepWanted);
    }
    if (profiling) context.setProfilerState(static_cast<unsigned>(number));
  }
  return nullptr;
}

ZavuvivivuEventContinuation::Result ZavuvivivuEventContinuation::resume(Context* context) {
  InnerResult inner = resumeInner(context);
  if (!inner.isDone()) return this;
  unsigned long next = static_cast<unsigned long>(position_) + 1;
  if (ZavuvivivuEventContinuation* later = evaluateFrom(activations_, next, *context, event_, pass_, postStepWanted_)) {
    return later;
  }
  return ZavuvivivuEventType::finishPass(event_, *context, pass_, postStepWanted_);
}

void ZavuvivivuEventContinuation::toString(StringBuffer& out) {
  out << "ZavuvivivuEventContinuation(";
  Base::toString(out);
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
