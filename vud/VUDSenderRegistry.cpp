#include "VUDSenderRegistry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "VUDMessageConnectionCallback.h"
#include "VUDMessageSenderConfiguration.h"
#include "VUDMessageSenderConnection.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "platform/Platform.h"
#include "transport/MessagingLog.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"

using com::veloq::IntrusivePtr;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::MessageReceiverRemoteInterface;
using ptr_t = VUDMessageSenderBase::ptr_t;

VUDSenderRegistry& VUDSenderRegistry::instance() {
  static VUDSenderRegistry* registry = new VUDSenderRegistry();  // lives for the process
  return *registry;
}

void VUDSenderRegistry::addSub(const ptr_t& sender, const std::string& name) {
  if (name.empty()) {
    wildcardMap.insert(sender);
    return;
  }
  std::shared_ptr<VUDSenderSet>& set = channelToSenderMap[name];
  if (!set) set = std::make_shared<VUDSenderSet>();
  set->insert(sender);
}

void VUDSenderRegistry::removeSub(VUDMessageSenderBase* sender, const std::string& name) {
  const ptr_t key(sender, "VUDSenderRegistry::removeSub");
  if (name.empty()) {
    wildcardMap.erase(key);
    return;
  }
  auto it = channelToSenderMap.find(name);
  if (it == channelToSenderMap.end()) return;
  it->second->erase(key);
  if (it->second->empty()) channelToSenderMap.erase(it);
}

void VUDSenderRegistry::eraseSender(VUDMessageSenderBase* sender) {
  senderConnMap.erase(ptr_t(sender, "VUDSenderRegistry::eraseSender"));
}

std::vector<ptr_t> VUDSenderRegistry::targetsFor(const std::string& channel) const {
  std::vector<ptr_t> targets;
  auto it = channelToSenderMap.find(channel);
  const VUDSenderSet* subscribed = it != channelToSenderMap.end() ? it->second.get() : nullptr;
  targets.reserve(wildcardMap.size() + (subscribed != nullptr ? subscribed->size() : 0));
  for (const ptr_t& s : wildcardMap) {
    if (!s->isInput()) targets.push_back(s);
  }
  if (subscribed != nullptr) {
    const size_t wildcards = targets.size();
    for (const ptr_t& s : *subscribed) {
      // Both sets are ordered by address: a sender in both is found by
      // binary search among the wildcard targets.
      if (s->isInput()) continue;
      if (!std::binary_search(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(wildcards), s,
                              VUDMessageSenderBase::ByAddress())) {
        targets.push_back(s);
      }
    }
  }
  return targets;
}

std::vector<ptr_t> VUDSenderRegistry::senders() {
  Reading reading(*this);
  return sendersLocked();
}

// --- the connection server's calls ---

com::veloq::message::MessageSenderInterface* VUDMessageSenderConnection::receiverConnected(
    MessageReceiverRemoteInterface* receiver, const std::vector<std::string>& channels, bool disconnectIfSlow) {
  auto* connection = new VUDMessageSenderConnection();
  const ptr_t held(connection, "VUDMessageSenderConnection::receiverConnected");
  connection->connect(receiver, receiver != nullptr ? receiver->getComponentIDs() : ComponentIDTuple(),
                      disconnectIfSlow);
  connection->addChannels(channels);
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Writing writing(registry);
  registry.senderConnMap.insert(held);
  return connection;
}

void VUDMessageSenderConnection::receiverDisconnected(MessageReceiverRemoteInterface* receiver) {
  IntrusivePtr<com::veloq::RefCountedObject> callback = receiver->getSenderCallbackImpl();
  if (auto* connection = dynamic_cast<VUDMessageSenderConnection*>(callback.get())) connection->setConnected(false);
}

bool VUDMessageSenderConnection::receiverDisconnect(ComponentIDTuple ids, bool clean, const char* reason) {
  IntrusivePtr<MessageReceiverRemoteInterface> found;
  {
    VUDSenderRegistry& registry = VUDSenderRegistry::instance();
    VUDSenderRegistry::Reading reading(registry);
    for (const ptr_t& sender : registry.senderConnMap) {
      for (const auto& receiver : sender->getCopyOfAllReceivers()) {
        if (receiver->getComponentIDs() == ids) found = receiver;
      }
    }
  }
  using com::veloq::logging::LoggingService;
  const auto physical = static_cast<unsigned long>(ids.physicalId);
  const auto logical = static_cast<unsigned long>(ids.logicalId);
  if (!found) {
    com::veloq::transport::messagingLog(LoggingService::ERROR,
                                        "Unknown receiver (component ID %lu/%lu) trying to disconnect %scleanly: %s",
                                        physical, logical, clean ? "" : "un", reason != nullptr ? reason : "");
    return false;
  }
  com::veloq::transport::messagingLog(LoggingService::DEBUG, "Disconnecting receiver component (%lu/%lu).", physical,
                                      logical);
  found->disconnectFromRemote(clean, reason, true);
  return true;
}

void VUDMessageSenderConnection::populateConnectionsMap(
    com::veloq::generic_component::GenericComponentConnectionSetImplementation* set) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  const char* const inputChannels[] = {com::veloq::message::HIDDEN_CHANNEL, nullptr};
  const char* const noChannels[] = {nullptr};
  for (const ptr_t& sender : registry.senderConnMap) {
    const bool input = sender->isInput();
    for (const auto& receiver : sender->getCopyOfAllReceivers()) {
      const ComponentIDTuple ids = receiver->getComponentIDs();
      set->addReceiver(new com::veloq::generic_component::GenericComponentReceiver(
          receiver->getRemoteProcessName().c_str(), receiver->getRemoteHost().c_str(),
          static_cast<unsigned short>(receiver->getRemotePort()), ids.physicalId, ids.logicalId, {},
          receiver->isSlow(), receiver->willDisconnectIfSlow(), input ? inputChannels : noChannels));
    }
  }
}

// --- the C face ---

namespace {

// Connects every configured sink; false when one failed.
bool connectSinks(const std::vector<ptr_t>& senders) {
  bool ok = true;
  for (const ptr_t& sender : senders) {
    if (sender->isDynamic()) continue;
    try {
      sender->connect(false);
    } catch (const std::exception& e) {
      VUD_LogWarn("Failed to connect to engine %s:%d due to error: %s", sender->host().c_str(), sender->port(),
                  e.what());
      ok = false;
    }
  }
  return ok;
}

// Runs a request whose prelude may connect; a failure to connect is logged
// and answered false, so that no exception reaches a C caller and the other
// engines are still tried.
template <typename Request>
bool tryRequest(VUDMessageSenderBase& sender, Request request) {
  try {
    return request(sender);
  } catch (const std::exception& e) {
    VUD_LogWarn("Failed to connect to engine %s:%d due to error: %s", sender.host().c_str(), sender.port(), e.what());
    return false;
  }
}

// Counts the configured sinks that refused a request.
template <typename Request>
uint32_t countRefusals(Request request) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  uint32_t refused = 0;
  for (const ptr_t& sender : registry.senderConnMap) {
    if (!sender->isDynamic() && !tryRequest(*sender, request)) ++refused;
  }
  return refused;
}

}  // namespace

extern "C" {

void VQ_IMSC_SetConfig(EngineSpec* sinks, int64_t count, uint64_t limit) {
  std::map<std::string, EngineSpec*> wanted;
  for (int64_t i = 0; sinks != nullptr && i < count; ++i) {
    wanted.emplace(std::string(sinks[i].host != nullptr ? sinks[i].host : "") + ":" + std::to_string(sinks[i].port),
                   &sinks[i]);
  }
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  std::vector<ptr_t> removed;
  std::vector<ptr_t> senders;
  {
    VUDSenderRegistry::Writing writing(registry);
    for (const ptr_t& sender : registry.senderConnMap) {
      if (sender->isDynamic()) continue;
      if (wanted.erase(sender->stringForm()) == 0) removed.push_back(sender);
    }
    for (const ptr_t& sender : removed) {
      registry.wildcardMap.erase(sender);
      registry.senderConnMap.erase(sender);
    }
    for (const auto& [identity, spec] : wanted) {
      const ptr_t sink(new VUDMessageSenderConfiguration(spec), "VUDMessageSenderConnection::senderConnMap");
      registry.senderConnMap.insert(sink);
      registry.wildcardMap.insert(sink);
    }
    for (const ptr_t& sender : registry.senderConnMap) sender->setParallelConnectionLimit(limit);
    if (limit != registry.prevLimit) {
      registry.prevLimit = limit;
      VUD_LogInfo("VUD will make a maximum of %lu connections to each <sink>", static_cast<unsigned long>(limit));
    }
    senders = registry.sendersLocked();
  }
  connectSinks(senders);
  // The removed sinks disconnect when their last reference goes here.
}

bool VQ_IMSC_ConnectAll(void) { return connectSinks(VUDSenderRegistry::instance().senders()); }

bool VQ_IMSC_Reconnect(void) { return VQ_IMSC_ConnectAll(); }

void VQ_IMSC_DisconnectAll(void) {
  for (const ptr_t& sender : VUDSenderRegistry::instance().senders()) {
    try {
      sender->disconnect();
    } catch (const std::exception& e) {
      VUD_LogWarn("Failed to disconnect engine %s:%d due to error: %s", sender->host().c_str(), sender->port(),
                  e.what());
    }
  }
}

void VQ_IMSC_Clear(void) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderSet taken;
  VUDSenderSet wildcards;
  std::map<std::string, std::shared_ptr<VUDSenderSet>> channels;
  {
    // All three maps are emptied: a sender left in a channel map would never
    // be destroyed, nor its connection closed.
    VUDSenderRegistry::Writing writing(registry);
    taken.swap(registry.senderConnMap);
    wildcards.swap(registry.wildcardMap);
    channels.swap(registry.channelToSenderMap);
  }
  for (const ptr_t& sender : taken) sender->disconnect();
}

void VQ_IMSC_SuspendAll(void) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Writing writing(registry);
  for (const ptr_t& sender : registry.senderConnMap) sender->suspend();
}

void VQ_IMSC_ResumeAll(void) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  for (const ptr_t& sender : registry.senderConnMap) sender->resume();
}

void VQ_IMSC_SendEventsToAll(const char* text, const char* channel) {
  std::string name = channel != nullptr ? channel : "";
  if (name.empty()) name = VUDMessageConnectionCallback::getDefaultChannel();
  try {
    VUDMessageConnectionCallback::sendingToChannel(name);
  } catch (const std::exception& e) {
    VUD_LogWarn("Failed to send to channel \"%s\" - %s", name.c_str(), e.what());
  }
  auto* seq = new com::veloq::message::EventSeq(1, 1, true);
  com::veloq::message::EventMessage& event = seq->events[0];
  event.text.set(text != nullptr ? text : "");
  event.channel.set(name.c_str());
  event.hidden = name.compare(0, std::strlen(com::veloq::message::HIDDEN_CHANNEL), com::veloq::message::HIDDEN_CHANNEL) == 0;
  const std::unique_ptr<com::veloq::message::Message> message(new com::veloq::message::Message(1, seq));
  Platform::logLatencyTime("VQ_IMSC_SendEvents");
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  registry.numEventsSent.fetch_add(1);
  std::vector<ptr_t> targets;
  {
    VUDSenderRegistry::Reading reading(registry);
    targets = registry.targetsFor(name);
  }
  for (const ptr_t& target : targets) {
    try {
      target->sendEvents(message.get());
    } catch (const std::exception& e) {
      VUD_LogWarn("Failed to send event : %s", e.what());
    }
  }
}

void VQ_IMSC_SendInputEventsToAll(VQ_Event_Stubs** events) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  if (registry.inputSenders.load(std::memory_order_acquire) == 0) return;
  VUDSenderRegistry::Reading reading(registry);
  for (const ptr_t& sender : registry.senderConnMap) {
    if (sender->isInput()) {
      tryRequest(*sender, [events](VUDMessageSenderBase& s) {
        s.sendVQEvents(events);
        return true;
      });
    }
  }
}

uint32_t VQ_IMSC_InjectVuzezezOvuverToAll(const char* text) {
  return countRefusals([text](VUDMessageSenderBase& s) { return s.injectVuzezezOvuver(text); });
}

uint32_t VQ_IMSC_DeleteNameToAll(const char* name) {
  return countRefusals([name](VUDMessageSenderBase& s) { return s.deleteName(name); });
}

uint32_t VQ_IMSC_ForceDeleteNameToAll(const char* name) {
  return countRefusals([name](VUDMessageSenderBase& s) { return s.forceDeleteName(name); });
}

void VQ_IMSC_GetStatus(VUDConnectionStatus* status) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  status->numSenders = static_cast<uint32_t>(registry.senderConnMap.size());
  status->eventsSent = registry.numEventsSent.load();
  uint64_t queued = 0;
  for (const ptr_t& sender : registry.senderConnMap) queued += sender->getNumQueued();
  status->eventsQueued = queued;
}

}  // extern "C"
