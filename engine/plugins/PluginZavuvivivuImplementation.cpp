#include "plugins/PluginZavuvivivuImplementation.h"

#include <exception>

#include "core/ZavuvivivuImplementation.h"
#include "eplplugin/VQ_Plugin.h"
#include "events/EventParser.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "logging/LoggingService.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginEventDelivery.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::plugin {

using logging::LoggingService;

void PluginZavuvivivuImplementation::sendEvent(const char* text) { ZavuvivivuImplementation::enqueueEvent(text); }

void PluginZavuvivivuImplementation::sendEventTo(const char* text, uint64_t targetId, uint64_t sourceId) {
  if (targetId != sourceId) PluginContext::assertIsBlocking("sendEventTo must only be called if the plugin is blocking");
  Context::ContextRef source;
  if (sourceId != 0) {
    source = Context::getContextById(sourceId, "PluginZavuvivivuImplementation::sendEventTo");
    if (!source) {
      engineLog(LoggingService::WARN, "Plugin attempted to send an event from a nonexistent context; event discarded");
      return;
    }
  }
  Context::ContextRef target = Context::getContextById(targetId, "PluginZavuvivivuImplementation::sendEventTo");
  if (!target) {
    engineLog(LoggingService::WARN,
              "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId "
              "%lu",
              static_cast<unsigned long>(targetId));
    return;
  }
  // The queue whose job runs here, if any, is the sender: the scheduler's
  // rules for full queues between contexts then apply.
  Context* running = ZavuvivivuImplementation::PerThread::getContext();
  SchedulableQueue* sender = running != nullptr && running == source.get() ? running : nullptr;
  EventNamesRead eventNames(running == nullptr);
  NameStore::Locker::ReadOnly nameStore(false);
  Executor* built;
  try {
    built = EventParser::parse(static_cast<unsigned long>(target->desiredExecutor()), "", text, nameStore, false, false,
                               true, nullptr, nullptr, nullptr);
  } catch (const std::exception& e) {
    throw VQ_PluginException(e.what());
  }
  if (built == nullptr) return;  // a clock line: nothing to queue
  auto* executor = dynamic_cast<DistributableExecutor*>(built);
  if (executor == nullptr) {
    built->decrExecRefCount();
    return;
  }
  nameStore.release();
  ChannelConfiguration::QueueSet targets;
  targets.emplace_back(target.get(), "PluginZavuvivivuImplementation::sendEventTo");
  deliverPluginEvent(sender, targets, executor, "PluginZavuvivivuImplementation::sendEventTo", type_);
}

}  // namespace com::veloq::zavuvivivu::plugin
