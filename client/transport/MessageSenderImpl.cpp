/*
 * Runs the connection life of remote receivers over one process-wide State reached through
 * state(): Init fills it, connectReceiver adds a proxy to proxyReceiverMap, and
 * disconnectReceiverProxy or Shutdown takes it out. Changes to the map go through
 * RegistrationLocks, whereas look-ups take receiverMutex alone. addReceiverProxyLocked and
 * removeReceiverProxyLocked keep three places in step: the map, the reaper and the control
 * connection's reference to the proxy. Connection numbers tell successive connections under the
 * same ids apart. Init must come before the first connection, which calls the host through the
 * callbacks stored there.
 */
#include "transport/MessageSenderImpl.h"

#include <map>
#include <memory>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "transport/MessagingLog.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessagingConnectionReaper.h"
#include "transport/OutOfBandSenderImpl.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::corba {

using logging::LoggingService;
using message::MessagingException;
using transport::MessageReceiver_Proxy;

namespace {

using transport::messagingLog;

struct State {
  message::ConnectionCallbackInterface* callbacks = nullptr;
  IntrusivePtr<MessagingConnectionReaper> reaperThread;
  std::unique_ptr<char> servant;
  bool shuttingDown = false;
  Mutex receiverMutex{"MessageSenderImpl::receiverMutex"};
  // Held by pointer so that resetForTesting can put a new one in place of one that Shutdown has
  // already quiesced.
  std::unique_ptr<Quiescer> quiescer = std::make_unique<Quiescer>("MessageSenderImpl::quiescer");
  std::map<message::ComponentIDTuple, IntrusivePtr<MessageReceiver_Proxy>> proxyReceiverMap;
};

State& state() {
  // Never destroyed: threads may reach it until the process ends.
  static State* s = new State();
  return *s;
}

// The reaper's receiver lock (when there is a reaper), then receiverMutex.
class RegistrationLocks {
 public:
  RegistrationLocks()
      : m_reaper(state().reaperThread ? &state().reaperThread->receiverMutex() : nullptr),
        m_receiver(&state().receiverMutex) {}

  // Lets go of both, in the reverse order.
  void release() {
    m_receiver.release();
    m_reaper.release();
  }
  // Takes both again, in their order.
  void reacquire() {
    m_reaper.reacquire();
    m_receiver.reacquire();
  }

 private:
  // Members are built in declaration order and destroyed in reverse, so m_reaper has to stay
  // declared before m_receiver for the lock order to hold.
  AutoMutex m_reaper;
  AutoMutex m_receiver;
};

const char* kShuttingDown = "Messaging library shutting down";

// Fails with text after logging it at WARN under operation.
[[noreturn]] void fail(const char* operation, const std::string& text) {
  // operation is a format string with one %s that text fills; text is an argument, so a percent
  // sign in the host's words is not read as a format.
  messagingLog(LoggingService::WARN, operation, text);
  throw MessagingException(text);
}

}  // namespace

void MessageSenderImpl::Init(message::ConnectionCallbackInterface* callbacks,
                             IntrusivePtr<MessagingConnectionReaper> reaper) {
  State& s = state();
  s.callbacks = callbacks;
  s.reaperThread = IntrusivePtr<MessagingConnectionReaper>(reaper.get(), "MessagingConnectionReaper");
  s.servant = std::make_unique<char>(0);
}

void* MessageSenderImpl::GetImplementation() { return state().servant.get(); }

message::ComponentIDTuple MessageSenderImpl::connectReceiver(
    ComponentIDTuple id, const IntrusivePtr<transport::ControlConnection>& control,
    const IntrusivePtr<transport::MessageConnection>& message, const std::vector<std::string>& channels,
    bool disconnectWhenSlow, bool, bool& outFlag, bool useLimit, unsigned long limit) {
  State& s = state();
  messagingLog(LoggingService::DEBUG, "MessageSenderImpl.connectReceiver() - receiver = %s", control->getRemoteAddress());
  {
    AutoMutex lock(&s.receiverMutex);
    if (s.shuttingDown) throw MessagingException(kShuttingDown);
    if (s.proxyReceiverMap.count(id) != 0)
      fail("MessageSenderImpl.connectReceiver() - %s", "The receiver is already connected to this sender");
  }
  // The sender interface is still null, as only the host can name it; it is set after the callback
  // and before registerConnection, so a proxy found in the map has already been given its sender.
  IntrusivePtr<MessageReceiver_Proxy> proxy(
      new MessageReceiver_Proxy(control, message, nullptr, id,
                                static_cast<float>(transport::TimeoutHelper::TIMEOUT_DEFAULT), useLimit ? limit : 0),
      "MessageSenderImpl::connectReceiver");
  try {
    // This operation also covers registerConnection, so the quiesce at the end of Shutdown waits
    // for a connection that is half made.
    Quiescer::AutoOperation operation(*s.quiescer);
    std::string processName = control->getProcessName();
    std::string address = control->getRemoteAddress();
    outFlag = false;
    message::ConnectionCallbackInterface::ConnectedState connected;
    connected.componentIDs = id;
    connected.channels = channels;
    connected.disconnectWhenSlow = disconnectWhenSlow;
    connected.incoming = true;
    message::MessageSenderInterface* sender = nullptr;
    try {
      sender = s.callbacks->receiverConnected(
          IntrusivePtr<message::MessageReceiverRemoteInterface>(proxy.get(), "IntrusivePtr"), connected);
    } catch (const MessagingException& e) {
      // Thrown from inside a handler, so the catch (...) beside it does not see it: a host text of
      // "full" reaches the caller as "Client refused connection: full".
      fail("MessageSenderImpl.connectReceiver() - %s", std::string("Client refused connection: ") + e.what());
    } catch (...) {
      fail("MessageSenderImpl.connectReceiver() - %s", "Caught unknown exception in client connection callback");
    }
    OutOfBandSenderImpl::receiverConnected(processName.c_str(), address.c_str(), id);
    proxy->setSenderInterface(sender);
    registerConnection(id, proxy);
  } catch (const Quiescer::AutoOperation::Exception&) {
    // The quiescer refused the operation, which callers see as the same error as the shuttingDown
    // test above.
    throw MessagingException(kShuttingDown);
  }
  return control->getLocalIds();
}

void MessageSenderImpl::registerConnection(ComponentIDTuple id, const IntrusivePtr<MessageReceiver_Proxy>& proxy) {
  RegistrationLocks locks;
  // Drawn under the locks, so numbers rise in the order of registration; it must be set before the
  // proxy enters the map, where removals compare it.
  proxy->setConnectionId(MessageReceiver_Proxy::nextConnectionId.fetch_add(1));
  addReceiverProxyLocked(id, proxy);
}

void MessageSenderImpl::addReceiverProxyLocked(ComponentIDTuple id, const IntrusivePtr<MessageReceiver_Proxy>& proxy) {
  State& s = state();
  s.proxyReceiverMap.emplace(id, proxy);
  if (s.reaperThread) s.reaperThread->addReceiverLocked(id, proxy);
  proxy->getControlConnection("addReceiverProxyLocked")->setReceiverProxy(proxy);
  messagingLog(LoggingService::DEBUG, "MessageSenderImpl.addReceiverProxyLocked() -  %lu:%lu %p", id.physicalId, id.logicalId,
      static_cast<void*>(proxy.get()));
}

bool MessageSenderImpl::removeReceiverProxy(ComponentIDTuple id, unsigned long connectionNumber) {
  messagingLog(LoggingService::DEBUG, "MessageSenderImpl::removeReceiverProxy() - Starting");
  RegistrationLocks locks;
  return removeReceiverProxyLocked(id, connectionNumber);
}

// The connection number guards against late removals: if id is now filed under number 7, a removal
// meant for number 5 returns false and leaves the new proxy alone. The caller holds the same locks
// as for addReceiverProxyLocked.
bool MessageSenderImpl::removeReceiverProxyLocked(ComponentIDTuple id, unsigned long connectionNumber) {
  State& s = state();
  auto it = s.proxyReceiverMap.find(id);
  if (it == s.proxyReceiverMap.end() || it->second->getConnectionId() != connectionNumber) return false;
  // This reference outlives the erase below, so the proxy cannot be destroyed while the map is
  // being changed.
  IntrusivePtr<MessageReceiver_Proxy> proxy = it->second;
  proxy->getControlConnection("removeReceiverProxyLocked")->setReceiverProxy(nullptr);
  {
    AutoMutex proxyLock(&proxy->mutex());
    if (s.reaperThread) s.reaperThread->removeReceiverLocked(id);
  }
  s.proxyReceiverMap.erase(it);
  messagingLog(LoggingService::DEBUG, "MessageSenderImpl.removeReceiverProxyLocked() -  %lu:%lu", id.physicalId, id.logicalId);
  return true;
}

// Locks the proxy while receiverMutex is still held, so it cannot be taken out of the map between
// the look-up and the lock.
IntrusivePtr<MessageReceiver_Proxy> MessageSenderImpl::getLockedReceiverProxy(ComponentIDTuple id) {
  State& s = state();
  AutoMutex lock(&s.receiverMutex);
  auto it = s.proxyReceiverMap.find(id);
  if (it == s.proxyReceiverMap.end()) return IntrusivePtr<MessageReceiver_Proxy>();
  it->second->mutex().lock();
  return it->second;
}

// Works in steps so that no registration lock is held while waiting or calling the host: claim the
// proxy, deliver or drop its backlog, tell the host, take the proxy out of the map, then close it.
bool MessageSenderImpl::disconnectReceiverProxy(ComponentIDTuple id, unsigned long connectionNumber, bool clean,
                                                const char* reason, bool notifyRemote) {
  State& s = state();
  const char* why = reason != nullptr ? reason : "";
  IntrusivePtr<MessageReceiver_Proxy> proxy;
  {
    AutoMutex lock(&s.receiverMutex);
    auto it = s.proxyReceiverMap.find(id);
    if (it == s.proxyReceiverMap.end()) {
      const char* text = "The receiver was not already connected to this sender";
      messagingLog(LoggingService::DEBUG, "MessageSenderImpl.disconnectReceiver() - %s", text);
      throw MessagingException(text);
    }
    proxy = it->second;
    AutoMutex proxyLock(&proxy->mutex());
    if (connectionNumber != 0 && connectionNumber != proxy->getConnectionId())
      fail("MessageSenderImpl.disconnectReceiver() - %s", "The receiver has already re-connected to this sender");
    // Test and mark happen under one hold of the proxy's mutex, so of several callers just one
    // goes on and the others get false.
    if (proxy->isDisconnectingLocked()) return false;
    proxy->markDisconnectingLocked();
    proxy->raiseQuiesceCountLocked();
  }
  {
    Quiescer::AutoOperation proxyOperation(proxy->quiescer());
    proxy->announceDisconnect();
    // A dirty disconnection drops a receiver that is too slow, unreachable
    // or failed: waiting for it to read its backlog would hold this thread
    // up to the request time-out for nothing. A clean one lets it have
    // every message accepted for it first.
    proxy->quiesce(clean ? MessageReceiver_Proxy::ConnectionEnd::kDeliverBacklog
                         : MessageReceiver_Proxy::ConnectionEnd::kDropBacklog);
    {
      AutoMutex proxyLock(&proxy->mutex());
      proxy->lowerQuiesceCountLocked();
    }
    try {
      Quiescer::AutoOperation operation(*s.quiescer);
      message::ConnectionCallbackInterface::DisconnectedState disconnected;
      disconnected.componentIDs = proxy->getComponentIDs();
      disconnected.clean = clean;
      disconnected.reason = why;
      try {
        s.callbacks->receiverDisconnected(
            IntrusivePtr<message::MessageReceiverRemoteInterface>(proxy.get(), "IntrusivePtr"), disconnected);
      } catch (const MessagingException&) {
        throw;
      } catch (...) {
        fail("MessageSenderImpl.disconnectReceiver() - %s", "Caught unknown exception in client disconnection callback");
      }
    } catch (const Quiescer::AutoOperation::Exception&) {
      throw MessagingException(kShuttingDown);
    }
    RegistrationLocks locks;
    // The map was unlocked during the callback, so another path, such as Shutdown, may have
    // removed the entry and taken over closing the proxy.
    if (s.proxyReceiverMap.count(id) == 0) {
      AutoMutex proxyLock(&proxy->mutex());
      proxy->lowerQuiesceCountLocked();
      return false;
    }
    try {
      // The proxy's own number is passed, so a newer connection filed under the same id stays in
      // the map.
      removeReceiverProxyLocked(id, proxy->getConnectionId());
    } catch (const MessagingException& e) {
      fail("MessageSenderImpl.disconnectReceiver() - %s", e.what());
    } catch (...) {
      fail("MessageSenderImpl.disconnectReceiver() - %s", "Caught unknown exception");
    }
  }
  proxy->disconnect(clean, why, notifyRemote);
  return true;
}

void MessageSenderImpl::Shutdown(bool clean) {
  State& s = state();
  s.servant.reset();
  RegistrationLocks locks;
  s.shuttingDown = true;
  while (!s.proxyReceiverMap.empty()) {
    // The locks are let go in each turn and the map may change meanwhile, so the loop starts again
    // from begin() instead of keeping an iterator.
    auto it = s.proxyReceiverMap.begin();
    ComponentIDTuple id = it->first;
    messagingLog(LoggingService::INFO, "MessageSenderImpl.Shutdown() - Disconnecting remote receiver %lu:%lu", id.physicalId,
        id.logicalId);
    IntrusivePtr<MessageReceiver_Proxy> proxy = it->second;
    // Removed as a disconnection removes it, so that the reaper and the
    // control connection drop their references too.
    removeReceiverProxyLocked(id, proxy->getConnectionId());
    locks.release();
    try {
      proxy->disconnect(clean, "Other party requested disconnection");
      messagingLog(LoggingService::DEBUG, "MessageSenderImpl.Shutdown() - Done disconnecting remote receiver %lu:%lu",
          id.physicalId, id.logicalId);
    } catch (const MessagingException& e) {
      // Logged and passed over, so that one receiver that fails to disconnect does not keep the
      // others from being disconnected.
      messagingLog(LoggingService::WARN, "MessageSenderImpl.Shutdown() - Caught exception while disconnecting remote receiver %lu:%lu: %s",
          id.physicalId, id.logicalId, e.what());
    }
    locks.reacquire();
    proxy.reset();
  }
  locks.release();
  // Must follow the release: connectReceiver takes the registration locks inside its operation, so
  // waiting here with them held might never end.
  s.quiescer->quiesce();
}

void MessageSenderImpl::resetForTesting() {
  State& s = state();
  AutoMutex lock(&s.receiverMutex);
  s.shuttingDown = false;
  s.quiescer = std::make_unique<Quiescer>("MessageSenderImpl::quiescer");
}

}  // namespace com::veloq::corba
