// EventExpressionActivation: the deferred evaluation of a listener's tree
// that a firing leaf hands to its dispatcher (event dispatch, timers). The
// dispatcher first fires every leaf, then evaluates the activations, made
// unique by (root, listener) and ordered by listener identity, then root
// identity, so that listeners run in creation order:
//
//   EventExpressionActivation a = leaf->trigger(event, true);
//   Result<void> r = a.evaluate(context);  // pending when the action suspended
//
// The identities let an activation outlive its listener: evaluate looks the
// listener identity up in the context's set of finished listeners and then
// touches neither the listener nor the root.
//
// Thread safety: a plain value, evaluated on the thread running the
// listener's context.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSIONACTIVATION_H
#define VQENGINE_EVENTS_EVENTEXPRESSIONACTIVATION_H

#include <cstdint>

#include "execution/Continuation.h"

namespace com::veloq::zavuvivivu {

class Context;
class EventExpression;
class EventExpressionNode;

struct EventExpressionActivation {
  EventExpressionNode* root = nullptr;
  EventExpression* listener = nullptr;
  int64_t rootId = 0;
  int64_t listenerId = 0;

  // Evaluates the tree again from its root (EventExpression::evaluateTree),
  // unless the listener has ended in this pass of context; a listener that
  // ends while `all` spawns (EventExpressionDead) also ends the evaluation.
  // Pending when the listener's action suspended. Defined in
  // events/EventExpressionActivation.cpp.
  Result<void> evaluate(Context& context) const;
};

}  // namespace com::veloq::zavuvivivu

#endif
