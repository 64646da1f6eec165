/*
 * Pings remote peers from a thread of its own and disconnects those that fail. Each round walks
 * one of two maps through the reap template, with ReceiverKind or SenderKind supplying the log
 * texts and the disconnect call. A round pings with the map lock released, gathers the failures
 * and disconnects them after the walk. The thread and stop() coordinate through m_pinged,
 * m_stopping and m_finished, which are guarded by the base class's m_threadMutex, so a stop can
 * find the link that holds the thread up and close it.
 */
#include "transport/MessagingConnectionReaper.h"

#include <utility>
#include <vector>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/DisconnectionInProgressException.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "transport/ControlConnection.h"
#include "transport/MessagingLog.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSenderImpl.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::corba {

using logging::LoggingService;

namespace {

using transport::messagingLog;

// In seconds. run() adds it to the current time and converts the sum to milliseconds, giving an
// absolute deadline: at 1000.0 s the wait ends at 1005000 ms.
constexpr double kReapPeriod = 5.0;

}  // namespace

// Made at load, before any reaper can exist.
ThreadRefCountPtr<MessagingConnectionReaper> MessagingConnectionReaper::threadRefCount;

MessagingConnectionReaper::MessagingConnectionReaper()
    : Thread("MessagingConnectionReaper", false, ThreadAttr(1024 * 1024)) {
  threadRefCount.set(this);
}

MessagingConnectionReaper::~MessagingConnectionReaper() = default;

void MessagingConnectionReaper::addSenderLocked(ComponentIDTuple ids,
                                                const IntrusivePtr<transport::MessageSender_Proxy>& proxy) {
  m_senders[ids] = proxy;
}

// The map's reference is dropped while the caller still holds m_senderMutex; removeSender drops it
// after unlocking. Ids that are not in the map are ignored.
void MessagingConnectionReaper::removeSenderLocked(ComponentIDTuple ids) { m_senders.erase(ids); }

void MessagingConnectionReaper::addReceiverLocked(ComponentIDTuple ids,
                                                  const IntrusivePtr<transport::MessageReceiver_Proxy>& proxy) {
  m_receivers[ids] = proxy;
}

void MessagingConnectionReaper::removeReceiverLocked(ComponentIDTuple ids) { m_receivers.erase(ids); }

// Waits before it works, so the first round comes about five seconds after the start. The lock is
// confined to the inner block because the rounds call notePinged, which takes m_threadMutex
// itself.
void* MessagingConnectionReaper::run() {
  messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - thread started");
  while (true) {
    {
      AutoMutex lock(&m_threadMutex);
      // Catches a stop that came during the last round, when nobody was waiting on the condition
      // to be woken; without it the thread would sleep another full period.
      if (!m_running) break;
      m_threadCondition.timedwait(static_cast<unsigned long>((Platform::sysTimeFloat() + kReapPeriod) * 1000));
      // Tells a wake-up for a stop from the end of the period, so that no round begins after the
      // stop.
      if (!m_running) break;
    }
    reapReceivers();
    reapSenders();
  }
  messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - thread exiting");
  AutoMutex lock(&m_threadMutex);
  // Set under the mutex that stop() waits with, so stop() either sees the flag or is already
  // waiting and gets the broadcast.
  m_finished = true;
  m_threadCondition.broadcast();
  return nullptr;
}

// Decides the race with stop(): m_stopping and m_pinged change under one mutex, so either stop()
// sees the link and can close it, or the ping is refused before it begins.
bool MessagingConnectionReaper::notePinged(const IntrusivePtr<transport::ControlConnection>& link) {
  AutoMutex lock(&m_threadMutex);
  // Clearing with an empty link is accepted even while stopping; otherwise stop() would wait out
  // the grace for a ping that had already ended.
  if (link && m_stopping) return false;
  m_pinged = link;
  if (!link) m_threadCondition.broadcast();
  return true;
}

void* MessagingConnectionReaper::stop() {
  {
    AutoMutex lock(&m_threadMutex);
    // Never cleared again, so a reaper that has been stopped cannot be put back to work. It must
    // be set before the wait below, or a new ping could begin after stop() had seen none.
    m_stopping = true;
  }
  // Only a ping under way can keep the thread past the signal.
  signal();
  IntrusivePtr<transport::ControlConnection> unanswered;
  {
    BoundedWait grace = BoundedWait::within(kStopAnswerGrace);
    AutoMutex lock(&m_threadMutex);
    // Ends early when the thread has finished or no ping is under way. If the grace runs out
    // first, the copy of m_pinged keeps the link alive once the mutex is released.
    if (!grace.wait(m_threadCondition, [this] { return m_finished || !m_pinged; })) unanswered = m_pinged;
  }
  if (unanswered) {
    messagingLog(LoggingService::WARN,
                 "MessagingConnectionReaper - %s did not answer a ping within %lld ms of the stop: its link is closed",
                 unanswered->getRemoteAddress().c_str(), static_cast<long long>(kStopAnswerGrace.count()));
    // Closed without m_threadMutex, which the reaper thread needs in notePinged to report that its
    // ping is over.
    unanswered->close();
    m_closedUnanswered = true;
  }
  void* result = Thread::stop();
  // The maps are swapped into locals so that the proxies are released when stop() returns, with
  // neither map lock held.
  std::map<ComponentIDTuple, IntrusivePtr<transport::MessageSender_Proxy>> senders;
  std::map<ComponentIDTuple, IntrusivePtr<transport::MessageReceiver_Proxy>> receivers;
  {
    AutoMutex lock(&m_senderMutex);
    senders.swap(m_senders);
  }
  {
    AutoMutex lock(&m_receiverMutex);
    receivers.swap(m_receivers);
  }
  threadRefCount.reset();
  return result;
}

namespace {

// The texts and the disconnection of reaped receivers and senders.
struct ReceiverKind {
  // reap() passes fixed arguments with each text, so the two kinds must keep the same conversions
  // in the same order: pending, for instance, takes the physical id, the seconds and the reason.
  static constexpr const char* skipping = "MessagingConnectionReaper.run() - Skipping receiver %lu (pending disconnection)";
  static constexpr const char* good = "MessagingConnectionReaper.run() - Good connection to receiver %lu";
  static constexpr const char* inProgress = "MessagingConnectionReaper.run() - Receiver %lu: %s";
  static constexpr const char* pending =
      "MessagingConnectionReaper.run() - pending disconnect: Unable to contact receiver %lu (after %f seconds): %s";
  static constexpr const char* unreachable =
      "MessagingConnectionReaper.run() - Unable to contact receiver %lu (after %f seconds): %s";
  static constexpr const char* undisconnected =
      "MessagingConnectionReaper.run() - Unable to disconnect failed receiver %lu:%lu: %s";
  static constexpr const char* wentAway =
      "MessagingConnectionReaper - receiver went away while we were pinging it, ignoring";
  static void disconnect(message::ComponentIDTuple ids, uint64_t connectionId) {
    // The sides cross over: a remote receiver is the peer of a local sender, so MessageSenderImpl
    // disconnects it.
    MessageSenderImpl::disconnectReceiverProxy(ids, connectionId, false, "Unable to ping remote receiver", true);
  }
};

// Mirror of ReceiverKind; remote senders are disconnected through MessageReceiverImpl.
struct SenderKind {
  static constexpr const char* skipping = "MessagingConnectionReaper.run() - Skipping sender %lu (pending disconnection)";
  static constexpr const char* good = "MessagingConnectionReaper.run() - Good connection to sender %lu";
  static constexpr const char* inProgress = "MessagingConnectionReaper.run() - Sender %lu: %s";
  static constexpr const char* pending =
      "MessagingConnectionReaper.run() - Pending disconnect: unable to contact sender %lu (after %f seconds): %s";
  static constexpr const char* unreachable =
      "MessagingConnectionReaper.run() - Unable to contact sender %lu (after %f seconds): %s";
  static constexpr const char* undisconnected =
      "MessagingConnectionReaper.run() - Unable to disconnect failed sender %lu:%lu: %s";
  static constexpr const char* wentAway =
      "MessagingConnectionReaper - sender went away while we were pinging it, ignoring";
  static void disconnect(message::ComponentIDTuple ids, uint64_t connectionId) {
    MessageReceiverImpl::disconnectSenderProxy(ids, connectionId, false, "Unable to ping remote sender", true);
  }
};

}  // namespace

// Takes the map lock, then a proxy's mutex, then lets go of the map lock for the ping. Adding and
// removing proxies therefore does not have to wait for a slow peer.
template <typename Kind, typename Proxy>
void MessagingConnectionReaper::reap(Mutex& mapMutex, std::map<ComponentIDTuple, IntrusivePtr<Proxy>>& proxies) {
  std::vector<std::pair<ComponentIDTuple, uint64_t>> failed;
  {
    AutoMutex lock(&mapMutex);
    std::vector<ComponentIDTuple> ids;
    // Only the ids are copied: the map can change whenever its lock is released, which would make
    // a kept iterator unsafe to advance.
    for (auto& entry : proxies) ids.push_back(entry.first);
    for (ComponentIDTuple id : ids) {
      auto it = proxies.find(id);
      // The proxy may have been removed while an earlier one was being pinged.
      if (it == proxies.end()) continue;
      // This reference keeps the proxy, and the mutex locked below, alive if its map entry is
      // removed during the ping.
      IntrusivePtr<Proxy> proxy = it->second;
      uint64_t physicalId = id.physicalId;
      {
        AutoMutex proxyLock(&proxy->mutex());
        if (proxy->isDisconnectingLocked()) {
          messagingLog(LoggingService::DEBUG, Kind::skipping, physicalId);
        } else if (!notePinged(proxy->getControlConnection("MessagingConnectionReaper"))) {
          // Stopping: no further peer is pinged.
          return;
        } else {
          lock.release();
          double start = Platform::sysTimeFloat();
          try {
            proxy->pingLocked(proxyLock);
            proxy->checkSlowLocked();
            messagingLog(LoggingService::DEBUG, Kind::good, physicalId);
          } catch (const message::DisconnectionInProgressException& e) {
            messagingLog(LoggingService::DEBUG, Kind::inProgress, physicalId, e.what());
          } catch (const message::MessagingException& e) {
            double seconds = Platform::sysTimeFloat() - start;
            // Asked again because a disconnection may have begun since the first check. It lowers
            // the log level, but the proxy is added to failed either way.
            if (proxy->isDisconnectingLocked()) {
              messagingLog(LoggingService::DEBUG, Kind::pending, physicalId, seconds, e.what());
            } else {
              messagingLog(LoggingService::WARN, Kind::unreachable, physicalId, seconds, e.what());
            }
            failed.emplace_back(id, proxy->getConnectionId());
          }
          notePinged({});
        }
      }
      // Placed after the proxy's mutex is out of scope: taking the map lock while holding it would
      // reverse the lock order.
      lock.reacquire();
    }
  }
  // Runs with neither the map lock nor a proxy's mutex held, since the implementation classes take
  // locks of their own.
  for (auto& [id, connectionId] : failed) {
    try {
      Kind::disconnect(id, connectionId);
    } catch (const message::MessagingException& e) {
      AutoMutex lock(&mapMutex);
      // Ids that have left the map mean that someone else finished the removal meanwhile, so the
      // error is logged at DEBUG only.
      if (proxies.count(id) != 0) {
        messagingLog(LoggingService::WARN, Kind::undisconnected, id.physicalId, id.logicalId, e.what());
      } else {
        messagingLog(LoggingService::DEBUG, Kind::wentAway);
      }
    }
  }
}

void MessagingConnectionReaper::reapReceivers() { reap<ReceiverKind>(m_receiverMutex, m_receivers); }

void MessagingConnectionReaper::reapSenders() { reap<SenderKind>(m_senderMutex, m_senders); }

void MessagingConnectionReaper::addSender(ComponentIDTuple ids,
                                          const IntrusivePtr<transport::MessageSender_Proxy>& proxy) {
  AutoMutex lock(&m_senderMutex);
  addSenderLocked(ids, proxy);
}

void MessagingConnectionReaper::removeSender(ComponentIDTuple ids) {
  IntrusivePtr<transport::MessageSender_Proxy> removed;  // dropped after the lock
  AutoMutex lock(&m_senderMutex);
  auto it = m_senders.find(ids);
  if (it == m_senders.end()) return;
  // Moving the reference out leaves erase() an empty pointer to destroy. Locals go in reverse
  // order, so the lock is released before removed lets go of the proxy.
  removed = std::move(it->second);
  m_senders.erase(it);
}

void MessagingConnectionReaper::addReceiver(ComponentIDTuple ids,
                                            const IntrusivePtr<transport::MessageReceiver_Proxy>& proxy) {
  AutoMutex lock(&m_receiverMutex);
  addReceiverLocked(ids, proxy);
}

void MessagingConnectionReaper::removeReceiver(ComponentIDTuple ids) {
  IntrusivePtr<transport::MessageReceiver_Proxy> removed;  // dropped after the lock
  AutoMutex lock(&m_receiverMutex);
  auto it = m_receivers.find(ids);
  // Removing ids that are already gone is allowed and changes nothing.
  if (it == m_receivers.end()) return;
  removed = std::move(it->second);
  m_receivers.erase(it);
}

}  // namespace com::veloq::corba
