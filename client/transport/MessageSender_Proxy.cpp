/*
 * Takes numbered messages from a remote sender, puts them in sequence and shows them to the local
 * receiver, while acknowledgements, channel changes and pings go the other way. sendMessageImpl
 * shows a message at once when it continues m_lastSent and otherwise parks it in m_queue, which
 * drainLocked empties as gaps fill. m_mutex guards this state but is let go around calls to the
 * receiver and the remote side; m_activeClient and m_activeRemote count the work going on
 * meanwhile. connect makes and registers a proxy; disconnect marks it, waits in quiesce for both
 * counters to reach zero, then unregisters it.
 */
#include "transport/MessageSender_Proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <exception>
#include <string>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/DisconnectionInProgressException.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageLogText.h"
#include "message/MessageReceiverInterface.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "transport/MessagingLog.h"
#include "transport/AsynchronousDisconnectorThread.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/OutOfBandSenderImpl.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::transport {

using logging::LoggingService;
using message::DisconnectionInProgressException;
using message::MessagingException;

namespace {

using transport::messagingLog;

// The message text is built only for a TRACE line that is written.
bool traceEnabled() {
  logging::TreeLoggingService* node = msgliblogger->node();
  return node == nullptr || node->isEnabled(LoggingService::TRACE);
}

bool isInjectFragment(int type) {
  return type == message::MESSAGETYPE_INJECT_VUZEZEZOVUVER || type == message::MESSAGETYPE_INJECT_ZIVO ||
         type == message::MESSAGETYPE_INJECT_VIZ;
}

const char* injectTypeName(int type) {
  if (type == message::MESSAGETYPE_INJECT_VUZEZEZOVUVER) return "Vuzezezovuver";
  if (type == message::MESSAGETYPE_INJECT_ZIVO) return "ZIvo";
  return "VIZ";
}

// ["a","b"]
std::string channelList(const std::vector<std::string>& channels) {
  std::string text = "[";
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) text += ",";
    text += "\"" + channels[i] + "\"";
  }
  return text + "]";
}

}  // namespace

std::atomic<uint64_t> MessageSender_Proxy::nextConnectionId{1};

const char* const MessageSender_Proxy_Callback::CALLBACK_NAME = "MessageSender_Proxy";

bool MessageSender_Proxy::EarlierRange::operator()(const QueuedMessage& a, const QueuedMessage& b) const {
  // Strict order by whole ranges. Two ranges that overlap are neither earlier nor later, so the
  // queue treats them as equal and refuses the second: 5-8 against 7-10 gives 8 < 7 and 10 < 5,
  // both false. The queue therefore holds disjoint ranges in rising order, which the walks below
  // rely on.
  return a.message->last < b.message->first;
}

MessageSender_Proxy::MessageSender_Proxy(const IntrusivePtr<ControlConnection>& control,
                                         const IntrusivePtr<MessageConnection>& message,
                                         message::MessageReceiverInterface* receiver, ComponentIDTuple& ids,
                                         float timeoutSeconds)
    : m_ids(ids),
      m_localIds(control->getLocalIds()),
      m_control(control.get(), "MessageSender_Proxy"),
      m_message(message.get(), "MessageSender_Proxy"),
      m_receiver(receiver),
      m_timeout(timeoutSeconds),
      m_remoteProcessName(control->getProcessName()) {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::MessageSender_Proxy() timeout = %f secs",
      static_cast<double>(m_timeout));
  m_control->addCallback(MessageSender_Proxy_Callback::CALLBACK_NAME, new MessageSender_Proxy_Callback());
  if (m_message) m_message->addCallback(MessageSender_Proxy_Callback::CALLBACK_NAME, new MessageSender_Proxy_Callback());
}

MessageSender_Proxy::~MessageSender_Proxy() { deleteQueueLocked(); }

std::string MessageSender_Proxy::getRemoteAddress() const { return m_control->getRemoteAddress(); }
std::string MessageSender_Proxy::getRemoteHost() const { return m_control->getRemoteHost(); }
int MessageSender_Proxy::getRemotePort() const { return m_control->getRemotePort(); }

IntrusivePtr<ControlConnection> MessageSender_Proxy::getControlConnection(const char* who) const {
  return IntrusivePtr<ControlConnection>(m_control.get(), who);
}

IntrusivePtr<MessageConnection> MessageSender_Proxy::getMessageConnection(const char* who) const {
  return IntrusivePtr<MessageConnection>(m_message.get(), who);
}

std::string MessageSender_Proxy::toString(const std::string& prefix) const {
  AutoMutex lock(&m_mutex);
  std::string indent = prefix + "        ";
  return prefix + "MessageSender_Proxy: \n" + indent + "lastSent=" + std::to_string(m_lastSent) + "\n" + indent +
         "lastAckRequest=" + std::to_string(m_lastAckRequest) + "\n" + indent +
         "lastAckSent=" + std::to_string(m_lastAckSent) + "\n" + indent +
         "lastNakRequest=" + std::to_string(m_lastNakRequest) + "\n" + indent +
         "lastLowestReplayRequest=" + std::to_string(m_lastLowestReplayRequest) + "\n" + indent +
         "lastNakSent=" + std::to_string(m_lastNakSent) + "\n";
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

IntrusivePtr<MessageSender_Proxy> MessageSender_Proxy::connect(const IntrusivePtr<ControlConnection>& control,
                                                               const IntrusivePtr<MessageConnection>& message,
                                                               message::MessageReceiverInterface* receiver,
                                                               ComponentIDTuple& ids,
                                                               const std::vector<std::string>& channels, bool flag) {
  // A caller may hand in a message connection; if not, one is opened to the server address that
  // the control connection knows. created remembers which case applies, because a failure here may
  // close only a connection that this call opened.
  IntrusivePtr<MessageConnection> connection(message.get(), "MessageSender_Proxy::connect");
  bool created = false;
  try {
    if (!connection) {
      connection = Connection::make<MessageConnection>("MessageSender_Proxy::connect",
                                                       control->getServerHost().c_str(), control->getServerPort(),
                                                       control->getLocalIds());
      created = true;
      connection->negotiate(true);
      connection->start();
    }
    ids = control->getComponentIDs();
  } catch (...) {
    if (created) connection->close();
    throw;
  }

  control->setSenderPending(true);
  bool requested = false;
  IntrusivePtr<MessageSender_Proxy> proxy;
  // Closes a connection opened here only while the remote side has not yet accepted the receiver,
  // then lets the failure out as an exception.
  auto fail = [&](const std::string& text, bool rethrow) {
    control->setSenderPending(false);
    if (created && !requested) connection->close();
    proxy.reset();
    messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.connect() - %s", text);
    // A bare throw works because fail is called only from inside a handler; it passes on the
    // exception being handled with its own type, where throwing a copy of e would lose a derived
    // class.
    if (rethrow) throw;
    throw MessagingException(text);
  };
  try {
    // A sender that still lists these ids would refuse them as already connected, as
    // MessageSenderImpl::connectReceiver does, so the old entry is removed first, uncleanly.
    if (control->isStillConnectedReceiver()) {
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.connect() - still connected remotely, will try disconnecting");
      control->disconnectReceiver(false, "Inconsistent connection state when about to connect");
    } else {
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.connect() - not connected remotely, good");
    }
    bool unused = false;
    ids = connection->connectReceiver(control->getLocalIds(), nullptr, channels, flag, false, unused, false, 0);
    requested = true;
    proxy.reset(new MessageSender_Proxy(control, connection, receiver, ids,
                                        static_cast<float>(TimeoutHelper::TIMEOUT_DEFAULT)),
                "MessageSender_Proxy::connect");
    corba::MessageReceiverImpl::registerConnection(ids, proxy);
    corba::OutOfBandSenderImpl::senderConnected(control->getProcessName().c_str(), control->getRemoteAddress().c_str(), ids);
    messagingLog(LoggingService::DEBUG, "Successfully connected to the sender.");
  } catch (const MessagingException& e) {
    fail(e.what(), true);
  } catch (const std::exception& e) {
    fail(std::string("Caught unexpected exception: ") + e.what(), false);
  } catch (...) {
    fail("Caught unknown exception", false);
  }
  control->setSenderPending(false);
  return proxy;
}

void MessageSender_Proxy::disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) {
  corba::MessageReceiverImpl::disconnectSenderProxy(m_ids, getConnectionId(), clean, reason, notifyRemote);
}

void MessageSender_Proxy::disconnect() { disconnect(true, "Other party requested disconnection"); }

bool MessageSender_Proxy::isDisconnecting() {
  AutoMutex lock(&m_mutex);
  return m_disconnecting;
}

void MessageSender_Proxy::disconnect(bool clean, const char* reason) { disconnect(clean, reason, true); }

void MessageSender_Proxy::disconnect(bool clean, const char* reason, bool notifyRemote) {
  if (clean) messagingLog(LoggingService::DEBUG, "disconnecting cleanly");
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::disconnect()");
  bool announce = false;
  {
    AutoMutex lock(&m_mutex);
    if (!m_disconnecting) {
      m_disconnecting = true;
      announce = true;
    }
  }
  if (announce) corba::OutOfBandSenderImpl::senderDisconnected(m_remoteProcessName.c_str(), getRemoteAddress().c_str(), m_ids);
  if (notifyRemote) {
    try {
      m_control->disconnectReceiver(clean, reason);
    } catch (const MessagingException& e) {
      messagingLog(LoggingService::DEBUG,
          "MessageSender_Proxy.disconnect() - Caught exception in MessageSender.disconnectReceiver() : %s", e.what());
    }
  }
  quiesce();
  // removeSenderProxy may drop the last other reference; this one keeps the object, its mutex and
  // its connections alive until the function returns. self is declared before lock, so the mutex
  // is unlocked before the reference goes.
  IntrusivePtr<MessageSender_Proxy> self(this, "MessageSenderProxy::disconnect");
  if (corba::MessageReceiverImpl::removeSenderProxy(m_ids, getConnectionId()))
    messagingLog(LoggingService::DEBUG, "Removed %lu", m_ids.physicalId);
  AutoMutex lock(&m_mutex);
  m_control->removeCallback(MessageSender_Proxy_Callback::CALLBACK_NAME);
  if (m_message) m_message->removeCallback(MessageSender_Proxy_Callback::CALLBACK_NAME);
}

// Sets the flag first, so that startActivityLocked refuses new work and the counters can only
// fall; then stops the incoming messages, and only then waits for the work already begun.
void MessageSender_Proxy::quiesce() {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::quiesce(%p) Starting", static_cast<void*>(this));
  {
    AutoMutex lock(&m_mutex);
    m_disconnecting = true;
  }
  if (m_message) {
    m_message->close();
    m_message->waitForClose();
  }
  AutoMutex lock(&m_mutex);
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::quiesce(%p) Got lock", static_cast<void*>(this));
  deleteQueueLocked();
  // Waits for one counter to reach zero. m_mutex has to be let go for each wait, because the
  // finishing thread needs it to lower the counter, and it is taken again before the counter is
  // read. The copy serves the log line, which is written without m_mutex.
  auto waitFor = [&](uint32_t& counter, Condition& condition, const char* waiting, const char* signalled) {
    while (counter != 0) {
      uint32_t current = counter;
      lock.release();
      {
        AutoMutex quiesceLock(&m_quiesceMutex);
        messagingLog(LoggingService::DEBUG, waiting, static_cast<void*>(this), current);
        // Bounded: a broadcast missed between the test and the wait costs
        // at most this delay.
        if (condition.timedwaitRelative(500)) messagingLog(LoggingService::DEBUG, signalled, static_cast<void*>(this));
      }
      lock.reacquire();
    }
  };
  waitFor(m_activeClient, m_quiesceClientCondition,
          "MessageSender_Proxy::quiesce(%p) Waiting for m_activeClient to be zero (currently %u)",
          "MessageSender_Proxy::quiesce(%p) m_quiesceClientCondition signalled");
  waitFor(m_activeRemote, m_quiesceRemoteCondition,
          "MessageSender_Proxy::quiesce(%p) Waiting for m_activeRemote to be zero (currently %u)",
          "MessageSender_Proxy::quiesce(%p) m_quiesceRemoteCondition signalled");
}

// Hands the disconnection to another thread. A delivery that called disconnect itself would wait
// in quiesce for the m_activeClient it still holds and never return.
void MessageSender_Proxy::asyncDisconnect(bool clean, const char* reason, bool notifyRemote) {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::asyncDisconnect");
  if (m_asyncDisconnectRequested) return;
  m_asyncDisconnectRequested = true;
  corba::AsynchronousDisconnectorThread::asyncDisconnect(m_ids, getConnectionId(),
                                                        corba::AsynchronousDisconnectorThread::SENDER, clean, reason,
                                                        notifyRemote);
}

void MessageSender_Proxy::setReceiverCallback(message::MessageReceiverInterface* receiver) {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::setReceiverCallback(%p)", static_cast<void*>(receiver));
  // The store is made under the condition's mutex, so it cannot fall between the test and the wait
  // in waitForCallbackToBeSet and leave that thread asleep. A null receiver wakes nobody, as the
  // waiters would only go back to waiting.
  AutoMutex lock(&m_callbackCondMutex);
  m_receiver.store(receiver, std::memory_order_release);
  if (receiver != nullptr) m_callbackCondition.broadcast();
}

void MessageSender_Proxy::waitForCallbackToBeSet() {
  AutoMutex lock(&m_callbackCondMutex);
  while (receiver() == nullptr) m_callbackCondition.wait();
}

IntrusivePtr<RefCountedObject> MessageSender_Proxy::getReceiverCallbackImpl() const {
  AutoMutex lock(&m_mutex);
  auto* counted = dynamic_cast<RefCountedObject*>(receiver());
  return IntrusivePtr<RefCountedObject>(counted, "MessageReceiver_Proxy::getReceiverCallbackImpl");
}

// ---------------------------------------------------------------------------
// Activity counting

bool MessageSender_Proxy::startClientLocked() {
  return startActivityLocked("startClientLocked", "m_activeClient", m_activeClient);
}

bool MessageSender_Proxy::startRemoteLocked() {
  return startActivityLocked("startRemoteLocked", "m_activeRemote", m_activeRemote);
}

void MessageSender_Proxy::finishClientLocked() {
  finishActivityLocked("finishClientLocked", "m_activeClient", m_activeClient);
  wakeQuiescer(m_activeClient, m_quiesceClientCondition,
               "MessageSender_Proxy::finishClientLocked(%p) broadcasting m_quiesceClientCondition");
}

void MessageSender_Proxy::finishRemoteLocked() {
  finishActivityLocked("finishRemoteLocked", "m_activeRemote", m_activeRemote);
  wakeQuiescer(m_activeRemote, m_quiesceRemoteCondition,
               "MessageSender_Proxy::finishRemoteLocked(%p) Broadcasting m_quiesceRemoteCondition");
}

// The caller holds m_mutex, so the flag test and the count are one step against quiesce. False
// means that nothing was counted and no finish call may follow.
bool MessageSender_Proxy::startActivityLocked(const char* operation, const char* counterName, uint32_t& counter) {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::%s(%p) %lu", operation, static_cast<void*>(this),
      m_ids.physicalId);
  if (m_disconnecting) return false;
  ++counter;
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::%s(%p) %s now %u", operation, static_cast<void*>(this),
      counterName, counter);
  return true;
}

void MessageSender_Proxy::finishActivityLocked(const char* operation, const char* counterName, uint32_t& counter) {
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::%s(%p) %lu", operation, static_cast<void*>(this),
      m_ids.physicalId);
  // Exactly one call for each successful start: the counter is unsigned, and one too many would
  // turn 0 into 4294967295 and leave quiesce waiting.
  --counter;
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::%s(%p) %s now %u", operation, static_cast<void*>(this),
      counterName, counter);
}

void MessageSender_Proxy::wakeQuiescer(uint32_t counter, Condition& condition, const char* format) {
  if (counter != 0 || !m_disconnecting) return;
  AutoMutex quiesceLock(&m_quiesceMutex);
  messagingLog(LoggingService::DEBUG, format, static_cast<void*>(this));
  condition.broadcast();
}

// ---------------------------------------------------------------------------
// Requests to the sender

template <typename Request>
void MessageSender_Proxy::remoteRequest(const char* failureReason, Request request) {
  // Common frame of the requests below. The activity is counted under m_mutex, which is then let
  // go for the remote call so that deliveries go on; the count makes quiesce wait for the request
  // meanwhile.
  AutoMutex lock(&m_mutex);
  if (!startRemoteLocked()) throw DisconnectionInProgressException("Disconnection in progress");
  lock.release();
  try {
    request();
  } catch (...) {
    lock.reacquire();
    finishRemoteLocked();
    // Any failure is taken as a broken connection: an unclean disconnection is asked for in the
    // background, and the caller still gets the original exception.
    asyncDisconnect(false, failureReason, true);
    throw;
  }
  lock.reacquire();
  finishRemoteLocked();
}

void MessageSender_Proxy::addChannels(const std::vector<std::string>& channels) {
  remoteRequest("Caught REMOTE exception from addChannels() on remote sender",
                [&] { m_control->addChannels(channels, nullptr); });
}

void MessageSender_Proxy::removeChannels(const std::vector<std::string>& channels) {
  remoteRequest("Caught REMOTE exception from removeChannels() on remote sender",
                [&] { m_control->removeChannels(channels, nullptr); });
}

void MessageSender_Proxy::removeAllChannels() {
  remoteRequest("Caught REMOTE exception from removeAllChannels() on remote sender",
                [&] { m_control->removeAllChannels(nullptr); });
}

void MessageSender_Proxy::sendError(unsigned long seq, ErrorLevel level, const char* text) {
  {
    AutoMutex lock(&m_mutex);
    // An error report for a message also counts as an acknowledgement for the slow check. The
    // maximum keeps a report on an older message, say 40 when 45 is noted, from moving the mark
    // back.
    m_highestAck = std::max<uint64_t>(m_highestAck, seq);
  }
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendError() - %s", text != nullptr ? text : "");
  remoteRequest("Caught remote exception from sendError() on remote sender",
                [&] { m_control->sendError(seq, static_cast<int>(level), text); });
}

void MessageSender_Proxy::ping() {
  AutoMutex lock(&m_mutex);
  pingLocked(lock);
}

void MessageSender_Proxy::pingLocked(AutoMutex& lock) {
  // The lock comes in held and is held again on every way out, including the exceptions. Unlike
  // remoteRequest, a failed ping asks for no disconnection here; the caller gets the exception and
  // decides.
  if (!startRemoteLocked()) throw DisconnectionInProgressException("Cannot ping, disconnection in progress");
  lock.release();
  bool connected = false;
  try {
    m_control->ping();
    // The other side may answer the ping and yet no longer list this receiver, so that is asked
    // too; the answer is acted on only after the activity has been ended.
    connected = m_control->isStillConnectedReceiver();
    if (m_message) m_message->ping();
  } catch (...) {
    lock.reacquire();
    finishRemoteLocked();
    messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.pingLocked() - forwarding exception from ping");
    throw;
  }
  lock.reacquire();
  finishRemoteLocked();
  if (!connected) throw MessagingException("Not connected any more");
}

// Asks this sender to stop sending the channels to another receiver, which is named to the remote
// side by that receiver's control connection. Both proxies are counted as busy during the call, so
// neither can finish quiescing under it. The two mutexes are taken one after the other and not
// together, which leaves no lock order between them to break.
void MessageSender_Proxy::remoteRemoveChannels(const IntrusivePtr<message::MessageReceiverRemoteInterface>& receiver,
                                               const std::vector<std::string>& channels) {
  auto* receiverProxy = dynamic_cast<MessageReceiver_Proxy*>(receiver.get());
  ComponentIDTuple receiverIds = receiver->getComponentIDs();
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::remoteRemoveChannels() Receiver %lu/%lu  and sender %lu/%lu on channels %s",
      receiverIds.physicalId, receiverIds.logicalId, m_ids.physicalId, m_ids.logicalId, channelList(channels));
  if (receiverProxy == nullptr) throw MessagingException("Receiver is being in the process of being disconnected");
  AutoMutex lock(&m_mutex);
  IntrusivePtr<ControlConnection> receiverControl = receiverProxy->getControlConnection("SenderProxy:RemoteRemoveChannels");
  if (!startRemoteLocked()) throw MessagingException("Sender is being in the process of being disconnected");
  lock.release();
  {
    AutoMutex receiverLock(&receiverProxy->mutex());
    if (!receiverProxy->startRemoteLocked()) {
      receiverLock.release();
      lock.reacquire();
      finishRemoteLocked();
      throw MessagingException("Receiver is being in the process of being disconnected");
    }
  }
  auto finishBoth = [&] {
    {
      AutoMutex receiverLock(&receiverProxy->mutex());
      receiverProxy->finishRemoteLocked();
    }
    lock.reacquire();
    finishRemoteLocked();
  };
  try {
    m_control->removeChannels(channels, receiverControl);
  } catch (const MessagingException& e) {
    finishBoth();
    throw MessagingException(std::string("Unable to perform third-party channel removal: ") + e.what());
  } catch (...) {
    messagingLog(LoggingService::DEBUG, "MessageSender_Proxy::remoteRemoveChannels() - Caught unexpected exception");
    finishBoth();
    asyncDisconnect(false, "Caught unknown exception attempting third-party channel removal", true);
    throw MessagingException("Caught unexpected exception attempting third-party channel removal");
  }
  finishBoth();
}

// ---------------------------------------------------------------------------
// Slow-receiver detection

void MessageSender_Proxy::setMaximumOutstanding(bool enabled, double maxSeconds) {
  AutoMutex lock(&m_mutex);
  // Samples taken under the old limit would mislead the new one, so the ring and its clock start
  // afresh. The period is half the limit: 60 seconds give periods of 30.
  std::fill(std::begin(m_samples), std::end(m_samples), 0);
  m_periodStart = 0;
  m_ringIndex = 0;
  m_slowCheckEnabled = enabled;
  m_slowCheckPeriod = maxSeconds * 0.5;
}

// Keeps the highest delivered number in a ring of three slots, one per period, and reports
// slowness when the oldest slot is above the highest acknowledgement. With a period of 30,
// m_periodStart 100 and the time at 165, two periods have passed: the start moves to 160 and the
// last sample is copied into two slots. Samples of 40, 0, 0 with index 0 thus become 40, 40, 40,
// so an acknowledgement of 35 means slow and 40 does not.
bool MessageSender_Proxy::isSlowLocked() {
  if (m_slowCheckPeriod == 0 || m_periodStart == 0) return false;
  double elapsed = Platform::sysTimeFloat() - m_periodStart;
  if (elapsed > m_slowCheckPeriod) {
    double periods = std::floor(elapsed / m_slowCheckPeriod);
    m_periodStart += periods * m_slowCheckPeriod;
    // After many quiet periods every slot holds the last sample: three
    // advances are enough.
    int steps = periods >= 3 ? 3 : static_cast<int>(periods);
    uint64_t current = m_samples[m_ringIndex];
    for (int i = 0; i < steps; ++i) {
      m_ringIndex = (m_ringIndex + 1) % 3;
      m_samples[m_ringIndex] = current;
    }
  }
  uint64_t oldest = m_samples[(m_ringIndex + 1) % 3];
  messagingLog(LoggingService::DEBUG,
      "Check for slow sender. tx=%p, rbptr=%ld, oldestSeqnum=%lu, highestAck=%lu, lastSent=%f, tdelta=%f",
      static_cast<void*>(this), m_ringIndex, oldest, m_highestAck, m_periodStart, elapsed);
  return oldest > m_highestAck;
}

bool MessageSender_Proxy::checkSlowLocked() {
  if (!m_slowCheckEnabled || !isSlowLocked()) return false;
  char seconds[64];
  Platform::float64ToChar8(seconds, m_slowCheckPeriod * 4.0);
  char text[256];
  std::snprintf(text, sizeof text,
                "The sender has been disconnected as this application is too slow (no acknowledgement for a "
                "message within %s seconds)",
                seconds);
  asyncDisconnect(false, text, true);
  return true;
}

void MessageSender_Proxy::recordDeliveredLocked(uint64_t last) {
  if (last <= m_highestReceived) return;
  m_highestReceived = last;
  if (m_periodStart == 0) {
    m_periodStart = Platform::sysTimeFloat();
  } else {
    // Called for its side effect of moving the ring on to the current period. Stored before that,
    // the new number would land in an older slot and look as if it had waited longer than it has.
    isSlowLocked();
  }
  m_samples[m_ringIndex] = m_highestReceived;
}

// ---------------------------------------------------------------------------
// Ordering and delivery

void MessageSender_Proxy::checkInvariants() const {
  // Acknowledgements sent may not run ahead of those requested or of what was delivered, nor NAKs
  // sent ahead of those requested. A breach is only logged, and work goes on.
  if (m_lastAckSent <= m_lastAckRequest && m_lastAckSent <= m_lastSent && m_lastNakSent <= m_lastNakRequest) return;
  messagingLog(LoggingService::CRIT, "MessageSender_Proxy.checkInvariants() - Invariant check failed for sender physical ID %lu",
      m_ids.physicalId);
  messagingLog(LoggingService::CRIT,
      "MessageSender_Proxy.checkInvariants() - lastSent = %lu, lastAckReq = %lu, lastAck = %lu, lastNakReq = %lu, "
      "lastNak = %lu",
      m_lastSent, m_lastAckRequest, m_lastAckSent, m_lastNakRequest, m_lastNakSent);
}

void MessageSender_Proxy::deleteQueueLocked() {
  for (const QueuedMessage& queued : m_queue) delete queued.message;
  m_queue.clear();
}

message::Message* MessageSender_Proxy::piece(const Message& msg, uint64_t from, uint64_t to) {
  // Cuts the events from..to, both included, out of msg into a new message that the caller owns.
  // For msg 10-20 and the range 13-15 the offset is 3 and the count 3. from must not be below
  // msg.first, or the unsigned subtraction wraps.
  auto* events = new message::EventSeq(*msg.getEventSeq(), static_cast<unsigned>(from - msg.first),
                                       static_cast<unsigned>(to - from + 1));
  return new Message(from, events);
}

void MessageSender_Proxy::queuePieceLocked(const Message& msg, uint64_t from, uint64_t to, bool ackRequested) {
  Message* part = piece(msg, from, to);
  if (m_queue.insert(QueuedMessage{part, ackRequested}).second) return;
  std::string queue;
  for (const QueuedMessage& queued : m_queue)
    queue += "[" + std::to_string(queued.message->first) + "-" + std::to_string(queued.message->last) + "],";
  messagingLog(LoggingService::WARN, "Unable to insert message %lu-%lu into queue %s something is wrong.", from, to, queue);
  delete part;
}

// Queues just those numbers of msg that are neither delivered nor already queued. done is the
// highest number accounted for so far. With m_lastSent 10, msg 8-20 and 13-14 in the queue, the
// entry leaves 11-12 missing in front of it, so that piece is queued; done becomes 14, and the
// tail 15-20 follows.
void MessageSender_Proxy::queueNewEventsLocked(const Message& msg, bool ackRequested) {
  const uint64_t first = msg.first;
  const uint64_t last = msg.last;
  uint64_t done = m_lastSent;
  for (auto it = m_queue.begin(); it != m_queue.end() && done < last;) {
    const uint64_t entryFirst = it->message->first;
    const uint64_t entryLast = it->message->last;
    ++it;  // an insertion below lands before this entry and never moves it
    if (entryFirst > first && entryFirst >= done + 2) {
      uint64_t from = std::max(first, done + 1);
      uint64_t to = std::min(last, entryFirst - 1);
      queuePieceLocked(msg, from, to, ackRequested);
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessageLocked() - Added subsequence, seqnos %lu-%lu to queue",
          from, to);
    }
    done = std::max(done, entryLast);
  }
  if (done < last) {
    uint64_t from = std::max(first, done + 1);
    queuePieceLocked(msg, from, last, ackRequested);
    messagingLog(LoggingService::DEBUG,
        "MessageSender_Proxy.sendMessageLocked() - Added tail subsequence, seqnos %lu-%lu to queue", from, last);
  }
}

void MessageSender_Proxy::sendMessageImpl(Message* msg, bool ackRequested) {
  // Comes before m_mutex is taken, as the wait has no time limit and other threads need that
  // mutex. msg itself is not kept: it is shown directly or copied for the queue.
  waitForCallbackToBeSet();
  AutoMutex lock(&m_mutex);
  if (!startClientLocked()) return;
  checkInvariants();
  if (traceEnabled()) {
    std::ostringstream text;
    text << *msg;
    messagingLog(LoggingService::TRACE, "MessageSender_Proxy::sendMessageImpl() Received message %s from receiver %lu/%lu",
        text.str(), m_ids.physicalId, m_ids.logicalId);
  }
  if (checkSlowLocked()) {
    finishClientLocked();
    return;
  }
  const uint64_t first = msg->first;
  const uint64_t last = msg->last;
  messagingLog(LoggingService::DEBUG,
      "MessageSender_Proxy.sendMessageLocked() - Received seqnos %lu-%lu from sender %lu in message %p", first, last,
      m_ids.physicalId, static_cast<void*>(msg));

  // The next number in sequence is shown straight from msg, without a copy. It may fill the gap in
  // front of queued messages, so the queue is looked at afterwards.
  if (first == m_lastSent + 1) {
    try {
      showMessageProxy(lock, *msg, ackRequested);
    } catch (...) {
      checkInvariants();
      finishClientLocked();
      throw;
    }
    checkInvariants();
    // The activity ends before the acknowledgement is sent, and a new one has to be started for
    // the queue; a disconnection begun in between refuses it, and the queue is left to quiesce.
    finishClientLocked();
    if (ackRequested) immediateAckLocked(lock);
    if (m_queue.empty() || !startClientLocked()) return;
  } else {
    auto* copy = new Message(*msg);
    if (copy->type != message::SEND_EVENTS) {
      // Only event messages carry a range; others stand for one number, and a wider range would
      // keep the numbers behind it out of the queue.
      if (first != last) {
        messagingLog(LoggingService::WARN,
            "MessageSender_Proxy.sendMessageLocked() - Got non-event message with seqnos %lu-%lu: Collapsed this to %lu",
            first, last, first);
        copy->last = first;
      }
      if (first <= m_lastSent || !m_queue.insert(QueuedMessage{copy, ackRequested}).second) {
        messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessageLocked() - Discarded duplicate message with seqno %lu",
            first);
        delete copy;
      }
    } else if (first > m_lastSent && m_queue.insert(QueuedMessage{copy, ackRequested}).second) {
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessage() - added seqnos %lu-%lu directly to queue", first,
          last);
    } else {
      queueNewEventsLocked(*copy, ackRequested);
      delete copy;
    }
  }

  // m_mutex is let go during each delivery, so a second thread can get here while a first one
  // drains. It leaves its message in the queue, which the draining thread looks at again after
  // every delivery; two drainers could show messages out of order.
  if (!m_draining) {
    try {
      drainLocked(lock);
    } catch (...) {
      checkInvariants();
      finishClientLocked();
      throw;
    }
  }
  checkInvariants();
  finishClientLocked();
  if (ackRequested) immediateAckLocked(lock);
}

void MessageSender_Proxy::drainLocked(AutoMutex& lock) {
  m_draining = true;
  // Clears the flag also when the receiver throws; otherwise no later message would drain the
  // queue. showMessageProxy takes the lock again before it throws, so the flag changes under
  // m_mutex.
  struct ClearDraining {
    bool& flag;
    ~ClearDraining() { flag = false; }
  } clearDraining{m_draining};
  auto headFirst = [&]() -> uint64_t { return m_queue.empty() ? 0 : m_queue.begin()->message->first; };
  messagingLog(LoggingService::DEBUG,
      "MessageSender_Proxy.sendMessageLocked(%lu) - Before: qHead = %lu, lastSent = %lu, receiver=%p",
      m_ids.physicalId, headFirst(), m_lastSent, static_cast<void*>(receiver()));
  uint64_t delivered = 0;
  while (!m_queue.empty()) {
    QueuedMessage head = *m_queue.begin();
    // A head beyond the next number means that something is missing in front of it. With
    // m_lastSent 12, a head of 14-16 stops the loop, 13-15 is shown whole, 10-15 is cut to 13-15
    // and 10-12 is dropped.
    if (head.message->first > m_lastSent + 1 || receiver() == nullptr) break;
    messagingLog(LoggingService::DEBUG,
        "MessageSender_Proxy.sendMessageLocked(%lu) - Considering sending queued events: qHead = %p, %lu, lastSent = "
        "%lu, receiver=%p",
        m_ids.physicalId, static_cast<void*>(head.message), head.message->first, m_lastSent,
        static_cast<void*>(receiver()));
    // Taken out before it is shown, since the queue can change while the lock is released; owned
    // then deletes the message on every path, also when the receiver throws.
    m_queue.erase(m_queue.begin());
    std::unique_ptr<Message> owned(head.message);
    if (head.message->first == m_lastSent + 1) {
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessageLocked(%lu) - Transferring: qHead = %lu (%p), lastSent = %lu",
          m_ids.physicalId, head.message->first, static_cast<void*>(head.message), m_lastSent);
      showMessageProxy(lock, *head.message, head.ackRequested);
      if (++delivered % 1000 == 0)
        messagingLog(LoggingService::INFO, "MessageSender_Proxy.sendMessageLocked(%lu) - Processed %lu messages, queue length now %lu",
            m_ids.physicalId, delivered, static_cast<uint64_t>(m_queue.size()));
    } else if (head.message->last > m_lastSent) {
      std::unique_ptr<Message> part(piece(*head.message, m_lastSent + 1, head.message->last));
      messagingLog(LoggingService::DEBUG,
          "MessageSender_Proxy.sendMessageLocked(%lu) - Transferring subsequence with seqnos %lu-%lu from queue",
          m_ids.physicalId, part->first, part->last);
      showMessageProxy(lock, *part, head.ackRequested);
    } else {
      messagingLog(LoggingService::DEBUG,
          "MessageSender_Proxy.sendMessageLocked(%lu) - Discarded duplicate queued message with seqnos %lu-%lu",
          m_ids.physicalId, head.message->first, head.message->last);
    }
  }
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessageLocked(%lu) - After: qHead = %lu, lastSent = %lu",
      m_ids.physicalId, headFirst(), m_lastSent);
  if (!m_queue.empty()) {
    uint64_t gapEnd = m_queue.begin()->message->first - 1;
    // A remaining head of 16-18 puts the end of the gap at 15. The mark is only recorded here, not
    // sent, and it never moves back.
    if (gapEnd > m_lastNakRequest) {
      messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendMessageLocked() - Requesting NAK for seqnos %lu-%lu from sender %lu",
          m_lastAckSent + 1, gapEnd, m_ids.physicalId);
      m_lastNakRequest = gapEnd;
    }
  }
}

void MessageSender_Proxy::showMessageProxy(AutoMutex& lock, const Message& msg, bool ackRequested) {
  const int type = msg.type;
  std::string error;
  // Fragments of one inject must come in an unbroken run with the same id and type. A fragment of
  // id 7 that is not the last opens the run, and the last fragment of id 7 closes it; id 8 or an
  // ordinary message inside the run is an error. An inject made of a single fragment leaves no run
  // open.
  if (isInjectFragment(type)) {
    const message::InjectFragment* fragment = msg.getInjectFragment();
    if (m_injectInProgress) {
      if (fragment->injectId != m_injectId) {
        error = "Got inject fragment with wrong id; got " + std::to_string(fragment->injectId) + ", expecting " +
                std::to_string(m_injectId);
      } else if (type != m_injectType) {
        error = std::string("Got inject fragment with wrong type; got ") + injectTypeName(type) + ", expecting " +
                injectTypeName(m_injectType);
      } else if (fragment->isLastFragment) {
        m_injectInProgress = false;
      }
    } else if (!fragment->isLastFragment) {
      m_injectId = fragment->injectId;
      m_injectType = type;
      m_injectInProgress = true;
    }
  } else if (m_injectInProgress) {
    error = std::string("Got unexpected message type; expecting ") + injectTypeName(m_injectType) + " inject fragment";
  }

  // The receiver does not see the message, and m_lastSent keeps its value, so the messages behind
  // it are not taken as next in sequence while the disconnection is on its way.
  if (!error.empty()) {
    messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.showMessageProxy() - %s", error);
    asyncDisconnect(false, error.c_str(), true);
    recordDeliveredLocked(msg.last);
    return;
  }
  // Moved on before the lock is released: a repeat of this message that arrives during showMessage
  // is then seen as a duplicate. The lock is released so that sendAck, which takes m_mutex, can
  // run while the receiver handles the message.
  m_lastSent = msg.last;
  lock.release();
  try {
    receiver()->showMessage(msg, ackRequested);
  } catch (...) {
    // Callers touch guarded state while they handle the exception, so the lock has to be held
    // again. The message counts as delivered although the receiver failed.
    lock.reacquire();
    recordDeliveredLocked(msg.last);
    throw;
  }
  lock.reacquire();
  recordDeliveredLocked(msg.last);
}

// ---------------------------------------------------------------------------
// Acknowledgements

void MessageSender_Proxy::immediateAckLocked(AutoMutex& lock) {
  uint64_t now = Platform::sysTime();
  // The first acknowledgement after a pause goes out without waiting for the answer, while one
  // that follows closely waits: with the last at 100, a call at 103 does not wait and one at 102
  // does.
  bool noWait = now - m_lastImmediateAckTime > 2;
  m_lastImmediateAckTime = now;
  try {
    sendAckLocked(lock, m_lastAckRequest, false, 0, noWait);
  } catch (const MessagingException&) {
    // The acknowledgement thread acknowledges again later.
  }
}

void MessageSender_Proxy::sendAck(unsigned long seq, bool nak, unsigned long lowest) {
  AutoMutex lock(&m_mutex);
  if (m_disconnecting) throw DisconnectionInProgressException("Disconnection in progress");
  if (!nak) m_highestAck = std::max<uint64_t>(m_highestAck, seq);
  checkInvariants();
  messagingLog(LoggingService::DEBUG, "MessageSender_Proxy.sendAck() - Requesting %s for seqno %lu to sender %lu",
      nak ? "NAK" : "ACK", seq, m_ids.physicalId);
  if (nak) {
    m_lastNakRequest = std::max<uint64_t>(m_lastNakRequest, seq);
    m_lastLowestReplayRequest = std::max<uint64_t>(m_lastLowestReplayRequest, lowest);
  } else {
    m_lastAckRequest = std::max<uint64_t>(m_lastAckRequest, seq);
  }
  checkInvariants();
  // Without an owed acknowledgement the request is just recorded, for a later send to pick up.
  // With m_ackOwed 50, a request for 48 returns here and one for 50 goes on; the mark is cleared
  // before the lock is released, so a second thread does not send for it again.
  if (nak || m_ackOwed == 0 || m_lastAckRequest < m_ackOwed) return;
  // The sender waits for this one: it goes now, not on the timer, written
  // without waiting for the answer so that the receiver is not held up.
  m_ackOwed = 0;
  try {
    sendAckLocked(lock, m_lastAckRequest, false, 0, true);
  } catch (const MessagingException&) {
    // The acknowledgement thread acknowledges again later.
  }
}

void MessageSender_Proxy::sendAckLocked(AutoMutex& lock, uint64_t seq, bool nak, uint64_t lowest, bool noWait) {
  // The lock is held on entry and on every exit, and the send is counted as remote activity. A
  // failure leaves the requested numbers as they are, so a later call can send again.
  if (!startRemoteLocked()) throw DisconnectionInProgressException("Disconnection in progress");
  checkInvariants();
  lock.release();
  try {
    m_control->sendAck(seq, nak, lowest, noWait);
  } catch (...) {
    lock.reacquire();
    finishRemoteLocked();
    throw;
  }
  lock.reacquire();
  checkInvariants();
  finishRemoteLocked();
}

void MessageSender_Proxy::sendRequestedAck() {
  AutoMutex lock(&m_mutex);
  sendAckLocked(lock, m_lastAckRequest, false, 0, false);
}

void MessageSender_Proxy::acknowledgeWhenDelivered(uint64_t seq) {
  AutoMutex lock(&m_mutex);
  // sendAck raises m_lastAckRequest and looks at m_ackOwed under m_mutex,
  // as this does the other way round: one of the two sees the other, so the
  // acknowledgement is never left to the timer.
  if (m_lastAckRequest >= seq) {
    immediateAckLocked(lock);
    return;
  }
  m_ackOwed = std::max(m_ackOwed, seq);
}

// ---------------------------------------------------------------------------
// Lost control connection

void MessageSender_Proxy_Callback::connectionClosed(Connection* connection) {
  // The same callback class is registered on the message connection; there the cast gives null and
  // the event is ignored, so only the loss of the control connection ends the proxy here.
  auto* control = dynamic_cast<ControlConnection*>(connection);
  if (control == nullptr) return;
  IntrusivePtr<MessageSender_Proxy> proxy = control->waitForSenderProxy("MS_Proxy_CloseCallback");
  if (proxy) proxy->disconnectFromRemote(false, "Connection closed", false);
}

}  // namespace com::veloq::transport
