#include "message/MessageBatcher.h"

#include <algorithm>

#include "engineclient/EventDemultiplexer.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/EventSeq.h"
#include "message/Message.h"
#include "message/MessageReceiver_Blocking.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::message {

namespace {

using logging::LoggingService;

bool debugEnabled() { return transport::logger->isEnabled(LoggingService::DEBUG); }

// Events a message occupies in the queued-event count.
uint32_t eventsOf(const Message* m) { return static_cast<uint32_t>(m->last - m->first + 1); }

constexpr uint64_t MAX_SPIN_COUNT = uint64_t{1} << 24;

}  // namespace

MessageBatcher::MessageBatcher(MessageReceiverInterface* downstream, MessageSenderInterface* upstream,
                               unsigned minimumBatch, unsigned long maximumWait, bool spin, unsigned long roomWaitMs)
    : Thread("MessageBatcher", false, ThreadAttr(1048576)),
      upstream(upstream),
      queue(MAX_QUEUED_MESSAGES, true, false, "MessageBatcher::messageQueue"),
      roomFreed(queue),
      minimumBatch(minimumBatch),
      maximumWait(maximumWait),
      roomWaitMs(roomWaitMs),
      spinAllowed(spin),
      blockWhenStoppedMutex("MessageBatcher::blockWhenStoppedMutex") {
  if (downstream != nullptr) this->downstream.set(downstream);
}

MessageBatcher::~MessageBatcher() {
  Message* m = nullptr;
  while (queue.size() > 0) {
    unsigned long n = 1;
    queue.removeBatch(&m, n);
    delete m;
  }
}

void MessageBatcher::setDownstream(MessageReceiverInterface* receiver) {
  {
    AutoThreadRefCountPtr<MessageReceiverInterface> current(downstream);
    if (current.get() == receiver) return;
  }
  downstream.set(receiver);
}

void MessageBatcher::setBlockWhenStopped(bool block) {
  AutoMutex held(&blockWhenStoppedMutex);
  blockWhenStopped = block;
}

void MessageBatcher::start() {
  {
    AutoMutex held(&blockWhenStoppedMutex);
    exited = false;
    failed = false;
  }
  Thread::start();
}

unsigned MessageBatcher::producersWaitingForRoom() {
  AutoMutex held(&queue);
  return waitingForRoom;
}

void MessageBatcher::wakeProducersWaitingForRoom() {
  AutoMutex held(&queue);
  if (waitingForRoom != 0) roomFreed.broadcast();
}

void MessageBatcher::signalThread() {
  AutoMutex held(&m_threadMutex);
  m_threadCondition.signal();
}

bool MessageBatcher::producersGiveUp(bool& result) {
  AutoMutex held(&blockWhenStoppedMutex);
  if (!exited) return false;
  if (!blockWhenStopped) {
    result = true;
    return true;
  }
  if (failed) {
    result = false;
    return true;
  }
  return false;
}

bool MessageBatcher::transferMessageNB(Message* message, bool /*flag*/, bool block, bool expand) {
  {
    AutoThreadRefCountPtr<MessageReceiverInterface> down(downstream);
    MessageReceiverInterface* receiver = down.get();
    if (receiver == nullptr) {
      delete message;
      return false;
    }
    auto* blocking = dynamic_cast<MessageReceiver_Blocking*>(receiver);
    queue.lock();
    const uint64_t previous = highestSeq;
    highestSeq = std::max(highestSeq, message->last);
    if (message->first <= previous) {
      // A resend goes straight downstream, without the queue's mutex: the
      // receiver may block.
      queue.unlock();
      if (blocking != nullptr) return blocking->transferMessageNB(message, false);
      receiver->transferMessage(message, false);
      return true;
    }
    if (blocking != nullptr) {
      if (block) {
        queue.unlock();
        if (debugEnabled()) transport::logger->logDebug("MessageBatcher: calling blockIfSlow %p", this);
        blocking->blockIfSlow(*message);
        if (debugEnabled()) transport::logger->logDebug("MessageBatcher: called blockIfSlow %p", this);
        queue.lock();
      } else if (blocking->isSlow()) {
        queue.unlock();
        if (debugEnabled()) {
          transport::logger->logDebug("MessageBatcher: we are slow, so returning false (we are in non-blocking mode)");
        }
        delete message;
        return false;
      }
    }
    if (debugEnabled()) transport::logger->logDebug("blockingReceiver is %p", static_cast<void*>(blocking));
  }
  if (expand && queue.size() == MAX_QUEUED_MESSAGES) {
    transport::logger->logWarn("Expanding message queue size as contexts need to suspend for persistence");
  }
  bool granted = false;
  for (;;) {
    SizeCheck check;
    check.full = queuedEvents.load(std::memory_order_relaxed) > MAX_QUEUED_EVENTS;
    Message** slot = queue.reserveNBLocked(expand, true, check);
    if (slot != nullptr) {
      *slot = message;
      queuedEvents.fetch_add(eventsOf(message), std::memory_order_relaxed);
      granted = true;
      if (debugEnabled()) {
        transport::logger->logDebug("MessageBatcher::transferMessageNB() Added seqnos %lu-%lu to queue (size=%lu)",
                                    static_cast<unsigned long>(message->first),
                                    static_cast<unsigned long>(message->last), queue.size());
      }
      break;
    }
    if (!block) {
      delete message;
      break;
    }
    signalThread();
    // Woken as soon as the thread has delivered what it took; the time-out
    // only bounds how late a stopped thread is noticed.
    ++waitingForRoom;
    roomFreed.timedwaitRelative(roomWaitMs);
    --waitingForRoom;
    queue.unlock();
    bool result;
    if (producersGiveUp(result)) {
      delete message;
      return result;
    }
    queue.lock();
  }
  if (queue.size() >= 10 * minimumBatch) signalThread();
  if (debugEnabled()) transport::logger->logDebug("MessageBatcher::transferMessageNB() Done");
  queue.unlock();
  return granted;
}

void MessageBatcher::transferMessage(Message* message, bool flag) { transferMessageNB(message, flag, true, false); }

void MessageBatcher::showMessage(const Message& message, bool flag) {
  transferMessageNB(new Message(message), flag, true, false);
}

bool MessageBatcher::showMessageNB(const Message& message, bool flag) {
  return transferMessageNB(new Message(message), flag, false, false);
}

void MessageBatcher::sendAck(unsigned long sequence, bool flag, unsigned long count) {
  if (upstream == nullptr) return;
  upstream->sendAck(sequence, flag, count);
  if (!flag && debugEnabled()) transport::logger->logDebug("MessageBatcher::sendAck() - Got a ack for %lu", sequence);
}

void MessageBatcher::sendError(unsigned long sequence, ErrorLevel level, const char* text) {
  if (upstream != nullptr) upstream->sendError(sequence, level, text);
}

void MessageBatcher::addChannels(const std::vector<std::string>& channels) {
  if (upstream != nullptr) upstream->addChannels(channels);
}

void MessageBatcher::removeChannels(const std::vector<std::string>& channels) {
  if (upstream != nullptr) upstream->removeChannels(channels);
}

void MessageBatcher::removeAllChannels() {
  if (upstream != nullptr) upstream->removeAllChannels();
}

ComponentIDTuple MessageBatcher::getComponentIDs() const {
  AutoMutex held(&blockWhenStoppedMutex);
  if (!haveComponentIds) {
    AutoThreadRefCountPtr<MessageReceiverInterface> down(downstream);
    if (down.get() == nullptr) return {};
    componentIds = down->getComponentIDs();
    haveComponentIds = true;
  }
  return componentIds;
}

void MessageBatcher::discard(Message** messages, unsigned long& count) {
  for (unsigned long i = 0; i < count; ++i) delete messages[i];
  count = 0;
}

uint64_t MessageBatcher::deliverBatch(MessageReceiverInterface* receiver) {
  uint64_t n = batch->getEventSeq()->count;
  receiver->showMessage(*batch, false);
  batch->reset();
  for (Message* m : appended) delete m;
  appended.clear();
  return n;
}

uint64_t MessageBatcher::deliver(MessageReceiverInterface* receiver, Message** entries, unsigned long n) {
  if (n == 0) return 0;
  if (n == 1 && entries[0] != nullptr) {
    Message* only = entries[0];
    entries[0] = nullptr;
    uint64_t events = eventsOf(only);
    receiver->transferMessage(only, false);
    return events;
  }
  uint64_t delivered = 0;
  for (unsigned long i = 0; i < n; ++i) {
    Message* m = entries[i];
    if (m == nullptr) continue;
    entries[i] = nullptr;
    if (m->type == SEND_EVENTS) {
      if (batch->appendByReference(m)) {
        appended.push_back(m);
        continue;
      }
      if (debugEnabled()) transport::logger->logDebug("MessageBatcher::run() - Failed to append");
      if (batch->getEventSeq()->count > 0) {
        delivered += deliverBatch(receiver);
        if (batch->appendByReference(m)) {
          appended.push_back(m);
          continue;
        }
      }
    } else if (batch->getEventSeq()->count > 0) {
      delivered += deliverBatch(receiver);
    }
    delivered += eventsOf(m);
    receiver->transferMessage(m, false);
  }
  if (batch->getEventSeq()->count > 0) delivered += deliverBatch(receiver);
  return delivered;
}

void* MessageBatcher::run() {
  const bool spinning = spinAllowed && maximumWait == 0 && vq_numberOfCPUs() > 1;
  std::vector<Message*> entries(MAX_QUEUED_MESSAGES, nullptr);
  batch = new Message(0, new EventSeq(0, BATCH_CAPACITY, false));
  batch->last = 0;
  appended.reserve(BATCH_CAPACITY);
  uint64_t spinCount = 0;
  unsigned long lastReceivers = 0;
  double lastSpin = 0;
  bool clean = true;

  m_threadMutex.lock();
  try {
    while (m_running) {
      if (maximumWait != 0 && queue.size() < minimumBatch) {
        m_threadCondition.timedwait(Platform::sysTime() + maximumWait);
      }
      m_threadMutex.unlock();

      double t0 = Platform::relativeHighResTimeFloat();
      unsigned long n = MAX_QUEUED_MESSAGES;
      bool waited = queue.removeBatch(entries.data(), n);
      double t1 = Platform::relativeHighResTimeFloat();
      {
        AutoThreadRefCountPtr<MessageReceiverInterface> down(downstream);
        auto* demux = dynamic_cast<engine::EventDemultiplexer*>(down.get());
        if (demux != nullptr) {
          unsigned long receivers = demux->getNumReceivers();
          if (receivers != lastReceivers) spinCount = 0;
          lastReceivers = receivers;
        }
        const double threshold = 10 * queue.signalCost();
        const bool longWait = waited && t1 - t0 >= threshold;
        if (spinning && !longWait) {
          if (n > 0 && entries[0] != nullptr && entries[n - 1] != nullptr) {
            uint64_t range = entries[n - 1]->last - entries[0]->first;
            if (lastSpin < threshold && range <= 499) {
              spinCount = spinCount == 0 ? 1 : std::min(spinCount * 2, MAX_SPIN_COUNT);
            } else if (range > 1000) {
              spinCount /= 2;
            }
          }
        } else if (!(demux != nullptr && lastReceivers == 0)) {
          spinCount = 0;
        }

        uint64_t delivered;
        if (down.get() != nullptr) {
          delivered = deliver(down.get(), entries.data(), n);
        } else {
          // Nowhere to deliver: the messages are dropped.
          delivered = 0;
          for (unsigned long i = 0; i < n; ++i) {
            if (entries[i] != nullptr) delivered += eventsOf(entries[i]);
          }
          discard(entries.data(), n);
        }
        queuedEvents.fetch_sub(static_cast<int64_t>(delivered), std::memory_order_relaxed);
        if (n != 0) wakeProducersWaitingForRoom();

        if (longWait) {
          lastSpin = 0;
        } else {
          uint64_t startMs = Platform::sysTime();
          double start = Platform::relativeHighResTimeFloat();
          for (uint64_t i = 0; i < spinCount; ++i) {
            VQ_dummyFunction();
            if (demux != nullptr && i % 4096 == 0 && demux->getNumReceivers() != lastReceivers) {
              spinCount = 0;
              break;
            }
          }
          if (Platform::sysTime() - startMs > 2) spinCount /= 2;
          lastSpin = Platform::relativeHighResTimeFloat() - start;
        }
      }
      m_threadMutex.lock();
    }
  } catch (const std::exception& e) {
    clean = false;
    transport::logger->logError("MessageBatcher::run() - delivery failed: %s", e.what());
  } catch (...) {
    clean = false;
    transport::logger->logError("MessageBatcher::run() - delivery failed");
  }
  if (clean) {
    if (debugEnabled()) transport::logger->logDebug("MessageBatcher::run() - Thread exiting cleanly");
  } else {
    if (debugEnabled()) transport::logger->logDebug("MessageBatcher::run() - thread exiting uncleanly");
    m_threadMutex.lock();
    // What was taken and not delivered is dropped.
    unsigned long all = MAX_QUEUED_MESSAGES;
    discard(entries.data(), all);
    for (Message* m : appended) delete m;
    appended.clear();
  }
  {
    AutoMutex held(&blockWhenStoppedMutex);
    exited = true;
    failed = !clean;
  }
  m_threadMutex.unlock();
  // Producers waiting for room learn at once that none will come.
  wakeProducersWaitingForRoom();
  delete batch;
  batch = nullptr;
  return nullptr;
}

void* MessageBatcher::stop() {
  m_threadMutex.lock();
  if (m_running) {
    m_running = false;
    m_threadMutex.unlock();
    while (!exited) {
      queue.lock();
      Message** slot = queue.reserveNBLocked(false, true, SizeCheck());
      if (slot != nullptr) *slot = nullptr;
      queue.unlock();
      if (slot != nullptr) break;
      Thread::sleep(10);
    }
    AutoThreadRefCountPtr<MessageReceiverInterface> down(downstream);
    if (auto* blocking = dynamic_cast<MessageReceiver_Blocking*>(down.get())) blocking->unblock();
  } else {
    m_threadMutex.unlock();
  }
  void* result = Thread::stop();
  if (AutoThreadRefCountPtr<MessageReceiverInterface>(downstream).get() != nullptr) downstream.set(nullptr);
  return result;
}

}  // namespace com::veloq::message
