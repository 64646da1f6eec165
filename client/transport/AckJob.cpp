/*
 * Sends one acknowledgement while holding the proxy's mutex, then updates the proxy's records
 * under that same lock. Exceptions from the send are turned into log lines, so control reaches the
 * end, where the pending flag is cleared.
 */
#include "transport/AckJob.h"

#include <algorithm>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/DisconnectionInProgressException.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessagingLog.h"

namespace com::veloq::corba {

using logging::LoggingService;
using transport::messagingLog;

AckJob::AckJob(const IntrusivePtr<transport::MessageSender_Proxy>& proxy, uint64_t seq, bool nak, uint64_t lowest)
    : m_proxy(proxy), m_seq(seq), m_nak(nak), m_lowest(lowest) {}

void AckJob::runJob() {
  transport::MessageSender_Proxy& proxy = *m_proxy;
  AutoMutex lock(&proxy.m_mutex);
  uint64_t physicalId = proxy.getComponentIDs().physicalId;
  messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.run() - Sending %s for seqno %lu to id %lu",
      m_nak ? "NACK" : "ACK", m_seq, physicalId);
  try {
    proxy.sendAckLocked(lock, m_seq, m_nak, m_lowest, false);
    // Reached only if the send did not throw. Taking the maximum keeps the record from moving
    // backwards: with 9 recorded, a job for 7 leaves 9.
    if (m_nak) {
      proxy.m_lastNakSent = std::max(proxy.m_lastNakSent, m_seq);
    } else {
      proxy.m_lastAckSent = std::max(proxy.m_lastAckSent, m_seq);
    }
  } catch (const message::DisconnectionInProgressException& e) {
    messagingLog(LoggingService::DEBUG, "MessageAcknowledgementThread.run() - Caught irrelevant exception sending ACK to %lu: %s",
        physicalId, e.what());
  } catch (const message::MessagingException& e) {
    // An exception that carries its own log level decides how loudly it is reported; otherwise it
    // is a warning.
    auto level = e.isLogLevelSet() ? static_cast<LoggingService::LogLevel>(e.getLogLevel()) : LoggingService::WARN;
    messagingLog(level, "MessageAcknowledgementThread.run() - Caught exception sending NAK to %lu: %s", physicalId, e.what());
  } catch (...) {
    messagingLog(LoggingService::WARN, "MessageAcknowledgementThread.run() - Caught unexpected exception sending NAK to %lu",
        physicalId);
  }
  // Still under the lock, so the flag and the recorded numbers change together for other holders
  // of the mutex.
  proxy.m_ackJobPending = false;
}

}  // namespace com::veloq::corba
