#include "execution/EventReceiver.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include "execution/ExternalEvent.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "execution/Executor.h"
#include "execution/WaitExecutor.h"
#include "message/EventMessage.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {

com::veloq::Mutex& EventReceiver::allQueuesMutex = *new com::veloq::Mutex("EventReceiver::allQueuesMutex");
std::unordered_set<EventReceiver*>& EventReceiver::allQueues = *new std::unordered_set<EventReceiver*>;

namespace {
constexpr int kWantsText = 2;
const size_t kHiddenLength = std::strlen(message::HIDDEN_CHANNEL);

// The message body the receiver's executor kind asks for: event texts or
// the parsed events.
message::Message* makeMessage(bool text, uint64_t first, unsigned long capacity) {
  if (text) {
    auto* seq = new message::EventSeq(0, static_cast<unsigned>(capacity), true);
    return new message::Message(first, seq);
  }
  auto* message = new message::Message(first, message::MESSAGETYPE_APPLICATION_SPECIFIC);
  message->body = new ZavuvivivuEventBatch(capacity);
  return message;
}

// A text message of this thread's last receiver run, emptied: its slots
// serve the next run instead of being built and freed for each message.
thread_local std::unique_ptr<message::Message> spareTextMessage;

// A text message for n events numbered from first.
message::Message* takeTextMessage(uint64_t first, unsigned long n) {
  std::unique_ptr<message::Message> message(std::move(spareTextMessage));
  if (!message || message->getEventSeq()->capacity < n) {
    // Grows by doubling, so that runs of rising sizes do not each build anew.
    const unsigned long spare = message ? message->getEventSeq()->capacity : 0;
    return makeMessage(true, first, std::max(n, std::min<unsigned long>(2 * spare, EventReceiver::kBatch)));
  }
  message->first = first;
  return message.release();
}

// Runs a hand-over to the receiver's chain or handler; a failure is logged
// and the run goes on with the next message.
template <class HandOver>
void reportingSendFailures(HandOver handOver) {
  try {
    handOver();
  } catch (const std::exception& e) {
    engineLog(com::veloq::logging::LoggingService::WARN,
              "Failed to send message to connectivity chain or plugin event handler: %s", e.what());
  } catch (...) {
    engineLog(com::veloq::logging::LoggingService::WARN,
              "Failed to send message to connectivity chain or plugin event handler: unknown exception");
  }
}

// Keeps a delivered text message for the thread's next run.
void keepTextMessage(std::unique_ptr<message::Message> message) {
  message->reset();
  spareTextMessage = std::move(message);
}
}  // namespace

EventReceiver::EventReceiver(unsigned long capacity, std::atomic<uint64_t>* totalSize, bool tagsInputEvents)
    : SchedulableQueue(nullptr, capacity, totalSize, SchedulableQueue::deadQueueEventReceivers),
      tagsInputEvents_(tagsInputEvents),
      runFinished_(getQueue()) {}

EventReceiver::~EventReceiver() {
  com::veloq::AutoMutex held(&subscriptionsLock_);
  subscriptions_.clear();
}

void EventReceiver::addChannelLocked(const std::string& channel, ChannelConfiguration::SubscriptionType type) {
  auto& element = subscriptions_[channel];
  std::string name = channel;
  if (name.compare(0, kHiddenLength, message::HIDDEN_CHANNEL) == 0) {
    name = name.size() == kHiddenLength ? std::string() : name.substr(kHiddenLength + 1);
    type = ChannelConfiguration::INPUT;
  }
  bool wildcard = name.empty();
  element.push_back(std::make_shared<ChannelConfiguration::Subscription>(name, this, type, wildcard));
}

void EventReceiver::removeChannelLocked(const std::string& channel) {
  auto found = subscriptions_.find(channel);
  if (found == subscriptions_.end()) return;
  found->second.pop_back();
  if (found->second.empty()) subscriptions_.erase(found);
}

std::set<std::string> EventReceiver::getChannels() {
  com::veloq::AutoMutex held(&subscriptionsLock_);
  std::set<std::string> names;
  for (const auto& element : subscriptions_) names.insert(element.first);
  return names;
}

SchedulableQueue::QueueRef EventReceiver::runOneJob() {
  com::veloq::AutoMutex held(&getQueue());
  if (runState() == BaseContinuation::EMPTY) return QueueRef();
  setRunningStateLocked(BaseContinuation::RUNNING, held);
  if (runnerActive_) return QueueRef();
  runnerActive_ = true;
  const bool text = (desiredExecutor() & kWantsText) != 0;
  Executor* taken[kBatch];
  bool heldBack = false;
  while (getQueue().size() != 0 && !SchedulableQueue::shutdownRequested.load(std::memory_order_relaxed)) {
    unsigned long n = kBatch;
    getQueue().removeBatchLocked(held, taken, n);
    held.release();
    std::unique_ptr<message::Message> message(text ? takeTextMessage(nextSequence_.load(), n)
                                                   : makeMessage(false, nextSequence_.load(), n));
    // The prefixed channel names live until the message has been shown;
    // room for all is made at the first, so that none moves.
    std::vector<std::string> hiddenNames;
    uint64_t counted = 0;
    // A job that is not an event (a flush's wait among them) may be waiting
    // for what came before it to go out: its message is not held back.
    bool onlyEvents = true;
    for (unsigned long i = 0; i < n; ++i) {
      // Sent events are nearly all a receiver takes: comparing the job's
      // type finds them without the walk of a cast.
      ExternalEvent* event =
          typeid(*taken[i]) == typeid(ExternalEvent) ? static_cast<ExternalEvent*>(taken[i]) : nullptr;
      if (event == nullptr) {
        onlyEvents = false;
        auto* distributable = dynamic_cast<DistributableExecutor*>(taken[i]);
        if (distributable == nullptr) continue;
        // A wait executor travels with the events through a handler.
        if (text) continue;
        distributable->incrExecRefCount(1);
        static_cast<ZavuvivivuEventBatch*>(message->body)->add(std::string(), distributable);
        ++counted;
        continue;
      }
      const std::string* channel = &event->channel;
      if (tagsInputEvents_ && event->isExternalOrigin()) {
        if (hiddenNames.empty()) hiddenNames.reserve(n);
        hiddenNames.push_back(std::string(message::HIDDEN_CHANNEL) + "." + event->channel);
        channel = &hiddenNames.back();
      }
      ++counted;
      if (text) {
        message::EventSeq* seq = message->getEventSeq();
        message::EventMessage& slot = seq->events[seq->count++];
        slot.text.set(event->line.data(), event->line.size());
        slot.channel.set(channel->data(), channel->size());
        slot.hidden = channel->compare(0, kHiddenLength, message::HIDDEN_CHANNEL) == 0;
        slot.time = event->time;
      } else if (event->event != nullptr) {
        static_cast<ZavuvivivuEventBatch*>(message->body)->add(*channel, event->shareEvent());
      } else {
        textOnlyEvent(event->line, *channel);
      }
    }
    countEventsToSend(counted);
    message->last = message->first + counted - 1;
    if (counted != 0) {
      // Whether another message follows at once: only this run takes from
      // the queue, so events queued now are delivered next.
      held.reacquire();
      const bool more = onlyEvents && getQueue().size() != 0 &&
                        !SchedulableQueue::shutdownRequested.load(std::memory_order_relaxed);
      held.release();
      heldBack = more;
      reportingSendFailures([&] { deliver(*message, more); });
    }
    if (heldBack && counted == 0) {
      heldBack = false;
      endDeliverySafely();
    }
    if (text) {
      keepTextMessage(std::move(message));
    } else {
      message.reset();
    }
    for (unsigned long i = 0; i < n; ++i) taken[i]->execute(nullptr);
    // Whatever the delivery sent on gets its turn while the run is still
    // this thread's.
    postHeldOutputs();
    held.reacquire();
    if (getQueuedCounter() != nullptr) getQueuedCounter()->fetch_sub(n);
  }
  if (heldBack) {
    // The run stopped before the message that was to follow.
    held.release();
    endDeliverySafely();
    held.reacquire();
  }
  batchCompleteLocked(held);
  runnerActive_ = false;
  runFinished_.broadcast();
  if (disconnectRequested_) {
    disconnectRequested_ = false;
    held.release();
    disconnect();
  }
  return QueueRef();
}

void EventReceiver::endDeliverySafely() {
  reportingSendFailures([this] { endDelivery(); });
}

void EventReceiver::textOnlyEvent(const std::string&, const std::string&) {}

void EventReceiver::disconnect() {
  {
    com::veloq::AutoMutex held(&getQueue());
    if (runnerActive_) {
      disconnectRequested_ = true;
      return;
    }
    setRunningStateLocked(BaseContinuation::EMPTY, held);
  }
  removeFromRegistry();
}

void EventReceiver::removeFromRegistry() {
  bool found;
  {
    com::veloq::AutoMutex held(&allQueuesMutex);
    found = allQueues.erase(this) != 0;
  }
  if (found) decrRefCount("EventReceiver::addReceiver");
}

void EventReceiver::addReceiver(EventReceiver* receiver) {
  receiver->incrRefCount("EventReceiver::addReceiver");
  com::veloq::AutoMutex held(&allQueuesMutex);
  allQueues.insert(receiver);
}

void EventReceiver::getQueues(std::vector<ReceiverRef>& out, bool external) {
  com::veloq::AutoMutex held(&allQueuesMutex);
  for (EventReceiver* receiver : allQueues) {
    if (receiver->isPlugin() != external) out.emplace_back(receiver);
  }
}

void EventReceiver::notifyAllListeners() {
  std::vector<ReceiverRef> receivers;
  getQueues(receivers, false);
  getQueues(receivers, true);
  for (const ReceiverRef& receiver : receivers) {
    com::veloq::AutoMutex held(&receiver->getQueue());
    receiver->getQueue().notifyListeners();
  }
}

void EventReceiver::listReceivers(std::vector<ReceiverInfo>& out, bool external) {
  std::vector<ReceiverRef> queues;
  getQueues(queues, external);
  for (const auto& receiver : queues) {
    out.push_back({receiver->getName(), receiver->getAddress(), receiver->getChannels(), receiver->qSize()});
  }
}

void EventReceiver::injectToAll(DistributableExecutor* executor, bool external) {
  std::vector<ReceiverRef> queues;
  getQueues(queues, external);
  if (queues.empty()) return;
  executor->incrExecRefCount(queues.size());
  for (const auto& receiver : queues) receiver->inject(executor, false);
}

void EventReceiver::flushAllQueues(bool external) {
  const auto done = std::make_shared<com::veloq::Semaphore>(0);
  auto* wait = new WaitExecutor(done);
  injectToAll(wait, external);
  wait->decrExecRefCount();
  done->wait();
}

}  // namespace com::veloq::zavuvivivu
