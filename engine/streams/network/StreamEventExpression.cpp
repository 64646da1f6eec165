/*
 * Feeds the events an event expression receives into a stream network: trigger writes an event to
 * the output flow, then runs the instance's network within the same call. The constructor joins
 * that network, attaches to the stream's flow if there is one, and enters the network's registry,
 * which the destructor leaves again. When the flow disconnects from downstream, the object deletes
 * itself. The walks handle the expression's own part first and then go on into the flow.
 */
#include "streams/network/StreamEventExpression.h"

#include <cmath>
#include <string>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "logging/CustomLogger.h"
#include "logging/LoggingService.h"
#include "runtime/CategoryLogger.h"
#include "streams/network/FlowWriter.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentStreamEventExpression.h"
#include "types/EventExpressionInfo.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuType.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu::esq {

using logging::LoggingService;

// Creates the network on first use. The constructor calls this for the ordinal while its bases are
// being built, so the network already exists when the member network_ is set from getEsqNetwork.
Network* StreamEventExpression::joinNetwork(MThread* instance) {
  Network* network = Network::from(instance->getEsqNetwork());
  return network != nullptr ? network : Network::from(instance->createEsqNetwork());
}

StreamEventExpression* StreamEventExpression::make(ZavuvivivuTypeDependent* type, MThread* instance,
                                                   uint32_t index, Context* context, ZavuvivivuStream* stream) {
  if (instance->isPersistent()) {
    return new PersistentEventExpression<StreamEventExpression>(type, instance, index, context, stream);
  }
  return new StreamEventExpression(type, instance, index, context, stream);
}

StreamEventExpression::StreamEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index,
                                             Context* context, ZavuvivivuStream* stream)
    : StreamEventExpression(type, instance, index, context, Flow::from(stream->flow)) {}

StreamEventExpression::StreamEventExpression(ZavuvivivuTypeDependent* type, MThread* instance, uint32_t index,
                                             Context* context, Flow* flow)
    : NodeScaffold(joinNetwork(instance)->takeOrdinal()),
      ZavuvivivuEventExpression(type, instance, index, context, false),
      network_(Network::from(instance->getEsqNetwork())) {
  if (flow != nullptr) output().attach(*flow);
  network_->registry().add(this);
}

StreamEventExpression::~StreamEventExpression() { network_->registry().remove(this); }

// The object is gone when this returns, so a caller must not touch it afterwards. It has to be on
// the heap, as make creates it.
void StreamEventExpression::disconnectedFromDownstream() {
  (void)removingTree();
  preDelete();
  delete this;
}

Result<void> StreamEventExpression::removingTree() {
  if (getInstance()->isPersistent()) preDelete();
  return removingTreeImpl(true);
}

// True needs exactly one template, an instance that is not persistent, and a flow whose readers do
// not keep item values. Without a flow the answer is false.
bool StreamEventExpression::takesEventsUncopied() {
  if (getTemplateCount() != 1 || getInstance()->isPersistent()) return false;
  const Flow* flow = getFlow();
  return flow != nullptr && !flow->readersMayKeepItemValues();
}

Result<bool> StreamEventExpression::trigger(vqtl::Vector<ZavuvivivuEvent*>& events) {
  MThread* instance = getInstance();
  Network* network = network_;
  logging::CustomLogger* log = network->logger();
  if (log != nullptr && log->isEnabled(LoggingService::DEBUG)) {
    Monitor* monitor = instance->getMonitor();
    log->callLogger(LoggingService::DEBUG, "Injecting event into monitor instance %s/%lu",
                    monitor != nullptr ? monitor->getFullName().c_str() : "",
                    static_cast<unsigned long>(instance->getId()));
  }
  // Just the first event is used. An empty vector gives null, which skips the event log entry and
  // the write, but the network still runs below.
  ZavuvivivuEvent* event = events.count() > 0 ? events[0] : nullptr;
  logging::CustomLogger* applicationLog = applicationEventsLogger();
  // The level is checked first so that the event is turned into text only when the entry will be
  // written.
  if (event != nullptr && applicationLog != nullptr && applicationLog->isEnabled(LoggingService::DEBUG)) {
    ZavuvivivuTypeDependent* type = getOwner();
    EventExpressionInfo* info = getInfo();
    const std::string prefix = Network::getApplicationLogPrefix(
        *instance, type != nullptr ? type->getFilenameOrName() : std::string(), info != nullptr ? info->line : 0);
    StringBuffer text;
    event->getType()->toStringGraph(ZavuvivivuValue::fromObject(event), text, false);
    // Only the event text is substituted: the prefix is never a format.
    Network::applicationLogMessage(nullptr, *instance, nullptr, "%s Event %.*s received by stream network",
                                   prefix.c_str(), static_cast<int>(text.size), text.data);
  }
  if (event != nullptr) {
    // The block ends the Writer's lifetime before runEsqNetwork is called, so the write is
    // finished by the time the network runs.
    Flow::NodeToFlow::Writer out(output(), *network);
    out.append(ZavuvivivuValue::fromObject(event));
  }
  return instance->runEsqNetwork(NAN);
}

void StreamEventExpression::applyVisitorImpl(visitors::SetIndexRecursively& visitor) {
  setIndexRecursively(static_cast<unsigned>(visitor.index));
  visitDownstream(visitor);
}

void StreamEventExpression::applyVisitorImpl(visitors::Mark<>& visitor) {
  gc(visitor.state);
  visitDownstream(visitor);
}

// The flag is set on a hit and not cleared on a miss, so a hit found earlier in the walk stands.
// The walk goes on downstream in both cases.
void StreamEventExpression::applyVisitorImpl(visitors::ReachesViaAny& visitor) {
  if (reachesViaAny(visitor.type)) visitor.reached = true;
  visitDownstream(visitor);
}

}  // namespace com::veloq::zavuvivivu::esq
