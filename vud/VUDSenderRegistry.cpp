/*
 * Decides which engine connections get an event, and drives those connections for the connection
 * server and for C callers. One process-wide registry holds the set of senders, the set that gets
 * events whatever their channel, and the sets subscribed by channel name. Changes to them are made
 * under its write lock. String events take a cached target list and are sent without the
 * registry's lock, while requests to configured sinks and input events walk the sender set under
 * the read lock. Ending a write empties the cache and raises a generation number, by which each
 * thread notices that its remembered list is out of date.
 */
#include "VUDSenderRegistry.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "EngineConnectFailures.h"
#include "VUDMessageConnectionCallback.h"
#include "VUDMessageSenderConfiguration.h"
#include "VUDMessageSenderConnection.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "message/EventMessage.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "platform/Platform.h"
#include "transport/MessagingLog.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"

using com::veloq::IntrusivePtr;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::MessageReceiverRemoteInterface;
using ptr_t = VUDMessageSenderBase::ptr_t;

// The registry is created on first use, which C++ makes safe when several threads arrive at once.
// It is never deleted, so threads still sending while the process exits find it intact.
VUDSenderRegistry& VUDSenderRegistry::instance() {
  static VUDSenderRegistry* registry = new VUDSenderRegistry();  // lives for the process
  return *registry;
}

// An empty name subscribes to everything. Takes no lock itself: the caller holds the write lock.
// Adding the same sender twice has no effect, since these are sets.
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
  // The sets are searched by reference, so a temporary one is made from the raw pointer as the
  // key. A caller that goes on using the sender needs a reference of its own, because the erase
  // may remove the last other one.
  const ptr_t key(sender, "VUDSenderRegistry::removeSub");
  if (name.empty()) {
    wildcardMap.erase(key);
    return;
  }
  auto it = channelToSenderMap.find(name);
  if (it == channelToSenderMap.end()) return;
  it->second->erase(key);
  // A channel leaves the map with its last subscriber, so names no longer used don't pile up.
  if (it->second->empty()) channelToSenderMap.erase(it);
}

void VUDSenderRegistry::eraseSender(VUDMessageSenderBase* sender) {
  senderConnMap.erase(ptr_t(sender, "VUDSenderRegistry::eraseSender"));
}

// Builds the list from the maps, so the caller holds the registry's lock. Each sender appears
// once: with A and B in the wildcard set and B and C subscribed to the channel, the result is A,
// B, C. Input senders are left out, as string events are not for them.
std::vector<ptr_t> VUDSenderRegistry::targetsFor(const std::string& channel) const {
  std::vector<ptr_t> targets;
  auto it = channelToSenderMap.find(channel);
  const VUDSenderSet* subscribed = it != channelToSenderMap.end() ? it->second.get() : nullptr;
  targets.reserve(wildcardMap.size() + (subscribed != nullptr ? subscribed->size() : 0));
  for (const ptr_t& s : wildcardMap) {
    if (!s->isInput()) targets.push_back(s);
  }
  if (subscribed != nullptr) {
    // The subscribed senders are appended behind the wildcard ones, so only this leading part is
    // sure to be sorted. The search must stop here and not at the growing end.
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

// The copied references keep the senders alive after the lock is released. Callers can then
// connect or disconnect them, which may take the registry's lock again.
std::vector<ptr_t> VUDSenderRegistry::senders() {
  Reading reading(*this);
  return sendersLocked();
}

namespace {

// Channels whose targets are kept at most: beyond it (names made per
// request, say) the kept ones are dropped and gathered again as used.
constexpr size_t kMaxKeptChannels = 1024;

}  // namespace

// Returns the targets of a channel, gathering them at most once per channel until the next write
// or until the cache is emptied for size. The channel must not be null. The caller's shared
// pointer keeps the list and its senders alive even if a writer drops it meanwhile.
std::shared_ptr<const VUDSenderRegistry::Targets> VUDSenderRegistry::keptTargetsFor(const char* channel) {
  // The thread's last channel, looked at without any lock. It holds no
  // reference: a removed sender must close when the maps let it go, not
  // when some thread next sends.
  thread_local struct {
    // A new thread takes the slow path whatever the counter says, as its empty weak pointer cannot
    // be locked.
    uint64_t generation = ~uint64_t{0};
    std::string channel;
    std::weak_ptr<const Targets> targets;
  } last;
  // The acquire load pairs with the release in endWriting: a thread that sees the new number also
  // sees the changes made before it. An expired list falls through to the slow path even when the
  // generation and channel match.
  if (last.generation == generation_.load(std::memory_order_acquire) && last.channel == channel) {
    if (std::shared_ptr<const Targets> targets = last.targets.lock()) return targets;
  }
  std::map<std::string, std::shared_ptr<const Targets>, std::less<>> dropped;  // released after the locks
  std::shared_ptr<const Targets> targets;
  {
    // The registry's lock comes before keptMutex_, the same order as in endWriting. Several
    // readers may be here at once, so the read lock alone would not protect kept_.
    Reading reading(*this);
    std::lock_guard<std::mutex> held(keptMutex_);
    auto it = kept_.find(channel);
    if (it == kept_.end()) {
      // With 1024 channels kept, a new one empties the whole map and becomes its only entry. Lists
      // in use by other threads live on through their own shared pointers.
      if (kept_.size() >= kMaxKeptChannels) dropped.swap(kept_);
      it = kept_.emplace(channel, std::make_shared<const Targets>(targetsFor(channel))).first;
    }
    targets = it->second;
    // Writers are held off: the generation is the one these targets belong to.
    last.generation = generation_.load(std::memory_order_relaxed);
    last.channel = channel;
    last.targets = targets;
  }
  return targets;
}

// Ends a write. The kept lists go first and the generation rises next, both before the lock is
// released; otherwise a reader could get a stale list after the change was complete. The
// swapped-out lists are destroyed last, because closing a sender may need the registry's lock.
void VUDSenderRegistry::endWriting() {
  std::map<std::string, std::shared_ptr<const Targets>, std::less<>> dropped;
  {
    std::lock_guard<std::mutex> held(keptMutex_);
    dropped.swap(kept_);
  }
  generation_.fetch_add(1, std::memory_order_release);
  lock.writeUnlock();
  // A kept list may hold the last reference of a sender that left the maps.
}

// --- the connection server's calls ---

com::veloq::message::MessageSenderInterface* VUDMessageSenderConnection::receiverConnected(
    MessageReceiverRemoteInterface* receiver, const std::vector<std::string>& channels, bool disconnectIfSlow) {
  // If connect throws, as it does for a null receiver, the held reference destroys the connection
  // before it is registered.
  auto* connection = new VUDMessageSenderConnection();
  const ptr_t held(connection, "VUDMessageSenderConnection::receiverConnected");
  connection->connect(receiver, receiver != nullptr ? receiver->getComponentIDs() : ComponentIDTuple(),
                      disconnectIfSlow);
  // Must run before the write lock is taken below, since subscribing takes that lock itself.
  connection->addChannels(channels);
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Writing writing(registry);
  registry.senderConnMap.insert(held);
  return connection;
}

void VUDMessageSenderConnection::receiverDisconnected(MessageReceiverRemoteInterface* receiver) {
  // The receiver's callback leads back to its sender without a search of the registry. The
  // reference keeps the sender alive during setConnected, which may take the registry's lock, so
  // none is held here.
  IntrusivePtr<com::veloq::RefCountedObject> callback = receiver->getSenderCallbackImpl();
  if (auto* connection = dynamic_cast<VUDMessageSenderConnection*>(callback.get())) connection->setConnected(false);
}

bool VUDMessageSenderConnection::receiverDisconnect(ComponentIDTuple ids, bool clean, const char* reason) {
  // Holds the receiver beyond the read lock, so that the disconnect below runs without it and may
  // lead back into the registry.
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
    // The prefix completes the word: clean gives "cleanly", otherwise "uncleanly".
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
  // Channel lists end with a null pointer, so a receiver that is not an input is described by a
  // list with nothing but the terminator.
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
bool connectSinks(const std::vector<ptr_t>& senders, std::vector<std::string>* unreached) {
  bool ok = true;
  for (const ptr_t& sender : senders) {
    if (sender->isDynamic()) continue;
    try {
      sender->connect(false);
    } catch (const std::exception& e) {
      vud::logEngineConnectFailure(sender->host(), sender->port(), e.what());
      if (unreached != nullptr) unreached->push_back(sender->stringForm());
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
    vud::logEngineConnectFailure(sender.host(), sender.port(), e.what());
    return false;
  }
}

// Counts the configured sinks that refused a request.
template <typename Request>
uint32_t countRefusals(Request request) {
  // A request that throws counts the same as one answered false: of three configured sinks, one
  // throwing and one returning false give 2. Zero also results when there are no configured sinks.
  // The read lock is held until the last request returns.
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Reading reading(registry);
  uint32_t refused = 0;
  for (const ptr_t& sender : registry.senderConnMap) {
    if (!sender->isDynamic() && !tryRequest(*sender, request)) ++refused;
  }
  return refused;
}

}  // namespace

bool VUDSenderRegistry::connectSinks(std::vector<std::string>* unreached) {
  // The leading :: selects the file's own helper; without it the name would find this member
  // function.
  return ::connectSinks(senders(), unreached);
}

extern "C" {

void VQ_IMSC_SetConfig(EngineSpec* sinks, int64_t count, uint64_t limit) {
  std::map<std::string, EngineSpec*> wanted;
  for (int64_t i = 0; sinks != nullptr && i < count; ++i) {
    // The key has to be built exactly like stringForm(), as the two are compared below. For two
    // specs with the same host and port, emplace keeps the first. A null array leaves the map
    // empty, which removes every configured sink.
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
      // Erasing a match keeps the existing sink and its connection, and leaves in the map just the
      // sinks still to be made. With A and B present and B and C wanted, A is removed, B stays and
      // C is created. Removal waits for a second loop, as erasing here would invalidate the
      // iterator.
      if (wanted.erase(sender->stringForm()) == 0) removed.push_back(sender);
    }
    for (const ptr_t& sender : removed) {
      registry.wildcardMap.erase(sender);
      registry.senderConnMap.erase(sender);
    }
    for (const auto& [identity, spec] : wanted) {
      const ptr_t sink(new VUDMessageSenderConfiguration(spec), "VUDMessageSenderConnection::senderConnMap");
      registry.senderConnMap.insert(sink);
      // A configured sink gets events of any channel without subscribing, through the wildcard
      // set.
      registry.wildcardMap.insert(sink);
    }
    for (const ptr_t& sender : registry.senderConnMap) sender->setParallelConnectionLimit(limit);
    if (limit != registry.prevLimit) {
      registry.prevLimit = limit;
      VUD_LogInfo("VUD will make a maximum of %lu connections to each <sink>", static_cast<unsigned long>(limit));
    }
    // The write lock is already held, hence the variant that takes none. Connecting can be slow,
    // so it waits until the lock is released.
    senders = registry.sendersLocked();
  }
  connectSinks(senders, nullptr);
  // The removed sinks disconnect when their last reference goes here.
}

bool VQ_IMSC_ConnectAll(void) { return VUDSenderRegistry::instance().connectSinks(nullptr); }

bool VQ_IMSC_Reconnect(void) { return VQ_IMSC_ConnectAll(); }

void VQ_IMSC_DisconnectAll(void) {
  // The senders stay registered, so VQ_IMSC_ConnectAll can bring the configured ones back.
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
  // Runs after the write lock is released, since disconnect may take the registry's lock. The
  // swapped-out sets keep the senders alive until the function returns.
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
    // A failure here is only logged; the event is still sent.
    VUD_LogWarn("Failed to send to channel \"%s\" - %s", name.c_str(), e.what());
  }
  // A prefix test: longer names that begin with the hidden channel's name count as hidden too, and
  // a shorter name never matches.
  const bool hidden =
      name.compare(0, std::strlen(com::veloq::message::HIDDEN_CHANNEL), com::veloq::message::HIDDEN_CHANNEL) == 0;
  Platform::logLatencyTime("VQ_IMSC_SendEvents");
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  // Counts calls, not deliveries: an event to five targets adds 1, and so does one that has no
  // target.
  registry.numEventsSent.fetch_add(1);
  // Holding the list keeps its senders alive without the registry's lock. A sender removed
  // meanwhile may still be handed this event.
  const std::shared_ptr<const VUDSenderRegistry::Targets> targets = registry.keptTargetsFor(name.c_str());
  for (const ptr_t& target : *targets) {
    try {
      target->sendEvent(text != nullptr ? text : "", name.c_str(), hidden);
    } catch (const std::exception& e) {
      VUD_LogWarn("Failed to send event : %s", e.what());
    }
  }
}

void VQ_IMSC_SendInputEventsToAll(VQ_Event_Stubs** events) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  // Spares the lock and the walk when nobody listens for input. A subscription made at the same
  // moment may miss this event.
  if (registry.inputSenders.load(std::memory_order_acquire) == 0) return;
  VUDSenderRegistry::Reading reading(registry);
  for (const ptr_t& sender : registry.senderConnMap) {
    if (sender->isInput()) {
      // sendVQEvents returns nothing, so the lambda answers true to fit tryRequest, which is used
      // here to keep exceptions from the C caller and from stopping the loop.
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
  // Includes dynamic senders as well as configured sinks. The pointer must not be null.
  status->numSenders = static_cast<uint32_t>(registry.senderConnMap.size());
  status->eventsSent = registry.numEventsSent.load();
  uint64_t queued = 0;
  // Adds up the messages waiting at each sender: 3 at one and 5 at another give 8. Sending goes on
  // meanwhile, so the figures need not belong to a single moment.
  for (const ptr_t& sender : registry.senderConnMap) queued += sender->getNumQueued();
  status->eventsQueued = queued;
}

}  // extern "C"
