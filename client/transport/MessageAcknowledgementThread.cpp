/*
 * Wakes at the earlier of two deadlines, or at once when asked, and turns the requests recorded in
 * the registered sender proxies into AckJobs for the message thread pool. run() decides whether
 * ACKs, NAKs or both are due and passes that to cycle(), which walks the senders. Registration and
 * the walk share m_senderMutex, while the wake-up flag works with the thread's own mutex and
 * condition.
 */
#include "transport/MessageAcknowledgementThread.h"

#include <algorithm>
#include <vector>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/DisconnectionInProgressException.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/AckJob.h"
#include "transport/MessageConnection.h"
#include "transport/MessagingLog.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::corba {

using logging::LoggingService;

namespace {

using transport::messagingLog;

// Periods are in seconds, the unit of sysTimeFloat(); run() multiplies by 1000 for its wait.
constexpr double kAckPeriod = 0.1f;
constexpr double kNakPeriod = 0.1f;
constexpr double kNakRepeat = 0.5;

}  // namespace

MessageAcknowledgementThread::MessageAcknowledgementThread()
    : Thread("MessageAckThread", false, ThreadAttr(1024 * 1024)) {}

MessageAcknowledgementThread::~MessageAcknowledgementThread() = default;

// The flag is stored before the mutex is taken, and run() tests it while holding that mutex. The
// thread therefore either sees the flag and skips its wait, or is already waiting when the signal
// comes.
void MessageAcknowledgementThread::immediateAck() {
  m_immediate.store(true, std::memory_order_release);
  AutoMutex lock(&m_threadMutex);
  m_threadCondition.signal();
}

void MessageAcknowledgementThread::addSender(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy) {
  AutoMutex lock(&m_senderMutex);
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.addSender() - sender ID = %lu:%lu", ids.physicalId,
      ids.logicalId);
  m_senders[ids] = proxy;
}

// An ID that is not registered is ignored, so removal can be repeated.
void MessageAcknowledgementThread::removeSender(ComponentIDTuple ids) {
  IntrusivePtr<MessageSender_Proxy> removed;  // dropped after the lock
  AutoMutex lock(&m_senderMutex);
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.removeSender() - sender ID = %lu:%lu", ids.physicalId,
      ids.logicalId);
  auto it = m_senders.find(ids);
  if (it == m_senders.end()) return;
  removed = std::move(it->second);
  m_senders.erase(it);
}

void MessageAcknowledgementThread::addSenderLocked(ComponentIDTuple ids,
                                                   const IntrusivePtr<MessageSender_Proxy>& proxy) {
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.addSenderLocked() - sender ID = %lu:%lu", ids.physicalId,
      ids.logicalId);
  m_senders[ids] = proxy;
}

void MessageAcknowledgementThread::removeSenderLocked(ComponentIDTuple ids) {
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.removeSenderLocked() - sender ID = %lu:%lu",
      ids.physicalId, ids.logicalId);
  // The caller holds other references (the receiver's map), so this never
  // deletes the proxy under the lock.
  m_senders.erase(ids);
}

void* MessageAcknowledgementThread::run() {
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.run() - thread started");
  double nextAck = Platform::sysTimeFloat();
  double nextNak = nextAck;
  m_lastNakTime = nextAck;
  while (true) {
    {
      AutoMutex lock(&m_threadMutex);
      if (!m_running) break;
      if (!m_immediate.load(std::memory_order_acquire))
        m_threadCondition.timedwait(static_cast<unsigned long>(std::min(nextAck, nextNak) * 1000));
      if (!m_running) break;
    }
    // The wait deadline is cut to whole milliseconds, so the thread can wake slightly early: a
    // deadline of 100.1004 s waits until 100100 ms. The added 1.5 ms turns 100.1000 into 100.1015,
    // which is past the deadline.
    double now = Platform::sysTimeFloat() + 0.0015;
    bool doAck;
    bool doNak;
    // The flag is cleared before the cycle, so a request made during the cycle causes another one.
    if (m_immediate.exchange(false, std::memory_order_acq_rel)) {
      doAck = doNak = true;
      nextAck = now + kAckPeriod;
      nextNak = now + kNakPeriod;
    } else {
      doAck = now >= nextAck;
      if (doAck) nextAck = now + kAckPeriod;
      doNak = now >= nextNak;
      if (doNak) nextNak = now + kNakPeriod;
    }
    cycle(doAck, doNak, now);
  }
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.run() - thread exiting");
  return nullptr;
}

void MessageAcknowledgementThread::cycle(bool doAck, bool doNak, double now) {
  AutoMutex lock(&m_senderMutex);
  std::vector<ComponentIDTuple> ids;
  // The map can change while m_senderMutex is released below, so the walk uses a copy of the IDs
  // and looks each one up again.
  for (auto& entry : m_senders) ids.push_back(entry.first);
  for (ComponentIDTuple id : ids) {
    auto it = m_senders.find(id);
    if (it == m_senders.end()) continue;
    IntrusivePtr<MessageSender_Proxy> proxy = it->second;
    {
      // The proxy's mutex is taken before m_senderMutex is let go, and dropped at the end of this
      // block before m_senderMutex is taken again, which keeps the lock order.
      AutoMutex proxyLock(&proxy->m_mutex);
      lock.release();
      IntrusivePtr<AckJob> job;
      // An ACK goes ahead of a NAK: with 120 requested and 100 sent, the job acknowledges 120 and
      // the NAK waits for a later cycle.
      if (doAck && proxy->m_lastAckRequest > proxy->m_lastAckSent && !proxy->m_ackJobPending) {
        job.reset(new AckJob(proxy, proxy->m_lastAckRequest, false, 0), "MessageAcknowledgementThread");
      } else if (doNak && (proxy->m_lastNakRequest > proxy->m_lastNakSent || now - m_lastNakTime > kNakRepeat) &&
                 proxy->m_lastNakRequest > proxy->m_lastSent && !proxy->m_draining && !proxy->m_ackJobPending) {
        job.reset(new AckJob(proxy, proxy->m_lastNakRequest, true, proxy->m_lastLowestReplayRequest),
                  "MessageAcknowledgementThread");
        m_lastNakTime = now;
      }
      if (job) {
        proxy->m_ackJobPending = true;
        transport::MessageConnection::getThreadPool()->runJob(job.get());
      }
    }
    lock.reacquire();
  }
}

}  // namespace com::veloq::corba
