/*
 * Receives events from remote senders and hands them to the adapter, or queues them while the
 * connection is paused. Configured connections come from VQ_IMRC_SetConfig() and are opened from
 * this side; dynamic ones are made by senderConnected() when a sender connects by itself. Both
 * kinds live in one registry, which the C functions walk to connect, pause, resume or disconnect
 * them. Messages enter through transferMessage() or showMessage(), go on through transferEvent()
 * and are then acknowledged. Where both locks are needed, the registry's mutex is taken before a
 * connection's mutex_, never after it.
 */
#include "VUDMessageReceiverConnection.h"

#include <exception>
#include <map>
#include <memory>
#include <set>

#include "EngineConnectFailures.h"
#include "JAPIOld.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/MessageTransfer.h"
#include "transport/MessagingLog.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_hlec.h"

using com::veloq::AutoMutex;

using com::veloq::message::ComponentIDTuple;
using com::veloq::message::Message;
using ptr_t = VUDMessageReceiverConnection::ptr_t;

namespace {

// Events for which the pause queue reserves room at first; clearQueueLocked() also uses it to
// decide whether to give memory back.
constexpr size_t kFirstCapacity = 32;

// Orders by object, not by host or channels, so two dynamic connections from the same host can
// both be registered.
struct ByAddress {
  bool operator()(const ptr_t& a, const ptr_t& b) const { return a.get() < b.get(); }
};

struct ReceiverRegistry {
  com::veloq::Mutex mutex{"VUDMessageReceiverConnection::receiverConnMapMutex"};
  std::set<ptr_t, ByAddress> connections;
  // Atomic because showMessage() adds to it while holding a connection's mutex_, where taking the
  // registry's mutex would reverse the lock order.
  std::atomic<uint64_t> numReceived{0};
};

ReceiverRegistry& registry() {
  static ReceiverRegistry* r = new ReceiverRegistry();  // lives for the process
  return *r;
}

// The identity of a configured source, as stringForm() gives it.
std::string identity(const std::string& host, uint32_t port, const std::vector<std::string>& channels) {
  std::string text = host + ":" + std::to_string(port);
  for (const std::string& c : channels) text += "," + c;
  return text;
}

// Caller holds the registry's mutex; false when one connection failed,
// whose "host:port" is then added to unreached (when given).
bool connectAllLocked(std::vector<std::string>* unreached = nullptr) {
  bool ok = true;
  for (const ptr_t& c : registry().connections) {
    // Caught per connection, so one unreachable engine does not keep the remaining ones from being
    // tried.
    try {
      c->connect();
    } catch (const std::exception& e) {
      vud::logEngineConnectFailure(c->host(), static_cast<int>(c->port()), e.what());
      if (unreached != nullptr) unreached->push_back(c->host() + ":" + std::to_string(c->port()));
      ok = false;
    }
  }
  return ok;
}

// Attaches the delivering thread to the Java virtual machine for the
// plug-ins it reaches, when Java runs.
class JavaAttachment {
 public:
  JavaAttachment() {
    try {
      // If attaching throws, the error is logged and delivery goes on unattached; the destructor
      // then does not detach.
      attached_ = JAPIOld::attachCurrentThread() != nullptr;
    } catch (const std::exception& e) {
      VUD_LogError("%s", e.what());
    }
  }
  ~JavaAttachment() {
    if (attached_) JAPIOld::detachCurrentThread();
  }
  JavaAttachment(const JavaAttachment&) = delete;
  JavaAttachment& operator=(const JavaAttachment&) = delete;

 private:
  bool attached_ = false;
};

}  // namespace

VUDMessageReceiverConnection::VUDMessageReceiverConnection(const ReceiveEngineSpec* spec)
    : host_(spec->host != nullptr ? spec->host : ""),
      port_(spec->port),
      physicalId_(Platform::generateUniqueId()),
      logicalId_(physicalId_),
      dynamic_(false),
      disconnectable_(spec->disconnectable != 0) {
  setChannels(spec->channels);
}

// Host and port are not known yet; connect() takes them from the sender, except for an out-of-band
// one.
VUDMessageReceiverConnection::VUDMessageReceiverConnection()
    : physicalId_(Platform::generateUniqueId()), logicalId_(physicalId_), dynamic_(true) {}

// Events still queued are discarded without delivery. disconnect() then tells the sender, unless
// the connection is already down.
VUDMessageReceiverConnection::~VUDMessageReceiverConnection() {
  beginDestruction();
  {
    AutoMutex held(&mutex_);
    pausedEvents_.clear();
    pausedEvents_.shrink_to_fit();
  }
  disconnect();
}

void VUDMessageReceiverConnection::setChannels(const char* const* names) {
  for (size_t i = 0; names != nullptr && names[i] != nullptr; ++i) channels_.emplace_back(names[i]);
}

std::string VUDMessageReceiverConnection::stringForm() const { return identity(host_, port_, channels_); }

bool VUDMessageReceiverConnection::connect() {
  AutoMutex held(&mutex_);
  return connectLocked();
}

// Returns true or throws, never false. connected_ is set only after the transport call has
// succeeded, so after an exception the next attempt starts afresh. The caller holds mutex_
// throughout, which makes showMessage() and the getters on other threads wait until the attempt
// ends.
bool VUDMessageReceiverConnection::connectLocked() {
  if (connected_) return true;
  const std::vector<std::string> channels = channels_;
  // An engine that stays away is tried once a second: only the first
  // attempt of its outage is worth a line at INFO.
  if (vud::isEngineAway(host_, static_cast<int>(port_))) {
    VUD_LogDebug("VUD connecting to sender on %s:%d", host_.c_str(), static_cast<int>(port_));
  } else {
    VUD_LogInfo("VUD connecting to sender on %s:%d", host_.c_str(), static_cast<int>(port_));
  }
  // resume() may acknowledge lastSeq_, so a number from the previous link must not be carried over
  // to the new one.
  lastSeq_ = 0;
  ComponentIDTuple ids;
  SenderPtr sender = com::veloq::message::ConnectReceiverToSender(
      host_.c_str(), static_cast<unsigned short>(port_), this, ids, channels, disconnectable_,
      com::veloq::message::GetProcessName());
  receiver_ = SenderPtr(sender.get(), "VUDMessageReceiverConnection::receiver_");
  connected_ = true;
  vud::logEngineConnected(host_, static_cast<int>(port_));
  VUD_LogInfo("VUD connected to sender %s at %s, on %s:%d", receiver_->getRemoteProcessName().c_str(),
              receiver_->getRemoteAddress().c_str(), host_.c_str(), static_cast<int>(port_));
  return connected_;
}

// Attaches a sender that has connected to this side. No lock is taken, because senderConnected()
// calls this before the object is in the registry. An out-of-band sender returns early and leaves
// host and port unset.
void VUDMessageReceiverConnection::connect(ComponentIDTuple ids, const std::vector<std::string>&,
                                           bool& disconnectable, const SenderPtr& sender, bool, bool outOfBand) {
  receiver_ = SenderPtr(sender.get(), "VUDMessageReceiverConnection::receiver_");
  outOfBand_ = outOfBand;
  lastSeq_ = 0;
  disconnectable = disconnectable_;
  connected_ = true;
  if (outOfBand) return;
  host_ = sender->getRemoteHost();
  port_ = static_cast<uint32_t>(sender->getRemotePort());
  VUD_LogInfo("Sender %lu connected to VUD", static_cast<unsigned long>(ids.logicalId));
}

// Clears the state under the lock but calls the transport outside it, so that whatever the
// transport calls back does not run under mutex_. The local reference keeps the sender alive after
// receiver_ is reset. A second call finds connected_ false and returns at once.
void VUDMessageReceiverConnection::disconnect() {
  SenderPtr sender;
  {
    AutoMutex held(&mutex_);
    if (!connected_) return;
    sender = SenderPtr(receiver_.get(), "localSender");
    VUD_LogInfo("VUD disconnecting from sender on %s:%d", host_.c_str(), static_cast<int>(port_));
    connected_ = false;
    receiver_.reset();
  }
  com::veloq::message::DisconnectReceiverFromSender(this, sender.get());
  VUD_LogInfo("VUD disconnected from sender on %s:%d", host_.c_str(), static_cast<int>(port_));
}

void VUDMessageReceiverConnection::setConnected(bool connected) {
  // The registry may hold the last reference.
  const ptr_t self(this, "VUDMessageReceiverConnection::setConnected");
  {
    AutoMutex held(&mutex_);
    connected_ = connected;
    if (connected) return;
    receiver_.reset();
  }
  // mutex_ is already released here. Holding it while waiting for the registry could deadlock with
  // senderDisconnect(), which takes the two in the opposite order.
  if (dynamic_) {
    AutoMutex held(&registry().mutex);
    registry().connections.erase(self);
  }
}

void VUDMessageReceiverConnection::pause() {
  AutoMutex held(&mutex_);
  paused_ = true;
}

void VUDMessageReceiverConnection::clearQueueLocked() {
  // clear() would keep the buffer, so a queue that grew beyond 32 entries is swapped with an empty
  // vector to free its memory. A smaller one is kept for the next pause.
  if (pausedEvents_.capacity() > kFirstCapacity) {
    std::vector<std::pair<std::string, std::string>>().swap(pausedEvents_);
  } else {
    pausedEvents_.clear();
  }
}

// Delivers the queue in order of arrival while holding mutex_. A message that comes in meanwhile
// waits in showMessage() and cannot overtake the queued events.
void VUDMessageReceiverConnection::resume() {
  AutoMutex held(&mutex_);
  paused_ = false;
  for (const auto& [text, channel] : pausedEvents_) transferEvent(VQ_CreateEvent(text.c_str(), channel.c_str()));
  clearQueueLocked();
  // Needed only if the queue had passed its limit. The single acknowledgement carries the number
  // of the latest message, which showMessage() kept recording while it withheld its own.
  if (ackWithheld_) {
    ackWithheld_ = false;
    if (receiver_) SenderPtr(receiver_.get(), "localSender")->sendAck(lastSeq_, false, 0);
  }
}

// Messages of other types are ignored but still acknowledged, since all paths reach the end of the
// method. The lock is held during delivery, so a connection handles one message at a time.
void VUDMessageReceiverConnection::showMessage(const Message& message, bool) {
  AutoMutex held(&mutex_);
  VUD_LogDebug("VUDMessageReceiverConnection.showMessage() - Got message %lu-%lu",
               static_cast<unsigned long>(message.first), static_cast<unsigned long>(message.last));
  if (message.type != com::veloq::message::SEND_EVENTS) {
    VUD_LogDebug("VUDMessageReceiverConnection.showMessage() - Ignoring unexpected message type %d",
                 static_cast<int>(message.type));
  } else if (const com::veloq::message::EventSeq* seq = message.getEventSeq()) {
    const uint64_t n = seq->count;
    JavaAttachment java;
    registry().numReceived.fetch_add(n);
    if (paused_) {
      if (pausedEvents_.capacity() == 0) pausedEvents_.reserve(kFirstCapacity);
      for (uint64_t i = 0; i < n; ++i) {
        // Text and channel are copied because transferMessage() deletes the message as soon as
        // this method returns.
        pausedEvents_.emplace_back(seq->events[i].text.c_str(), seq->events[i].channel.c_str());
      }
      // Checked after the whole message is queued, so no event is dropped; the message that passes
      // the limit is kept but not acknowledged. A queue of exactly kMaxPausedEvents is still
      // acknowledged. The flag stays set until resume(), which limits the warning to one per
      // pause.
      if (!ackWithheld_ && pausedEvents_.size() > kMaxPausedEvents) {
        ackWithheld_ = true;
        VUD_LogWarn("Receive connection %s paused with %u events queued: no longer acknowledging",
                    stringForm().c_str(), static_cast<unsigned>(pausedEvents_.size()));
      }
    } else {
      for (uint64_t i = 0; i < n; ++i) {
        transferEvent(VQ_CreateEvent(seq->events[i].text.c_str(), seq->events[i].channel.c_str()));
      }
    }
  }
  lastSeq_ = message.last;
  if (receiver_ && !ackWithheld_) SenderPtr(receiver_.get(), "localSender")->sendAck(message.last, false, 0);
}

// Takes ownership of the message, which must not be null, and deletes it even if showMessage()
// throws.
void VUDMessageReceiverConnection::transferMessage(Message* message, bool flag) {
  std::unique_ptr<Message> owned(message);
  showMessage(*message, flag);
}

ComponentIDTuple VUDMessageReceiverConnection::getComponentIDs() const {
  return ComponentIDTuple(physicalId_, logicalId_);
}

// Sends one event as a null-terminated batch and then deletes it, so the caller must not use it
// afterwards. Exceptions stop here: a failing event is logged, and the rest of the message or
// queue is still delivered.
void VUDMessageReceiverConnection::transferEvent(VQ_Event_Stubs* event) {
  VQ_Event_Stubs* batch[] = {event, nullptr};
  try {
    vq_messaging_sendEvents(batch);
  } catch (const std::exception& e) {
    VUD_LogError("Caught exception processing event: %s", e.what());
  } catch (...) {
    VUD_LogError("Caught unknown exception processing event");
  }
  VQ_DeleteEvent(event);
}

bool VUDMessageReceiverConnection::isConnected() const {
  AutoMutex held(&mutex_);
  return connected_;
}

bool VUDMessageReceiverConnection::isPaused() const {
  AutoMutex held(&mutex_);
  return paused_;
}

size_t VUDMessageReceiverConnection::queuedEvents() const {
  AutoMutex held(&mutex_);
  return pausedEvents_.size();
}

size_t VUDMessageReceiverConnection::queueCapacity() const {
  AutoMutex held(&mutex_);
  return pausedEvents_.capacity();
}

uint64_t VUDMessageReceiverConnection::numReceived() { return registry().numReceived.load(); }

ptr_t VUDMessageReceiverConnection::senderConnected(const SenderPtr& sender, const std::vector<std::string>& channels,
                                                    bool, bool, bool outOfBand) {
  const ptr_t connection(new VUDMessageReceiverConnection(), "VUDMessageReceiverConnection::receiverConnMap");
  bool disconnectable = false;
  // Done before the object is registered, so threads that walk the registry never meet a
  // connection without its sender.
  connection->connect(sender->getComponentIDs(), channels, disconnectable, sender, false, outOfBand);
  AutoMutex held(&registry().mutex);
  registry().connections.insert(connection);
  return connection;
}

// Finds the connection through the sender's own receiver callback instead of searching the
// registry. A null sender, or a callback of another class, is ignored.
void VUDMessageReceiverConnection::senderDisconnected(com::veloq::message::MessageSenderInterface* sender) {
  auto* remote = dynamic_cast<com::veloq::message::MessageSenderRemoteInterface*>(sender);
  if (remote == nullptr) return;
  com::veloq::IntrusivePtr<com::veloq::RefCountedObject> callback = remote->getReceiverCallbackImpl();
  if (auto* connection = dynamic_cast<VUDMessageReceiverConnection*>(callback.get())) connection->setConnected(false);
}

bool VUDMessageReceiverConnection::senderDisconnect(ComponentIDTuple ids, bool clean, const char* reason) {
  SenderPtr found;
  {
    AutoMutex held(&registry().mutex);
    for (const ptr_t& c : registry().connections) {
      AutoMutex one(&c->mutex_);
      if (c->receiver_ && c->receiver_->getComponentIDs() == ids) {
        // Takes a reference and leaves the loop, so that disconnectFromRemote() below runs with
        // both mutexes released. setConnected(), where a disconnection is recorded, needs them
        // itself.
        found = SenderPtr(c->receiver_.get(), "localSender");
        break;
      }
    }
  }
  using com::veloq::logging::LoggingService;
  const auto physical = static_cast<unsigned long>(ids.physicalId);
  const auto logical = static_cast<unsigned long>(ids.logicalId);
  if (!found) {
    com::veloq::transport::messagingLog(LoggingService::ERROR,
                                        "Unknown sender (component ID %lu/%lu) trying to disconnect %scleanly: %s",
                                        physical, logical, clean ? "" : "un", reason != nullptr ? reason : "");
    return false;
  }
  com::veloq::transport::messagingLog(LoggingService::DEBUG, "Disconnecting sender component (%lu/%lu).", physical,
                                      logical);
  found->disconnectFromRemote(clean, reason, true);
  return true;
}

bool VUDMessageReceiverConnection::connectAll(std::vector<std::string>* unreached) {
  AutoMutex held(&registry().mutex);
  return connectAllLocked(unreached);
}

void VUDMessageReceiverConnection::populateConnectionsMap(
    com::veloq::generic_component::GenericComponentConnectionSetImplementation* set) {
  AutoMutex held(&registry().mutex);
  for (const ptr_t& c : registry().connections) {
    AutoMutex one(&c->mutex_);
    // Connections without a live sender are left out, as the names and the address come from that
    // sender.
    if (!c->connected_ || !c->receiver_) continue;
    set->addSender(new com::veloq::generic_component::GenericComponentSender(
        c->receiver_->getRemoteProcessName().c_str(), c->receiver_->getRemoteHost().c_str(),
        static_cast<unsigned short>(c->receiver_->getRemotePort()), c->physicalId_, c->logicalId_, {}));
  }
}

extern "C" {

// Makes the configured connections match the given list. With A and B registered and B and C
// wanted, A is removed, B is kept as it is and C is created. Only host, port and channels are
// compared; of entries equal in these the first is used, because emplace() does not overwrite.
void VQ_IMRC_SetConfig(ReceiveEngineSpec* sources, int64_t count) {
  std::map<std::string, ReceiveEngineSpec*> wanted;
  for (int64_t i = 0; sources != nullptr && i < count; ++i) {
    std::vector<std::string> channels;
    for (size_t k = 0; sources[i].channels != nullptr && sources[i].channels[k] != nullptr; ++k) {
      channels.emplace_back(sources[i].channels[k]);
    }
    wanted.emplace(identity(sources[i].host != nullptr ? sources[i].host : "", sources[i].port, channels), &sources[i]);
  }
  std::vector<ptr_t> removed;  // disconnected after the registry's mutex
  AutoMutex held(&registry().mutex);
  auto& connections = registry().connections;
  for (auto it = connections.begin(); it != connections.end();) {
    // Dynamic connections are kept without using up an entry. A match is erased from wanted, so
    // what is left after the loop are the sources that need a new connection.
    if ((*it)->isDynamic() || wanted.erase((*it)->stringForm()) != 0) {
      ++it;
    } else {
      removed.push_back(*it);
      it = connections.erase(it);
    }
  }
  for (const auto& [text, spec] : wanted) {
    connections.insert(ptr_t(new VUDMessageReceiverConnection(spec), "VUDMessageReceiverConnection::receiverConnMap"));
  }
  // Failures are logged and not reported to the caller. The connection stays registered, and
  // VQ_IMRC_ConnectAll() tries it again.
  connectAllLocked();
  // The references in removed are dropped after this; where one was the last, the destructor
  // disconnects without the registry being locked.
  held.release();
}

bool VQ_IMRC_ConnectAll(void) { return VUDMessageReceiverConnection::connectAll(nullptr); }

void VQ_IMRC_Reconnect(void) { VQ_IMRC_ConnectAll(); }

void VQ_IMRC_DisconnectAll(void) {
  AutoMutex held(&registry().mutex);
  for (const ptr_t& c : registry().connections) {
    try {
      // The entry stays in the registry, so a later VQ_IMRC_ConnectAll() tries it again. An
      // exception is logged and the loop goes on to the next connection.
      c->disconnect();
    } catch (const std::exception& e) {
      VUD_LogInfo("Failed to disconnect from engine %s:%d due to error: %s", c->host().c_str(), c->port(), e.what());
    }
  }
}

void VQ_IMRC_PauseAll(void) {
  AutoMutex held(&registry().mutex);
  for (const ptr_t& c : registry().connections) c->pause();
}

void VQ_IMRC_ResumeAll(void) {
  AutoMutex held(&registry().mutex);
  for (const ptr_t& c : registry().connections) c->resume();
}

void VQ_IMRC_ResumeOOB(void) {
  AutoMutex held(&registry().mutex);
  for (const ptr_t& c : registry().connections) {
    if (c->isOutOfBand()) c->resume();
  }
}

void VQ_IMRC_GetStatus(VUDConnectionStatus* status) {
  AutoMutex held(&registry().mutex);
  const size_t n = registry().connections.size();
  // Reports one less than the number registered: 3 gives 2, and both 1 and 0 give 0. The test
  // keeps the unsigned subtraction from wrapping on an empty registry.
  status->numReceivers = n > 0 ? static_cast<uint32_t>(n - 1) : 0;
  status->eventsReceived = registry().numReceived.load();
}

}  // extern "C"
