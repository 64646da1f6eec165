// ZavuvivivuEventContinuation: a pass of event dispatch that suspended while
// a listener's action waited (a send to a full queue, a yield), and that the
// context resumes later where it stopped.
//
// It holds the pending continuation of the activation that suspended (the
// inner one, owned), the event, the pass, the pass's sorted activations
// (empty when the pass had only one) and the position of the one that
// suspended. resume() first resumes the inner continuation; once that is
// done it evaluates the activations after the position in order. When one
// of them suspends, resume answers a new continuation for it (the holder
// deletes this one). When all are done it ends the pass as the pass itself
// would: the matched and unmatched passes count the event in the context and
// answer it as the executor whose postexecute must follow (when the post
// step is wanted, see ZavuvivivuEventType::postStepNeeded) or drop its
// executor reference; the completed pass drops the reference.
//
// The event's executor reference stays with the pass (and so with this
// continuation) until the pass ends.
//
// Thread safety: resumed by the thread running its context.
#ifndef VQENGINE_EVENTS_ZAVUVIVIVUEVENTCONTINUATION_H
#define VQENGINE_EVENTS_ZAVUVIVIVUEVENTCONTINUATION_H

#include <cstdint>

#include "execution/EventExpressionActivation.h"
#include "execution/EventExpressionActivationUtil.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Continuation.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Executor;
class ZavuvivivuEvent;

// A pass's activations, in the order EventExpressionActivationUtil gives.
using ActivationVector = vqtl::Vector<EventExpressionActivation, EventExpressionActivationUtil>;

class ZavuvivivuEventContinuation : public Continuation<Executor*, void>::From<Continuation<void, void>> {
 public:
  using Base = Continuation<Executor*, void>::From<Continuation<void, void>>;

  // Takes inner; copies activations when given (null: a one-activation
  // pass).
  ZavuvivivuEventContinuation(Continuation<void, void>* inner, ZavuvivivuEvent* event,
                              ZavuvivivuEventType::ContinuationState pass,
                              const ActivationVector* activations, uint32_t position,
                              bool postStepWanted);

  Result resume(Context* context) override;
  void toString(StringBuffer& out) override;

  ZavuvivivuEvent* getEvent() const { return event_; }
  ZavuvivivuEventType::ContinuationState getPass() const { return pass_; }
  uint32_t getPosition() const { return position_; }
  unsigned long activationCount() const { return activations_.count(); }
  bool isPostStepWanted() const { return postStepWanted_; }

  // Evaluates activations[from ..] in order on context, telling the
  // profiler number after each that completes (when profiling, number >= 0).
  // Answers null when all completed, else a new continuation for the one
  // that suspended, carrying a copy of activations.
  static ZavuvivivuEventContinuation* evaluateFrom(const ActivationVector& activations,
                                                   unsigned long from, Context& context, ZavuvivivuEvent* event,
                                                   ZavuvivivuEventType::ContinuationState pass,
                                                   bool postStepWanted);

 private:
  ZavuvivivuEvent* event_;
  ZavuvivivuEventType::ContinuationState pass_;
  ActivationVector activations_;
  uint32_t position_;
  bool postStepWanted_;
};

}  // namespace com::veloq::zavuvivivu

#endif
