/*
 * Runs a listener's action later from a heap object that holds the captured events and its own
 * copies of the listener's identity and context. Control goes from execute through the instance's
 * trigger to finish, directly or as a continuation when the action suspends. Both the action and
 * the release of the pending count first look up the identity in the context, so an ended instance
 * is not called.
 */
#include "events/EventExpressionTrigger.h"

#include "engineclient/StringBuffer.h"
#include "events/EventExpression.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"

namespace com::veloq::zavuvivivu {

namespace {

// The name of the monitor whose listener instance is, or empty.
std::string monitorNameOf(EventExpression* instance) {
  auto* listener = dynamic_cast<ZavuvivivuEventExpression*>(instance);
  if (listener == nullptr || listener->getInstance() == nullptr) return {};
  Monitor* monitor = listener->getInstance()->getMonitor();
  return monitor == nullptr ? std::string() : monitor->getFullName();
}

}  // namespace

EventExpressionTrigger::EventExpressionTrigger(EventExpression* instance, vqtl::Vector<ZavuvivivuEvent*>* events)
    : instance_(instance),
      events_(events),
      identity_(instance->getId()),
      context_(instance->getContext()),
      monitorName_(monitorNameOf(instance)) {
  // Comes after the initialisers, so an exception while copying the monitor's name leaves no
  // pending count behind.
  instance->addPendingTrigger();
}

EventExpressionTrigger::~EventExpressionTrigger() {
  for (unsigned long i = 0; i < events_->count(); ++i) {
    // Slots may be null and are skipped.
    if ((*events_)[i] != nullptr) (*events_)[i]->deepDelete();
  }
  delete events_;
}

bool EventExpressionTrigger::instanceEnded() const {
  // Reads only the trigger's own copies, not instance_; with no context the instance counts as
  // running.
  return context_ != nullptr && context_->isFinishedListener(identity_);
}

Executor::ExecResult EventExpressionTrigger::execute(Context*) {
  if (!instanceEnded()) {
    Result<bool> fired;
    try {
      fired = instance_->trigger(*events_);
    } catch (...) {
      // The action's error is its runner's business; the instance must
      // still learn that this trigger is gone, or it would never end.
      EventExpression::continueInContext(context_, maybeRemovePendingTrigger());
      // Must follow the removal above, which still reads the trigger's fields.
      delete this;
      throw;
    }
    if (!fired.isDone()) {
      EventExpressionTrigger* self = this;
      // The trigger stays allocated while the action is suspended, because the action was given
      // *events_ by reference.
      return fired.then([self](bool) { return self->finish(); });
    }
  }
  return finish();
}

Executor::ExecResult EventExpressionTrigger::finish() {
  EventExpressionTrigger* self = this;
  return maybeRemovePendingTrigger().then([self] {
    delete self;
    return ExecResult();
  });
}

Result<void> EventExpressionTrigger::maybeRemovePendingTrigger() {
  // Tested again here because the instance can end between execute's first test and this call.
  if (instanceEnded()) return {};
  return instance_->removePendingTrigger();
}

Result<void> EventExpressionTrigger::maybeTrigger(Context&) {
  if (instanceEnded()) return {};
  Result<bool> fired = instance_->trigger(*events_);
  if (fired.isDone()) return {};
  return fired.then([](bool) { return Result<void>(); });
}

void EventExpressionTrigger::toString(StringBuffer& out) {
  out << "Event Expression trigger";
  if (!monitorName_.empty()) out << ", listener in monitor: " << monitorName_.c_str();
}

int EventExpressionTrigger::getProfilerNumber() { return 0; }

}  // namespace com::veloq::zavuvivivu
