#include "execution/EventExpressionActivation.h"

#include "events/EventExpression.h"
#include "events/EventExpressionDead.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

Result<void> EventExpressionActivation::evaluate(Context& context) const {
  engineLog(logging::LoggingService::DEBUG, "EventExpressionActivation::evaluate() %p", static_cast<void*>(listener));
  // The listener may be gone, and its root freed with it.
  if (context.isFinishedListener(listenerId)) return {};
  try {
    return listener->evaluateTree(root);
  } catch (const EventExpressionDead&) {
    return {};
  }
}

}  // namespace com::veloq::zavuvivivu
