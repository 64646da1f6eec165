#include "transport/MessagingConnectionReaper.h"

#include <utility>
#include <vector>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/DisconnectionInProgressException.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/MessagingLog.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::corba {

using logging::LoggingService;

namespace {

using transport::messagingLog;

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

void MessagingConnectionReaper::removeSenderLocked(ComponentIDTuple ids) { m_senders.erase(ids); }

void MessagingConnectionReaper::addReceiverLocked(ComponentIDTuple ids,
                                                  const IntrusivePtr<transport::MessageReceiver_Proxy>& proxy) {
  m_receivers[ids] = proxy;
}

void MessagingConnectionReaper::removeReceiverLocked(ComponentIDTuple ids) { m_receivers.erase(ids); }

void* MessagingConnectionReaper::run() {
  messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - thread started");
  while (true) {
    {
      AutoMutex lock(&m_threadMutex);
      if (!m_running) break;
      m_threadCondition.timedwait(static_cast<unsigned long>((Platform::sysTimeFloat() + kReapPeriod) * 1000));
      if (!m_running) break;
    }
    reapSenders();
  }
  messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - thread exiting");
  return nullptr;
}

void* MessagingConnectionReaper::stop() {
  void* result = Thread::stop();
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

void MessagingConnectionReaper::reapSenders() {
  std::vector<std::pair<ComponentIDTuple, uint64_t>> failed;
  {
    AutoMutex lock(&m_senderMutex);
    std::vector<ComponentIDTuple> ids;
    for (auto& entry : m_senders) ids.push_back(entry.first);
    for (ComponentIDTuple id : ids) {
      auto it = m_senders.find(id);
      if (it == m_senders.end()) continue;
      IntrusivePtr<transport::MessageSender_Proxy> proxy = it->second;
      uint64_t physicalId = id.physicalId;
      {
        AutoMutex proxyLock(&proxy->mutex());
        if (proxy->isDisconnectingLocked()) {
          messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - Skipping sender %lu (pending disconnection)",
              physicalId);
        } else {
          lock.release();
          double start = Platform::sysTimeFloat();
          try {
            proxy->pingLocked(proxyLock);
            proxy->checkSlowLocked();
            messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - Good connection to sender %lu", physicalId);
          } catch (const message::DisconnectionInProgressException& e) {
            messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper.run() - Sender %lu: %s", physicalId, e.what());
          } catch (const message::MessagingException& e) {
            double seconds = Platform::sysTimeFloat() - start;
            if (proxy->isDisconnectingLocked()) {
              messagingLog(LoggingService::DEBUG,
                  "MessagingConnectionReaper.run() - Pending disconnect: unable to contact sender %lu (after %f seconds): %s",
                  physicalId, seconds, e.what());
            } else {
              messagingLog(LoggingService::WARN,
                  "MessagingConnectionReaper.run() - Unable to contact sender %lu (after %f seconds): %s", physicalId,
                  seconds, e.what());
            }
            failed.emplace_back(id, proxy->getConnectionId());
          }
        }
      }
      lock.reacquire();
    }
  }
  for (auto& [id, connectionId] : failed) {
    try {
      MessageReceiverImpl::disconnectSenderProxy(id, connectionId, false, "Unable to ping remote sender", true);
    } catch (const message::MessagingException& e) {
      AutoMutex lock(&m_senderMutex);
      if (m_senders.count(id) != 0) {
        messagingLog(LoggingService::WARN, "MessagingConnectionReaper.run() - Unable to disconnect failed sender %lu:%lu: %s",
            id.physicalId, id.logicalId, e.what());
      } else {
        messagingLog(LoggingService::DEBUG, "MessagingConnectionReaper - sender went away while we were pinging it, ignoring");
      }
    }
  }
}

}  // namespace com::veloq::corba
