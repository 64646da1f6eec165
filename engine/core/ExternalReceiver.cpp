/*
 * Delivers queued events to a connected client and tracks how far the client has acknowledged
 * them. Events are counted in by countEventsToSend, go out through deliver, and are counted off by
 * sendAck, which also wakes threads waiting in flushAllQueues. The connection ends in release,
 * which detaches the remote under the write side of receiverLock_ while deliveries hold the read
 * side. The messaging end reaches the receiver through a Proxy, which keeps it alive with one
 * counted reference until the Proxy disconnects.
 */
#include "core/ExternalReceiver.h"

#include <mutex>

#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "message/Message.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "threads/AutoMutex.h"
#include "transport/MessageReceiver_Proxy.h"

namespace com::veloq::zavuvivivu {

thread_local ExternalReceiver* ExternalReceiver::currentQueue = nullptr;
StripedCounter& ExternalReceiver::outputQueueTotalSize = *new StripedCounter();
std::atomic<uint64_t> ExternalReceiver::outputQueueUnacked{0};
std::atomic<uint64_t> ExternalReceiver::numEventsSent{0};
com::veloq::Mutex& ExternalReceiver::ackMutex = *new com::veloq::Mutex("ExternalReceiver::ackMutex");
com::veloq::Condition& ExternalReceiver::ackCondition = *new com::veloq::Condition(ExternalReceiver::ackMutex);
int ExternalReceiver::numThreadsFlushing = 0;

namespace {
constexpr unsigned long kCapacity = 10000;

// Sets currentQueue for one delivery.
class CurrentQueueScope {
 public:
  // The previous value is kept rather than assuming null, so a delivery nested in another gives
  // the outer receiver back when it ends.
  explicit CurrentQueueScope(ExternalReceiver* receiver) : saved_(ExternalReceiver::currentQueue) {
    ExternalReceiver::currentQueue = receiver;
  }
  ~CurrentQueueScope() { ExternalReceiver::currentQueue = saved_; }

 private:
  ExternalReceiver* saved_;
};
}  // namespace

// Delivery flags of 0x101 on a message bus give 16 + 8 + 2 + 1 = 27; no flags and no bus give 16.
uint64_t ExternalReceiver::desiredExecutorFlags(uint64_t deliveryFlags, bool messageBus) {
  uint64_t flags = 16;
  if (messageBus) flags |= 8;
  if ((deliveryFlags & 1) != 0) flags |= 2;
  if ((deliveryFlags & 0x100) != 0) flags |= 1;
  return flags;
}

ExternalReceiver::ExternalReceiver(const RemoteRef& remote,
                                   const message::ConnectionCallbackInterface::ConnectedState& state)
    : EventReceiver(kCapacity, outputQueueTotalSize.slotFor(this), true),
      remote_(remote),
      blocking_(dynamic_cast<transport::MessageReceiver_Proxy*>(remote.get())),
      processName_(remote ? remote->getRemoteProcessName() : std::string("Unknown")),
      address_(remote ? remote->getRemoteAddress() : std::string("Unknown")),
      desiredExecutor_(desiredExecutorFlags(state.deliveryFlags, remote && remote->isMessageBus())),
      plugin_(state.plugin) {
  setSelfOwned();
  // Registration comes last, so that other threads find the receiver only once its members are
  // set.
  EventReceiver::addReceiver(this);
}

ExternalReceiver::~ExternalReceiver() {
  // nextSequence_ is one past the last event counted: with 11 there and 7 acknowledged, events 8
  // to 10 are outstanding and 3 is taken off. Without this the shared total would keep counting
  // events of a receiver that is gone.
  uint64_t unacked = nextSequence_.load() - 1 - highestAcked_;
  outputQueueUnacked.fetch_sub(unacked);
}

bool ExternalReceiver::isMarkedSlow() {
  std::shared_lock read(receiverLock_);
  return blocking_ != nullptr && blocking_->isSlow();
}

message::ComponentIDTuple ExternalReceiver::getDestinationIDs() {
  std::shared_lock read(receiverLock_);
  return remote_ ? remote_->getComponentIDs() : message::ComponentIDTuple{};
}

bool ExternalReceiver::connected() {
  std::shared_lock read(receiverLock_);
  return static_cast<bool>(remote_);
}

void ExternalReceiver::deliver(const message::Message& message, bool more) {
  CurrentQueueScope scope(this);
  std::shared_lock read(receiverLock_);
  int sent = -1;
  // A result of -1 leads to the blocking send below; any other result ends the attempt here. A
  // remote that is not a MessageReceiver_Proxy leaves blocking_ null, so sent stays -1 and it goes
  // straight to showMessage.
  if (blocking_ != nullptr) sent = blocking_->sendNonBlocking(message, false, !more);
  if (sent == -1 && remote_) {
    AutoThreadNonpreemptiveCaller caller(this, true);
    remote_->showMessage(message, false);
    // Both ends are included: first 11 and last 20 make 10 events.
    sent = static_cast<int>(message.last - message.first + 1);
  }
  if (sent > 0) numEventsSent.fetch_add(static_cast<uint64_t>(sent));
}

void ExternalReceiver::endDelivery() {
  std::shared_lock read(receiverLock_);
  if (blocking_ != nullptr) blocking_->flushPending();
}

void ExternalReceiver::batchCompleteLocked(com::veloq::AutoMutex& held) {
  bool live;
  {
    // The read lock is confined to this block, so it is free again before setRunningStateLocked
    // runs.
    std::shared_lock read(receiverLock_);
    live = static_cast<bool>(remote_);
  }
  // A plain disconnect does not set EMPTY itself, so a batch that finishes after the remote was
  // dropped does it here.
  setRunningStateLocked(live ? BaseContinuation::IDLE : BaseContinuation::EMPTY, held);
}

void ExternalReceiver::countEventsToSend(uint64_t n) {
  // Both counters move under ackLock_, the lock sendAck holds while it takes acknowledged events
  // off the total.
  com::veloq::AutoMutex held(&ackLock_);
  nextSequence_.fetch_add(n);
  outputQueueUnacked.fetch_add(n);
}

void ExternalReceiver::sendAck(uint64_t sequence, bool replayRequested) {
  if (replayRequested) return;
  com::veloq::AutoMutex held(&ackLock_);
  // Acknowledgements are cumulative, so a repeated or older one changes nothing and cannot be
  // subtracted twice. Once the remote is gone they are ignored too, and the destructor settles
  // what remains.
  if (!connected() || sequence <= highestAcked_) return;
  // Going from 7 to 12 takes 5 events off the total.
  outputQueueUnacked.fetch_sub(sequence - highestAcked_);
  highestAcked_ = sequence;
  com::veloq::AutoMutex waiters(&ackMutex);
  if (numThreadsFlushing != 0) ackCondition.broadcast();
}

uint64_t ExternalReceiver::highestAcknowledged() {
  com::veloq::AutoMutex held(&ackLock_);
  return highestAcked_;
}

void ExternalReceiver::release(bool unblock) {
  if (unblock) {
    // A send blocked on a slow client holds the read side of this lock. It has to be released from
    // the read side first, because the write lock taken below would wait for that same send.
    std::shared_lock read(receiverLock_);
    if (blocking_ != nullptr) blocking_->unblock();
  }
  // The receiver goes only once the locks are free: this may be its last
  // reference, and a receiver that holds its own engine handle (a Java
  // transport's output bridge) disconnects it, through this queue, as it goes.
  RemoteRef dropped;
  {
    com::veloq::AutoMutex held(&getQueue());
    {
      // Waits for a send in progress to return.
      std::unique_lock write(receiverLock_);
      if (unblock && blocking_ != nullptr) blocking_->unblock();
      // blocking_ points into the object remote_ refers to, so both are cleared under one write
      // lock and no reader sees the pointer without its owner.
      dropped = std::move(remote_);
      blocking_ = nullptr;
    }
    // Without the receiver's lock: the queue's end lets go of the queue's
    // lock for a while, and a batch that completes meanwhile takes it, then
    // the receiver's.
    if (unblock) setRunningStateLocked(BaseContinuation::EMPTY, held);
  }
  {
    com::veloq::AutoMutex held(&subscriptionsLock());
    clearChannelsLocked();
  }
  {
    // connected() is false from here on, so flushing threads are woken to check again and stop
    // waiting for this client.
    com::veloq::AutoMutex waiters(&ackMutex);
    if (numThreadsFlushing != 0) ackCondition.broadcast();
  }
  EventReceiver::disconnect();
}

void ExternalReceiver::disconnect() { release(false); }

void ExternalReceiver::unblockAndDisconnect() { release(true); }

void ExternalReceiver::flushAllQueues(bool waitForAcks) {
  EventReceiver::flushAllQueues(true);
  if (!waitForAcks) return;
  std::vector<ReceiverRef> queues;
  getQueues(queues, true);
  // The target is noted once for each receiver, so events queued later do not prolong the flush.
  // The references in queues keep these plain pointers valid.
  std::vector<std::pair<ExternalReceiver*, uint64_t>> noted;
  for (const auto& queue : queues) {
    auto* receiver = dynamic_cast<ExternalReceiver*>(queue.get());
    if (receiver != nullptr) noted.emplace_back(receiver, receiver->nextSequence());
  }
  for (;;) {
    bool done = true;
    for (const auto& [receiver, next] : noted) {
      // With a next of 11 the client must have acknowledged 10; a next of 1 means nothing was
      // counted and needs no acknowledgement.
      if (receiver->connected() && receiver->highestAcknowledged() < next - 1) {
        done = false;
        break;
      }
    }
    if (done) return;
    com::veloq::AutoMutex held(&ackMutex);
    ++numThreadsFlushing;
    // The check above runs without ackMutex, so an acknowledgement can arrive just before this
    // wait and its broadcast be missed. The time limit makes the loop check again anyway.
    ackCondition.timedwaitRelative(100);
    --numThreadsFlushing;
  }
}

uint64_t ExternalReceiver::getNumConsumers() {
  std::vector<ReceiverRef> queues;
  getQueues(queues, true);
  return queues.size();
}

EventReceiver::ReceiverRef ExternalReceiver::getSlowestReceiver() {
  std::vector<ReceiverRef> queues;
  getQueues(queues, true);
  getQueues(queues, false);
  ReceiverRef slowest;
  for (const auto& queue : queues) {
    // Sizes are not compared: a later queue that holds anything replaces an earlier one, so sizes
    // 5, 0, 2 select the third. If all are empty the result stays unset.
    if (queue->qSize() != 0) slowest = queue;
  }
  return slowest;
}

void ExternalReceiver::beginStop() {
  std::vector<ReceiverRef> queues;
  getQueues(queues, true);
  for (const auto& queue : queues) {
    auto* receiver = dynamic_cast<ExternalReceiver*>(queue.get());
    if (receiver == nullptr) continue;
    // The read lock keeps release from clearing blocking_ between the test and the call. The
    // remote stays attached here, unlike in shutdown.
    std::shared_lock read(receiver->receiverLock_);
    if (receiver->blocking_ != nullptr) receiver->blocking_->endSlowHolds();
  }
}

void ExternalReceiver::shutdown() {
  std::vector<ReceiverRef> queues;
  getQueues(queues, true);
  for (const auto& queue : queues) {
    auto* receiver = dynamic_cast<ExternalReceiver*>(queue.get());
    if (receiver != nullptr) receiver->unblockAndDisconnect();
  }
}

// --- the bridge ---

ExternalReceiver::Proxy::Proxy(ExternalReceiver* receiver)
    : receiver_(receiver), ids_(receiver->remote_ ? receiver->remote_->getComponentIDs() : message::ComponentIDTuple{}) {
  // Paired with the decrRefCount in disconnect, under the same tag.
  receiver_->incrRefCount("CorrImpl::addReceiver");
}

ExternalReceiver::Proxy::~Proxy() { disconnect(); }

void ExternalReceiver::Proxy::sendAck(unsigned long sequence, bool replayRequested, unsigned long) {
  // Held across the call, so a concurrent disconnect cannot give up the reference while the
  // receiver is in use. The other forwarding methods rely on the same rule, and after disconnect
  // they do nothing or report nothing.
  com::veloq::AutoMutex held(&mutex_);
  if (receiver_ != nullptr) receiver_->sendAck(sequence, replayRequested);
}

void ExternalReceiver::Proxy::addChannels(const std::vector<std::string>& channels) {
  com::veloq::AutoMutex held(&mutex_);
  if (receiver_ == nullptr) return;
  com::veloq::AutoMutex subscriptions(&receiver_->subscriptionsLock());
  for (const auto& channel : channels) receiver_->addChannelLocked(channel, ChannelConfiguration::SEND);
}

void ExternalReceiver::Proxy::removeChannels(const std::vector<std::string>& channels) {
  com::veloq::AutoMutex held(&mutex_);
  if (receiver_ == nullptr) return;
  com::veloq::AutoMutex subscriptions(&receiver_->subscriptionsLock());
  for (const auto& channel : channels) receiver_->removeChannelLocked(channel);
}

void ExternalReceiver::Proxy::removeAllChannels() {
  com::veloq::AutoMutex held(&mutex_);
  if (receiver_ == nullptr) return;
  com::veloq::AutoMutex subscriptions(&receiver_->subscriptionsLock());
  receiver_->clearChannelsLocked();
}

// Answers from the copy made at construction, so it needs no lock and still works after
// disconnect.
message::ComponentIDTuple ExternalReceiver::Proxy::getComponentIDs() const { return ids_; }

void ExternalReceiver::Proxy::disconnect() {
  ExternalReceiver* receiver;
  {
    com::veloq::AutoMutex held(&mutex_);
    // Taking the pointer and clearing it in one step lets only one caller go on, so the reference
    // is dropped once even if the destructor follows an explicit disconnect.
    receiver = receiver_;
    receiver_ = nullptr;
  }
  if (receiver == nullptr) return;
  // Runs without mutex_, because disconnecting may wait for a send in progress and other calls on
  // this bridge should not wait with it.
  receiver->disconnect();
  // This may be the last reference, so the receiver must not be touched afterwards.
  receiver->decrRefCount("CorrImpl::addReceiver");
}

std::vector<std::string> ExternalReceiver::Proxy::getChannels() {
  com::veloq::AutoMutex held(&mutex_);
  if (receiver_ == nullptr) return {};
  auto channels = receiver_->getChannels();
  return {channels.begin(), channels.end()};
}

bool ExternalReceiver::Proxy::hasEventsQueued() {
  com::veloq::AutoMutex held(&mutex_);
  return receiver_ != nullptr && receiver_->qSize() != 0;
}

}  // namespace com::veloq::zavuvivivu
