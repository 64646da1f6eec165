// EventExpressionTrigger: the deferred firing of a listener instance whose
// tree was already true when the instance started. The instance's start
// puts the trigger on its context's fast-track queue, so the action runs
// after the statement that started the listener and before the context's
// next input.
//
// While it waits, the trigger counts as one of the instance's pending
// triggers, which keeps the instance alive after its last tree has gone.
// execute runs the action with the captured events unless the instance has
// ended meanwhile (its identity is in the context's set of finished
// listeners), then gives up its pending count, which ends the instance when
// it was the last thing keeping it; a suspended action or removal is
// finished by the continuation execute returns. The trigger deletes itself
// when it is done (it is not released by its queue).
//
// Thread safety: made and run on the instance's context's thread. toString
// may be called from any thread: it reads only what the trigger copied at
// construction, never the instance.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONTRIGGER_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONTRIGGER_H

#include <cstdint>
#include <string>

#include "execution/Executor.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu {

class Context;
class EventExpression;
class ZavuvivivuEvent;

class EventExpressionTrigger : public Executor {
 public:
  // events (made with new) is owned from now on, with the events left in
  // it; counts one pending trigger on instance.
  EventExpressionTrigger(EventExpression* instance, vqtl::Vector<ZavuvivivuEvent*>* events);
  // Deep-deletes the events still in the vector.
  ~EventExpressionTrigger() override;

  // Runs the action (unless the instance ended), then the end of the
  // pending trigger; always finishes with no postexecute step, and deletes
  // the trigger. An exception from the action also gives up the pending
  // count and deletes the trigger before it passes on.
  ExecResult execute(Context* context) override;
  // "Event Expression trigger", then for a monitor's listener
  // ", listener in monitor: " and the monitor's name.
  void toString(StringBuffer& out) override;
  int getProfilerNumber() override;

  // Gives up the pending count unless the instance ended; the last pending
  // trigger of an instance with no live tree ends it.
  Result<void> maybeRemovePendingTrigger();
  // The pending part of the action's run with the events, unless the
  // instance ended.
  Result<void> maybeTrigger(Context& context);

  int64_t getListenerId() const { return identity_; }
  vqtl::Vector<ZavuvivivuEvent*>& getEvents() { return *events_; }

 private:
  bool instanceEnded() const;
  // maybeRemovePendingTrigger, then the trigger's deletion.
  ExecResult finish();

  EventExpression* instance_;
  vqtl::Vector<ZavuvivivuEvent*>* events_;
  int64_t identity_;
  Context* context_;
  // The owning monitor's name, for toString (empty when none).
  std::string monitorName_;
};

}  // namespace com::veloq::zavuvivivu

#endif
