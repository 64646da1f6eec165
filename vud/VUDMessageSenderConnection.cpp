#include "VUDMessageSenderConnection.h"

#include <cstring>
#include <memory>

#include "EngineConnectFailures.h"
#include "VUDSenderRegistry.h"
#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageBatcher.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/MessageTransfer.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_ConfigFile.h"
#include "vqiaf/vq_hlec.h"

using com::veloq::AutoMutex;
using com::veloq::IntrusivePtr;

using com::veloq::message::ComponentIDTuple;
using com::veloq::message::EventSeq;
using com::veloq::message::Message;
using com::veloq::message::MessageBatcher;
using com::veloq::message::MessageReceiverRemoteInterface;

namespace {

const char* const kReceiverReason = "VUDMessageSenderConnection::receiver_";

// The engine client layer's batching settings; the defaults it would choose
// when no layer is set up (a connection used on its own).
// (Dynamic connections are made on messaging threads while the control
// thread may configure: the fields are read atomically.)
unsigned batchSize() {
  HighLevelEngineClient* hlec = vq_getHlec();
  const int32_t size = hlec != nullptr ? __atomic_load_n(&hlec->batchSize, __ATOMIC_ACQUIRE) : 0;
  return size > 0 ? static_cast<unsigned>(size) : 100;
}

unsigned long outputQueueInterval() {
  HighLevelEngineClient* hlec = vq_getHlec();
  if (hlec == nullptr) return vq_numberOfCPUs() == 1 ? 10 : 0;
  const int32_t interval = __atomic_load_n(&hlec->outputQueueInterval, __ATOMIC_ACQUIRE);
  return interval > 0 ? static_cast<unsigned long>(interval) : 0;
}

}  // namespace

void VUDMessageSenderStub::setReceiver(const IntrusivePtr<MessageReceiverRemoteInterface>& receiver) {
  AutoMutex held(&mutex_);
  receiver_ = receiver;
}

void VUDMessageSenderStub::showMessage(const Message& message, bool flag) {
  IntrusivePtr<MessageReceiverRemoteInterface> receiver;
  {
    AutoMutex held(&mutex_);
    receiver = IntrusivePtr<MessageReceiverRemoteInterface>(receiver_.get(), "VUDMessageSenderStub::showMessage");
  }
  if (receiver) {
    receiver->showMessage(message, flag);
  } else if (message.type == com::veloq::message::SEND_EVENTS) {
    owner_->noteDropped(message.last - message.first + 1);
  }
}

void VUDMessageSenderStub::transferMessage(Message* message, bool flag) {
  std::unique_ptr<Message> owned(message);
  showMessage(*message, flag);
}

ComponentIDTuple VUDMessageSenderStub::getComponentIDs() const { return owner_->getComponentIDs(); }

VUDMessageSenderConnection::VUDMessageSenderConnection(const EngineSpec* spec)
    : VUDMessageSenderBase(spec->host != nullptr ? spec->host : "", spec->port),
      dynamic_(false),
      sendEvents_(spec->sendEvents != 0),
      started_(false),
      physicalId_(Platform::generateUniqueId()),
      logicalId_(physicalId_) {
  setUpBatcher();
}

VUDMessageSenderConnection::VUDMessageSenderConnection()
    : VUDMessageSenderBase("", 0),
      dynamic_(true),
      sendEvents_(true),
      started_(true),
      physicalId_(Platform::generateUniqueId()),
      logicalId_(physicalId_) {
  setUpBatcher();
  batcher_->start();
}

void VUDMessageSenderConnection::setUpBatcher() {
  batcher_ = IntrusivePtr<MessageBatcher>(
      new MessageBatcher(nullptr, this, batchSize(), outputQueueInterval(), true), "MessageBatcher");
  batcher_->setDownstream(&stub_);
  // A sender that finds a suspended connection's queue full waits for the
  // resume instead of losing its events.
  batcher_->setBlockWhenStopped(true);
}

VUDMessageSenderConnection::~VUDMessageSenderConnection() {
  beginDestruction();
  channels_.clear();
  VUD_LogDebug("~VUDMessageSenderConnection: %p", static_cast<void*>(this));
  // No map lists a connection that is being destroyed: only the connection
  // itself is left to close.
  closeConnection();
  {
    AutoMutex held(&ackMutex_);
    batcher_->stop();
  }
  stub_.setReceiver(nullptr);
  batcher_->stop();
  batcher_.reset();
}

bool VUDMessageSenderConnection::connect(bool force) {
  AutoMutex held(&mutex_);
  if (connected_) return true;
  connectRequested_ = true;
  if (started_ || force) return connectLocked();
  return false;
}

bool VUDMessageSenderConnection::connectLocked() {
  connectRequested_ = false;
  // An engine that stays away is tried once a second: only the first
  // attempt of its outage is worth a line at INFO.
  if (vud::isEngineAway(host_, port_)) {
    VUD_LogDebug("VUD connecting to receiver on %s:%d", host_.c_str(), port_);
  } else {
    VUD_LogInfo("VUD connecting to receiver on %s:%d", host_.c_str(), port_);
  }
  ComponentIDTuple ids;
  std::vector<std::string> channels;
  bool flag = false;
  IntrusivePtr<MessageReceiverRemoteInterface> receiver = com::veloq::message::ConnectSenderToReceiver(
      host_.c_str(), port_, static_cast<com::veloq::message::MessageSenderInterface*>(this), ids, channels, flag,
      com::veloq::message::GetProcessName());
  receiver_ = IntrusivePtr<MessageReceiverRemoteInterface>(receiver.get(), kReceiverReason);
  stub_.setReceiver(receiver_);
  nextSeq_ = 1;
  connected_ = true;
  {
    AutoMutex held(&ackMutex_);
    nextSeq_ = 1;
  }
  reportDropped();
  vud::logEngineConnected(host_, port_);
  VUD_LogInfo("VUD connected to receiver %s at %s, on %s:%d", receiver_->getRemoteProcessName().c_str(),
              receiver_->getRemoteAddress().c_str(), host_.c_str(), port_);
  return connected_;
}

void VUDMessageSenderConnection::connect(MessageReceiverRemoteInterface* receiver, ComponentIDTuple ids,
                                         bool disconnectIfSlow) {
  AutoMutex held(&mutex_);
  receiver_ = IntrusivePtr<MessageReceiverRemoteInterface>(receiver, kReceiverReason);
  stub_.setReceiver(receiver_);
  if (receiver == nullptr) throw com::veloq::message::MessagingException("VUD only supports remote connections", 5);
  // At most ten seconds of outstanding messages; a slow peer is
  // disconnected only when it asked for that.
  receiver->setMaximumOutstanding(disconnectIfSlow, 10.0, true, 0);
  connected_ = true;
  nextSeq_ = 1;
  AutoMutex ack(&ackMutex_);
  VUD_LogInfo("Receiver %lu connected to VUD", static_cast<unsigned long>(ids.logicalId));
}

bool VUDMessageSenderConnection::isConnected() const {
  AutoMutex held(&mutex_);
  return connected_;
}

uint64_t VUDMessageSenderConnection::nextSequenceNumber() const {
  AutoMutex held(&mutex_);
  return nextSeq_;
}

void VUDMessageSenderConnection::connectIfNeededLocked() {
  if (!started_) {
    started_ = true;
    if (!suspended_) batcher_->start();
  }
  if (connectRequested_ && !connected_) connectLocked();
}

void VUDMessageSenderConnection::noteDropped(uint64_t n) {
  if (n == 0) return;
  dropped_.fetch_add(n);
  outageDropped_.fetch_add(n);
  if (!warnedDrop_.exchange(true)) {
    VUD_LogWarn("Dropping events for engine %s:%u while not connected", host_.c_str(), static_cast<unsigned>(port_));
  }
}

void VUDMessageSenderConnection::reportDropped() {
  if (!warnedDrop_.exchange(false)) return;
  const uint64_t n = outageDropped_.exchange(0);
  VUD_LogWarn("Dropped %llu event%s for engine %s:%u while it was not connected", static_cast<unsigned long long>(n),
              n == 1 ? "" : "s", host_.c_str(), static_cast<unsigned>(port_));
}

void VUDMessageSenderConnection::connectBeforeSendingLocked(uint64_t n) {
  try {
    connectIfNeededLocked();
  } catch (...) {
    // The events go nowhere: they count as dropped as when not connected.
    noteDropped(n);
    throw;
  }
}

void VUDMessageSenderConnection::sendEvents(Message* message) {
  AutoMutex held(&mutex_);
  const uint64_t span = message->last - message->first;
  const bool ignored = message->type == com::veloq::message::SEND_EVENTS && !sendEvents_;
  connectBeforeSendingLocked(ignored ? 0 : span + 1);
  if (ignored) return;
  if (!connected_) {
    noteDropped(span + 1);
    return;
  }
  auto* copy = new Message(*message);
  copy->first = nextSeq_;
  copy->last = copy->first + span;
  VUD_LogDebug("VUDMessageSenderConnection(%p).sendEvents - sending %lu events from %lu", static_cast<void*>(this),
               static_cast<unsigned long>(span + 1), static_cast<unsigned long>(copy->first));
  nextSeq_ = copy->last + 1;
  batcher_->transferMessage(copy, false);
}

void VUDMessageSenderConnection::sendEvent(const char* text, const char* channel, bool hidden) {
  AutoMutex held(&mutex_);
  connectBeforeSendingLocked(sendEvents_ ? 1 : 0);
  if (!sendEvents_) return;
  if (!connected_) {
    noteDropped(1);
    return;
  }
  auto* seq = new EventSeq(1, 1, true);
  com::veloq::message::EventMessage& event = seq->events[0];
  event.text.set(text);
  event.channel.set(channel);
  event.hidden = hidden;
  auto* message = new Message(nextSeq_, seq);
  VUD_LogDebug("VUDMessageSenderConnection(%p).sendEvents - sending %lu events from %lu", static_cast<void*>(this),
               1UL, static_cast<unsigned long>(message->first));
  nextSeq_ = message->last + 1;
  batcher_->transferMessage(message, false);
}

void VUDMessageSenderConnection::sendVQEvents(VQ_Event_Stubs** events) {
  AutoMutex held(&mutex_);
  unsigned n = 0;
  while (events[n] != nullptr) ++n;
  connectBeforeSendingLocked(n);
  if (n == 0) return;
  if (!connected_) {
    noteDropped(n);
    return;
  }
  auto* seq = new EventSeq(n, n, true);
  for (unsigned i = 0; i < n; ++i) {
    const char* text = events[i]->functions->getText(events[i]);
    com::veloq::message::EventMessage& entry = seq->events[i];
    entry.text.set(text != nullptr ? text : "");
    // Input events travel on the hidden input channel whatever their own.
    entry.channel.set(com::veloq::message::HIDDEN_CHANNEL);
    entry.hidden = true;
  }
  auto* message = new Message(nextSeq_, seq);
  VUD_LogDebug("VUDMessageSenderConnection.sendVQEvents - sending %u events from %lu", n,
               static_cast<unsigned long>(message->first));
  nextSeq_ = message->last + 1;
  batcher_->transferMessage(message, false);
}

void VUDMessageSenderConnection::queueRequestLocked(Message* message) {
  nextSeq_ += 1;
  batcher_->transferMessage(message, true);
}

bool VUDMessageSenderConnection::injectVuzezezOvuver(const char* text) {
  AutoMutex held(&mutex_);
  connectIfNeededLocked();
  if (!connected_) return false;
  const auto length = static_cast<unsigned>(std::strlen(text));
  auto* fragment =
      new com::veloq::message::InjectFragment(nextSeq_, 1, true, reinterpret_cast<const unsigned char*>(text), length);
  queueRequestLocked(new Message(nextSeq_, com::veloq::message::MESSAGETYPE_INJECT_VUZEZEZOVUVER, fragment));
  return true;
}

bool VUDMessageSenderConnection::deleteName(const char* name) {
  AutoMutex held(&mutex_);
  if (!connected_) return false;
  queueRequestLocked(new Message(nextSeq_, com::veloq::message::MESSAGETYPE_DELETE_NAME,
                                 new com::veloq::message::StringMessage(name)));
  return true;
}

bool VUDMessageSenderConnection::forceDeleteName(const char* name) {
  AutoMutex held(&mutex_);
  connectIfNeededLocked();
  if (!connected_) return false;
  queueRequestLocked(new Message(nextSeq_, com::veloq::message::MESSAGETYPE_FORCEDELETE_NAME,
                                 new com::veloq::message::StringMessage(name)));
  return true;
}

void VUDMessageSenderConnection::disconnect() {
  removeAllChannels();
  closeConnection();
}

void VUDMessageSenderConnection::closeConnection() {
  // Stopping while the engine is away ends its outage too.
  reportDropped();
  AutoMutex held(&mutex_);
  if (!connected_) return;
  VUD_LogInfo("VUD disconnecting from receiver on %s:%u", host_.c_str(), static_cast<unsigned>(port_));
  IntrusivePtr<MessageReceiverRemoteInterface> receiver = std::move(receiver_);
  stub_.setReceiver(nullptr);
  if (receiver) {
    held.release();
    com::veloq::message::DisconnectSenderFromReceiver(this, receiver.get());
    held.reacquire();
  }
  VUD_LogInfo("VUD disconnected from receiver on %s:%u", host_.c_str(), static_cast<unsigned>(port_));
  connected_ = false;
}

void VUDMessageSenderConnection::setConnected(bool connected) {
  if (dynamic_) removeAllChannels();
  // The registry may hold the last reference.
  ptr_t self(this, "VUDMessageSenderConnection::setConnected");
  {
    AutoMutex held(&mutex_);
    connected_ = connected;
    if (connected) return;
    receiver_.reset();
    stub_.setReceiver(nullptr);
  }
  if (dynamic_) {
    VUDSenderRegistry& registry = VUDSenderRegistry::instance();
    VUDSenderRegistry::Writing writing(registry);
    registry.eraseSender(this);
  }
}

void VUDMessageSenderConnection::suspend() {
  AutoMutex held(&mutex_);
  suspended_ = true;
  if (started_) {
    batcher_->stop();
    batcher_->setDownstream(&stub_);
  }
}

void VUDMessageSenderConnection::resume() {
  AutoMutex held(&mutex_);
  suspended_ = false;
  if (started_) batcher_->start();
}

VUDMessageSenderBase::ReceiverList VUDMessageSenderConnection::getCopyOfAllReceivers() {
  AutoMutex held(&mutex_);
  ReceiverList receivers;
  if (receiver_) receivers.push_back(receiver_);
  return receivers;
}

uint64_t VUDMessageSenderConnection::getNumQueued() const {
  const int64_t queued = batcher_->queuedEventCount();
  return queued > 0 ? static_cast<uint64_t>(queued) : 0;
}

ComponentIDTuple VUDMessageSenderConnection::getComponentIDs() const { return ComponentIDTuple(physicalId_, logicalId_); }

void VUDMessageSenderConnection::sendAck(unsigned long seq, bool nak, unsigned long) {
  VUD_LogDebug("VUDMessageSenderConnection.sendAck() - Got %s request for sequence number %lu", nak ? "NAK" : "ACK",
               seq);
}

void VUDMessageSenderConnection::sendError(unsigned long seq, ErrorLevel level, const char* text) {
  static void (*const byLevel[])(const char*, ...) = {VUD_LogDebug, VUD_LogInfo, VUD_LogWarn, VUD_LogError,
                                                      VUD_LogFatal};
  const int index = static_cast<int>(level);
  // The text stays the messaging layer's: it belongs to the request that
  // carried it and is freed with it.
  if (index >= 0 && index < 5) byLevel[index]("Error occurred while processing message %lu: %s", seq, text);
}

// --- the remote receiver's subscriptions ---

void VUDMessageSenderConnection::addChannels(const std::vector<std::string>& channels) {
  VUDSenderRegistry::Writing writing(VUDSenderRegistry::instance());
  AutoMutex held(&mutex_);
  addChannelsLocked(channels);
}

void VUDMessageSenderConnection::addChannelsLocked(const std::vector<std::string>& channels) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  const ptr_t self(this, "VUDMessageSenderConnection::addChannels");
  for (const std::string& name : channels) {
    if (name == com::veloq::message::HIDDEN_CHANNEL && inputSubscriptions_.fetch_add(1) == 0) {
      registry.inputSenders.fetch_add(1);
    }
    channels_.insert(name);
    registry.addSub(self, name);
  }
}

void VUDMessageSenderConnection::removeChannels(const std::vector<std::string>& channels) {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  VUDSenderRegistry::Writing writing(registry);
  AutoMutex held(&mutex_);
  for (const std::string& name : channels) {
    if (name == com::veloq::message::HIDDEN_CHANNEL && inputSubscriptions_.load() != 0 &&
        inputSubscriptions_.fetch_sub(1) == 1) {
      registry.inputSenders.fetch_sub(1);
    }
    channels_.erase(name);
    registry.removeSub(this, name);
  }
}

void VUDMessageSenderConnection::removeAllChannels() {
  VUDSenderRegistry& registry = VUDSenderRegistry::instance();
  // The maps may hold the last references of this connection.
  const ptr_t self(this, "VUDMessageSenderConnection::removeAllChannels");
  VUDSenderRegistry::Writing writing(registry);
  AutoMutex held(&mutex_);
  if (inputSubscriptions_.exchange(0) != 0) registry.inputSenders.fetch_sub(1);
  for (const std::string& name : channels_) registry.removeSub(this, name);
  channels_.clear();
}
