#include "plugins/PluginEventReceiver.h"

#include <cstring>
#include <exception>

#include "connectivity/data_t.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "events/ZavuvivivuEvent.h"
#include "events/SendToHelper.h"
#include "events/ZavuvivivuEventType.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "logging/LoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "execution/Context.h"
#include "plugins/PluginEventDelivery.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;
using logging::LoggingService;

namespace {

// Executor kinds: in-process external-event wrappers carrying the text
// (kind 0, 22, the kind of every plug-in handler of text) or the event
// object (kind 1, 21).
constexpr int kTextExecutor = ZavuvivivuEvent::SendToHelper::kWantsExternal | ChannelConfiguration::kInProcessQueue |
                              ZavuvivivuEvent::SendToHelper::kWantsText;
constexpr int kMapExecutor = ZavuvivivuEvent::SendToHelper::kWantsExternal | ChannelConfiguration::kInProcessQueue |
                             ZavuvivivuEvent::SendToHelper::kWantsEvent;
static_assert(kTextExecutor == 22 && kMapExecutor == 21);

const std::string& receiverName() {
  static const std::string name("C++ Plugin event handler");
  return name;
}

// The type name of an event text: what stands before the first "("; ""
// for a text without one.
std::string typeNameOf(const char* text) {
  const char* open = std::strchr(text, '(');
  return open == nullptr ? std::string() : std::string(text, open);
}

}  // namespace

PluginEventReceiver::PluginEventReceiver(const ZavuvivivuEPLPlugin::PluginEventHandler& handler)
    : EventReceiver(kCapacity, Context::inputQueuesSize.slotAt(kPluginHandlerCounterPosition), false),
      key_(handler.data),
      kind_(handler.format),
      handler_(handler.handler),
      release_(handler.release),
      mayBlock_(handler.mayBlock) {
  setSelfOwned();
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    for (const std::string& channel : handler.channels) addChannelLocked(channel, ChannelConfiguration::SEND);
  }
  EventReceiver::addReceiver(this);
}

PluginEventReceiver::~PluginEventReceiver() = default;

const std::string& PluginEventReceiver::getName() const { return receiverName(); }

const std::string& PluginEventReceiver::getAddress() const {
  static const std::string none;
  return none;
}

int PluginEventReceiver::desiredExecutor() { return kind_ == 0 ? kTextExecutor : kMapExecutor; }

void PluginEventReceiver::textOnlyEvent(const std::string& text, const std::string&) {
  ZavuvivivuImplementation::logCoalescer.coalesceOrLog(text.c_str(), "emit to string used to send event to C++ plugin",
                                                       "emitted string", typeNameOf(text.c_str()));
}

void PluginEventReceiver::destroy() {
  {
    // Waits for a delivery in progress: the key must outlive every call.
    com::veloq::AutoMutex held(&deliveryLock_);
    stopped_ = true;
  }
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    clearChannelsLocked();
  }
  disconnect();
  if (release_ != nullptr) release_(key_);
}

void PluginEventReceiver::batchCompleteLocked(com::veloq::AutoMutex& held) {
  setRunningStateLocked(BaseContinuation::IDLE, held);
}

void PluginEventReceiver::showMessage(const message::Message& message) {
  com::veloq::AutoMutex held(&deliveryLock_);
  if (stopped_ || handler_ == nullptr) return;
  if (kind_ == 0) {
    deliverText(message);
  } else {
    deliverMaps(message);
  }
}

void PluginEventReceiver::deliverText(const message::Message& message) {
  message::EventSeq* seq = message.getEventSeq();
  engineLog(LoggingService::DEBUG, "%s handling a batch of %lu string events", receiverName().c_str(),
            static_cast<unsigned long>(seq->count));
  for (uint64_t i = 0; i < seq->count; ++i) {
    const message::EventMessage& event = seq->events[i];
    std::string typeName;
    // A failure stays with its event: the rest of the batch is delivered.
    try {
      typeName = typeNameOf(event.text.c_str());
      if (!call(typeName.c_str(), data_t(event.text.c_str()).release(), event.channel.c_str()))
        engineLog(LoggingService::DEBUG, "Caught exception in C++ plugin event handler processing event %s",
                  typeName.c_str());
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Caught exception in C++ plugin event handler processing event %s: %s",
                typeName.c_str(), e.what());
    }
  }
}

void PluginEventReceiver::deliverMaps(const message::Message& message) {
  auto* batch = static_cast<ZavuvivivuEventBatch*>(message.body);
  engineLog(LoggingService::DEBUG, "%s handling a batch of %lu map events", receiverName().c_str(),
            static_cast<unsigned long>(batch->entries().size()));
  for (auto& [target, executor] : batch->entries()) {
    auto* event = dynamic_cast<ZavuvivivuEvent*>(executor);
    if (event == nullptr) continue;  // the handler takes events only
    const std::string* channel = std::get_if<std::string>(&target);
    ZavuvivivuEventType* type = event->getEventType();
    const std::string& typeName = type->getFullName();
    try {
      ZavuvivivuType::DataSerialiseArgs options;
      options.placeholderForms = true;
      data_t payload = type->toDataGraph(ZavuvivivuValue::fromObject(event), options);
      if (!call(typeName.c_str(), payload.release(), channel == nullptr ? "" : channel->c_str()))
        engineLog(LoggingService::DEBUG, "Caught exception in C++ plugin event handler processing event of type %s",
                  typeName.c_str());
    } catch (const std::exception& e) {
      engineLog(LoggingService::ERROR, "Caught exception in C++ plugin event handler serialising event of type %s: %s",
                typeName.c_str(), e.what());
    }
  }
}

bool PluginEventReceiver::call(const char* typeName, trw_underlying_data_t payload, const char* channel) {
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(this, mayBlock_);
  ZavuvivivuEPLPluginBinding::AutoContext scope{this, nullptr, &guard};
  ZavuvivivuEPLPluginBinding::ScopePublisher published(&scope);
  return handler_(key_, typeName, payload, channel);
}

}  // namespace com::veloq::zavuvivivu
