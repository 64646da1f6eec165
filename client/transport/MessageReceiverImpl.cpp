#include "transport/MessageReceiverImpl.h"

#include <exception>
#include <map>
#include <memory>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "threads/ThreadException.h"
#include "transport/MessagingLog.h"
#include "transport/ControlConnection.h"
#include "transport/MessageAcknowledgementThread.h"
#include "transport/MessageConnection.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::corba {

using logging::LoggingService;
using message::MessagingException;
using transport::MessageSender_Proxy;

namespace {

using transport::messagingLog;

// The process-wide state of the receiving side.
struct State {
  message::ConnectionCallbackInterface* callbacks = nullptr;
  IntrusivePtr<MessagingConnectionReaper> reaperThread;
  IntrusivePtr<MessageAcknowledgementThread> ackThread;
  std::unique_ptr<char> servant;
  bool shuttingDown = false;
  Mutex senderMutex{"MessageReceiverImpl::senderMutex"};
  std::unique_ptr<Quiescer> quiescer = std::make_unique<Quiescer>("MessageReceiverImpl::quiescer");
  std::map<message::ComponentIDTuple, IntrusivePtr<MessageSender_Proxy>> proxySenderMap;
};

State& state() {
  // Never destroyed: threads may reach it until the process ends.
  static State* s = new State();
  return *s;
}

// The registration locks, in their order; either thread may be missing.
class RegistrationLocks {
 public:
  RegistrationLocks()
      : m_reaper(state().reaperThread ? &state().reaperThread->senderMutex() : nullptr),
        m_ack(state().ackThread ? &state().ackThread->senderMutex() : nullptr),
        m_sender(&state().senderMutex) {}

  // Lets go of all three, in the reverse order.
  void release() {
    m_sender.release();
    m_ack.release();
    m_reaper.release();
  }
  // Takes all three again, in their order.
  void reacquire() {
    m_reaper.reacquire();
    m_ack.reacquire();
    m_sender.reacquire();
  }

 private:
  AutoMutex m_reaper;
  AutoMutex m_ack;
  AutoMutex m_sender;
};

const char* kShuttingDown = "Messaging library shutting down";

}  // namespace

void MessageReceiverImpl::Init(message::ConnectionCallbackInterface* callbacks,
                               IntrusivePtr<MessagingConnectionReaper> reaper) {
  State& s = state();
  s.callbacks = callbacks;
  s.reaperThread = IntrusivePtr<MessagingConnectionReaper>(reaper.get(), "MessagingConnectionReaper");
  s.servant = std::make_unique<char>(0);
  if (!s.ackThread) s.ackThread.reset(new MessageAcknowledgementThread(), "MessageAcknowledgementThread");
  try {
    s.ackThread->start();
  } catch (const ThreadException& e) {
    messagingLog(LoggingService::CRIT, "MessageReceiverImpl.Init() - Failed to start acknowledgement thread: %s", e.what());
  }
}

void* MessageReceiverImpl::GetImplementation() { return state().servant.get(); }

message::ComponentIDTuple MessageReceiverImpl::connectSender(
    ComponentIDTuple ids, const IntrusivePtr<transport::ControlConnection>& control,
    const IntrusivePtr<transport::MessageConnection>& message, const std::vector<std::string>& channels,
    bool& replyFlag, bool& secondFlag, bool requestFlag, bool& thirdFlag, uint64_t& startSeq, bool localFlag) {
  State& s = state();
  messagingLog(LoggingService::DEBUG, "MessageReceiverImpl.connectSender() - sender is from %s", control->getRemoteAddress());
  messagingLog(LoggingService::DEBUG, "MessageReceiverImpl.connectSender() - sender server is %s:%d", control->getServerHost(),
      control->getServerPort());
  messagingLog(LoggingService::DEBUG, "MRI.connectSender(%lu, %lu, %p, %s)", ids.physicalId, ids.logicalId,
      static_cast<void*>(control.get()), requestFlag ? "true" : "false");
  {
    AutoMutex lock(&s.senderMutex);
    if (s.shuttingDown) throw MessagingException(kShuttingDown);
    if (s.proxySenderMap.count(ids) != 0) {
      const char* text = "The sender is already connected to this receiver";
      messagingLog(LoggingService::WARN, "MessageReceiverImpl.connectSender() - %s", text);
      throw MessagingException(text);
    }
  }
  IntrusivePtr<MessageSender_Proxy> proxy(
      new MessageSender_Proxy(control, message, nullptr, ids,
                              static_cast<float>(transport::TimeoutHelper::TIMEOUT_DEFAULT)),
      "MessageReceiverImpl::connectSender");
  auto refuse = [](const std::string& text) {
    messagingLog(LoggingService::WARN, "MessageReceiverImpl.connectSender() - %s", text);
    throw MessagingException(text);
  };
  try {
    Quiescer::AutoOperation operation(*s.quiescer);
    std::string processName = control->getProcessName();
    std::string address = control->getRemoteAddress();
    message::ConnectionCallbackInterface::ConnectedState connected;
    connected.componentIDs = ids;
    connected.channels = channels;
    connected.localFlag = localFlag;
    connected.incoming = true;
    message::MessageReceiverInterface* receiver = nullptr;
    try {
      receiver = s.callbacks->senderConnected(
          IntrusivePtr<message::MessageSenderRemoteInterface>(proxy.get(), "IntrusivePtr"), connected);
    } catch (const MessagingException& e) {
      refuse(std::string("Client refused connection: ") + e.what());
    } catch (...) {
      refuse("Caught unknown exception in client connection callback");
    }
    replyFlag = connected.disconnectWhenSlow;
    thirdFlag = false;
    startSeq = 0;
    secondFlag = false;
    proxy->setReceiverCallback(receiver);
    OutOfBandSenderImpl::senderConnected(processName.c_str(), address.c_str(), ids);
    registerConnection(ids, proxy);
  } catch (const Quiescer::AutoOperation::Exception&) {
    throw MessagingException(kShuttingDown);
  }
  return control->getLocalIds();
}

void MessageReceiverImpl::registerConnection(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy) {
  RegistrationLocks locks;
  proxy->setConnectionId(MessageSender_Proxy::nextConnectionId.fetch_add(1));
  addSenderProxyLocked(ids, proxy);
}

void MessageReceiverImpl::addSenderProxyLocked(ComponentIDTuple ids, const IntrusivePtr<MessageSender_Proxy>& proxy) {
  State& s = state();
  s.proxySenderMap.emplace(ids, IntrusivePtr<MessageSender_Proxy>(proxy.get(), "MessageReceiverImpl::senderMap"));
  if (s.ackThread) s.ackThread->addSenderLocked(ids, proxy);
  if (s.reaperThread) s.reaperThread->addSenderLocked(ids, proxy);
  proxy->getControlConnection("MessageReceiverImpl::addSenderProxyLocked")->setSenderProxy(proxy);
  if (auto message = proxy->getMessageConnection("MessageReceiverImpl::addSenderProxyLocked")) message->setSenderProxy(proxy);
}

bool MessageReceiverImpl::removeSenderProxy(ComponentIDTuple ids, uint64_t connectionId) {
  RegistrationLocks locks;
  return removeSenderProxyLocked(ids, connectionId);
}

bool MessageReceiverImpl::removeSenderProxyLocked(ComponentIDTuple ids, uint64_t connectionId) {
  State& s = state();
  auto it = s.proxySenderMap.find(ids);
  if (it == s.proxySenderMap.end() || it->second->getConnectionId() != connectionId) return false;
  IntrusivePtr<MessageSender_Proxy> proxy = it->second;
  proxy->getControlConnection("MessageReceiverImpl::removeSenderProxyLocked")->setSenderProxy(nullptr);
  if (auto message = proxy->getMessageConnection("MessageReceiverImpl::removeSenderProxyLocked"))
    message->setSenderProxy(nullptr);
  {
    AutoMutex proxyLock(&proxy->mutex());
    if (s.reaperThread) s.reaperThread->removeSenderLocked(ids);
    if (s.ackThread) s.ackThread->removeSenderLocked(ids);
  }
  s.proxySenderMap.erase(it);
  return true;
}

void MessageReceiverImpl::requestImmediateAck(ComponentIDTuple, uint64_t) {
  if (state().ackThread) state().ackThread->immediateAck();
}

bool MessageReceiverImpl::disconnectSenderProxy(ComponentIDTuple ids, uint64_t connectionId, bool clean,
                                                const char* reason, bool notifyRemote) {
  State& s = state();
  const char* why = reason != nullptr ? reason : "";
  IntrusivePtr<MessageSender_Proxy> proxy;
  {
    AutoMutex lock(&s.senderMutex);
    messagingLog(LoggingService::DEBUG, "MessageReceiverImpl.disconnectSender(%lu:%lu, %s, %s)", ids.physicalId, ids.logicalId,
        clean ? "clean" : "dirty", why);
    auto it = s.proxySenderMap.find(ids);
    if (it == s.proxySenderMap.end()) {
      const char* text = "The sender was not already connected to this receiver";
      messagingLog(LoggingService::DEBUG, "MessageReceiverImpl.disconnectSender() - %s", text);
      throw MessagingException(text);
    }
    proxy = IntrusivePtr<MessageSender_Proxy>(it->second.get(), "MessageReceiverImpl::disconnectSenderProxy");
    AutoMutex proxyLock(&proxy->mutex());
    if (connectionId != 0 && connectionId != proxy->getConnectionId()) {
      const char* text = "The sender has already re-connected to this receiver";
      messagingLog(LoggingService::WARN, "MessageReceiverImpl.disconnectReceiver() - %s", text);
      throw MessagingException(text);
    }
    if (proxy->isDisconnectingLocked()) return false;
    proxy->markDisconnectingLocked();
  }
  OutOfBandSenderImpl::senderDisconnected(proxy->getRemoteProcessName().c_str(), proxy->getRemoteAddress().c_str(), ids);
  proxy->quiesce();
  {
    RegistrationLocks locks;
    if (s.proxySenderMap.count(ids) == 0) return false;
  }
  try {
    Quiescer::AutoOperation operation(*s.quiescer);
    proxy->waitForCallbackToBeSet();
    message::ConnectionCallbackInterface::DisconnectedState disconnected;
    disconnected.componentIDs = proxy->getComponentIDs();
    disconnected.clean = clean;
    disconnected.reason = why;
    try {
      s.callbacks->senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface>(proxy.get(), "IntrusivePtr"),
                                      disconnected);
    } catch (const MessagingException& e) {
      messagingLog(LoggingService::WARN, "MessageReceiverImpl.disconnectSender() - %s", e.what());
    } catch (...) {
      messagingLog(LoggingService::WARN,
          "MessageReceiverImpl.disconnectSender() - Caught unknown exception in client disconnection callback");
    }
  } catch (const Quiescer::AutoOperation::Exception&) {
    throw MessagingException(kShuttingDown);
  }
  proxy->disconnect(clean, why, notifyRemote);
  return true;
}

void MessageReceiverImpl::Shutdown(bool clean) {
  State& s = state();
  s.servant.reset();
  if (s.ackThread) {
    try {
      s.ackThread->stop();
    } catch (const ThreadException& e) {
      messagingLog(LoggingService::INFO, "MessageReceiverImpl.Shutdown() - Failed to stop acknowledgement thread: %s", e.what());
    }
  }
  RegistrationLocks locks;
  s.shuttingDown = true;
  while (!s.proxySenderMap.empty()) {
    auto it = s.proxySenderMap.begin();
    ComponentIDTuple ids = it->first;
    messagingLog(LoggingService::INFO, "MessageReceiverImpl.Shutdown() - Disconnecting remote sender %lu:%lu", ids.physicalId,
        ids.logicalId);
    IntrusivePtr<MessageSender_Proxy> proxy = it->second;
    // Removed as a disconnection removes it, so that the acknowledgement
    // thread, the reaper and the connections drop their references too.
    removeSenderProxyLocked(ids, proxy->getConnectionId());
    locks.release();
    try {
      proxy->disconnect(clean, "Other party requested disconnection");
    } catch (const MessagingException& e) {
      messagingLog(LoggingService::WARN, "MessageReceiverImpl.Shutdown() - Caught exception while disconnecting remote sender %lu:%lu: %s",
          ids.physicalId, ids.logicalId, e.what());
    } catch (...) {
      messagingLog(LoggingService::WARN, "MessageReceiverImpl.Shutdown() - Caught unknown exception while disconnecting remote sender %lu:%lu",
          ids.physicalId, ids.logicalId);
    }
    locks.reacquire();
    proxy.reset();
  }
  locks.release();
  s.quiescer->quiesce();
}

IntrusivePtr<MessageSender_Proxy> MessageReceiverImpl::getSenderProxy(ComponentIDTuple ids) {
  State& s = state();
  AutoMutex lock(&s.senderMutex);
  auto it = s.proxySenderMap.find(ids);
  return it == s.proxySenderMap.end() ? IntrusivePtr<MessageSender_Proxy>() : it->second;
}

void MessageReceiverImpl::resetForTesting() {
  State& s = state();
  AutoMutex lock(&s.senderMutex);
  s.shuttingDown = false;
  s.quiescer = std::make_unique<Quiescer>("MessageReceiverImpl::quiescer");
}

}  // namespace com::veloq::corba
