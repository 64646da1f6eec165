#include "plugins/PluginZavuvivivuImplementation.h"

#include <exception>
#include <vector>

#include "connectivity/vq_version.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventParser.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "logging/LoggingService.h"
#include "plugins/EventHandler.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginHandlerCache.h"
#include "plugins/PluginEventDelivery.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::plugin {

using logging::LoggingService;

namespace {

constexpr const char* kNotBlocking = "sendEventTo must only be called if the plugin is blocking";

// Refuses what the parser must not see: no text, and clock ticks, which
// only the engine's own input may carry.
void checkSendable(const char* event) {
  if (event == nullptr) throw VQ_PluginException("Plugins cannot send a null event");
  if (event[0] == '&') throw VQ_PluginException("Plugins cannot send clock ticks");
}

// The queue of an engine plug-in context that reports an interface version;
// none for another context.
SchedulableQueue* sourceOf(const VQ_Context& context) {
  if (context.version() == 0) return nullptr;
  const auto* engineContext = dynamic_cast<const PluginContext*>(&context);
  return engineContext == nullptr ? nullptr : engineContext->getQueue();
}

// The parsed event; a parse failure becomes VQ_PluginException with its
// text. The locks of the caller are released as it unwinds.
DistributableExecutor* parseEvent(unsigned long flags, const char* channel, const char* event,
                                  NameStoreReadLock& nameStore, bool toChannel) {
  Executor* built;
  try {
    built = EventParser::parse(flags, channel, event, nameStore, false, false, !toChannel, nullptr, nullptr, nullptr);
  } catch (const std::exception& e) {
    throw VQ_PluginException(e.what());
  }
  if (built == nullptr) return nullptr;
  auto* executor = dynamic_cast<DistributableExecutor*>(built);
  if (executor == nullptr) built->decrExecRefCount();
  return executor;
}

}  // namespace

PluginZavuvivivuImplementation::PluginZavuvivivuImplementation(ZavuvivivuPluginType* owner)
    : owner_(owner), channelCache_(ChannelConfiguration::NonContextCache::create()) {}

PluginZavuvivivuImplementation::~PluginZavuvivivuImplementation() = default;

void PluginZavuvivivuImplementation::pluginNowBlocking() const { PluginContext::pluginNowBlockingStatic(); }

void PluginZavuvivivuImplementation::sendEvent(const char* event) {
  if (event != nullptr) ZavuvivivuImplementation::enqueueEvent(event);
}

void PluginZavuvivivuImplementation::sendEventTo(const char* event, uint64_t targetId, uint64_t sourceId) {
  if (targetId != sourceId) PluginContext::assertIsBlocking(kNotBlocking);
  Context::ContextRef source;
  if (sourceId != 0) {
    source = Context::getContextById(sourceId, "PluginZavuvivivuImplementation::sendEventTo.sourceCtx");
    if (!source) {
      engineLog(LoggingService::WARN, "Plugin attempted to send an event from a nonexistent context; event discarded");
      return;
    }
  }
  sendToContext(event, targetId, source.get());
}

void PluginZavuvivivuImplementation::sendEventTo(const char* event, uint64_t targetId, const VQ_Context& context) {
  PluginContext::assertIsBlocking(kNotBlocking);
  const IntrusivePtr<SchedulableQueue> source(sourceOf(context), "PluginZavuvivivuImplementation::sendEventTo");
  sendToContext(event, targetId, source.get());
}

void PluginZavuvivivuImplementation::sendEventTo(
    const char* event, uint64_t targetId, const IntrusivePtr<SchedulableQueue, RefCountedObjectManipulator>& source) {
  sendToContext(event, targetId, source.get());
}

void PluginZavuvivivuImplementation::sendToContext(const char* event, uint64_t targetId, SchedulableQueue* source) {
  checkSendable(event);
  Context::ContextRef target =
      Context::getContextById(targetId, "PluginZavuvivivuImplementation::sendEventTo.targetCtx");
  if (!target) {
    engineLog(LoggingService::WARN,
              "Plugin attempted to send an event to a nonexistent context; event discarded - could not find contextId "
              "%lu",
              static_cast<unsigned long>(targetId));
    return;
  }
  NameStore::Locker::HoldingParsedEvents eventNames(ZavuvivivuImplementation::PerThread::getContext() == nullptr);
  NameStoreReadLock nameStore(false);
  DistributableExecutor* executor = parseEvent(1, "", event, nameStore, false);
  nameStore.release();
  if (executor == nullptr) return;
  ChannelConfiguration::QueueSet targets;
  targets.emplace_back(target.get(), "PluginZavuvivivuImplementation::sendEventTo.targetCtx");
  deliverPluginEvent(source, targets, executor, "Plugin", owner_);
}

void PluginZavuvivivuImplementation::sendEventTo(const char* event, const char* channel, const VQ_Context& context) {
  PluginContext::assertIsBlocking(kNotBlocking);
  checkSendable(event);
  if (channel == nullptr) throw VQ_PluginException("Plugins cannot send to a null channel");
  const IntrusivePtr<SchedulableQueue> source(sourceOf(context), "cpp::plugin::sendTo");
  NameStore::Locker::HoldingParsedEvents eventNames(ZavuvivivuImplementation::PerThread::getContext() == nullptr);
  NameStoreReadLock nameStore(false);
  ChannelConfiguration::QueueSet queues;
  DistributableExecutor* executor;
  try {
    channelCache_->lookup(channel, "cpp::plugin::sendTo", ChannelConfiguration::INPUT_AND_SEND, queues);
    if (queues.empty()) return;
    unsigned long flags = 0;
    for (const auto& queue : queues) flags |= static_cast<unsigned long>(queue->desiredExecutor());
    executor = parseEvent(flags, channel, event, nameStore, true);
  } catch (const VQ_PluginException&) {
    throw;
  } catch (const std::exception& e) {
    throw VQ_PluginException(e.what());
  }
  nameStore.release();
  if (executor == nullptr) return;
  if (queues.size() > 1) executor->incrExecRefCount(queues.size() - 1);
  deliverPluginEvent(source.get(), queues, executor, "cpp::plugin::sendTo", nullptr);
}

namespace {

using Handlers = com::veloq::PluginHandlerCache<const ZavuvivivuPluginType*, std::shared_ptr<VQ_EventHandlerInterface>,
                                                details::EventHandler>;

com::veloq::Mutex& handlerMutex() {
  static auto* mutex = new com::veloq::Mutex("PluginZavuvivivuImplementation::handlerMutex");
  return *mutex;
}

// Guarded by handlerMutex.
Handlers& handlers() {
  static auto* table = new Handlers();
  return *table;
}

void logRemoved() {
  engineLog(logging::LoggingService::DEBUG, "Unsubscribed C++ Plugin from all channels, removing handler");
}

}  // namespace

void PluginZavuvivivuImplementation::subscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler,
                                                    const char* const* first, const char* const* last) {
  com::veloq::AutoMutex held(&handlerMutex());
  if (auto at = handlers().find(owner_, handler)) {
    at->receiver()->addChannels(first, last);
    return;
  }
  IntrusivePtr<details::EventHandler> receiver(new details::EventHandler(handler, owner_, first, last),
                                               "PluginZavuvivivuImplementation::handlers");
  handlers().insert(owner_, handler, std::move(receiver));
}

void PluginZavuvivivuImplementation::unsubscribe_impl(const std::shared_ptr<VQ_EventHandlerInterface>& handler,
                                                      const char* const* first, const char* const* last) {
  Handlers::ReceiverRef removed;
  {
    com::veloq::AutoMutex held(&handlerMutex());
    auto at = handlers().find(owner_, handler);
    if (!at || !at->receiver()->removeChannels(first, last)) return;
    logRemoved();
    removed = handlers().erase(*at);
  }
  // With no lock held: a delivery in progress may itself subscribe.
  removed->awaitDelivery();
}

void PluginZavuvivivuImplementation::unsubscribe(const std::shared_ptr<VQ_EventHandlerInterface>& handler) {
  Handlers::ReceiverRef removed;
  {
    com::veloq::AutoMutex held(&handlerMutex());
    auto at = handlers().find(owner_, handler);
    if (!at) return;
    logRemoved();
    removed = handlers().erase(*at);
  }
  // With no lock held: a delivery in progress may itself subscribe.
  removed->awaitDelivery();
}

void PluginZavuvivivuImplementation::unsubscribe(ZavuvivivuPluginType* type) {
  std::vector<Handlers::ReceiverRef> removed;
  {
    com::veloq::AutoMutex held(&handlerMutex());
    removed = handlers().eraseClass(type);
  }
  // With no lock held: a delivery in progress may itself subscribe.
  for (const auto& receiver : removed) receiver->awaitDelivery();
}

bool PluginZavuvivivuImplementation::isSubscribed(const ZavuvivivuPluginType* type,
                                                  const std::shared_ptr<VQ_EventHandlerInterface>& handler) {
  com::veloq::AutoMutex held(&handlerMutex());
  return handlers().find(type, handler).has_value();
}

ZavuvivivuImplementation* PluginZavuvivivuImplementation::getZavuvivivuInternal() {
  return &ZavuvivivuImplementation::zavuvivivuObject;
}

void PluginZavuvivivuImplementation::checkZavuvivivuVersion(const std::string& version) {
  if (version == VQ_ZAVUVIVIVU_FULL_VERSION) return;
  throw VQ_PluginException("Plugin using the private API was compiled against " + version +
                           ", but this zavuvivivu is " + VQ_ZAVUVIVIVU_FULL_VERSION);
}

}  // namespace com::veloq::zavuvivivu::plugin
