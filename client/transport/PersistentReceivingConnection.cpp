/*
 * Keeps a counted set of channel subscriptions and, while connected, the remote sender that has to
 * hear about changes to it. connectNow snapshots the subscriptions, dials, publishes the sender
 * through setCurrentSender and registers the connection's ID with the manager; a failed dial
 * leaves the sender empty. disconnected forgets the sender and starts a ReconnectThread, whose
 * loop calls connectNow on a schedule until it connects or disconnect asks it to stop. The state
 * is split over three mutexes: m_channelMutex guards the subscriptions, m_ptrMutex the sender
 * pointer, and m_mutex with m_condition the thread.
 */
#include "transport/PersistentReceivingConnection.h"

#include <cstring>
#include <exception>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/AllowedPeers.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/PersistentReceivingConnectionManager.h"

namespace com::veloq::message {

namespace {

using transport::logger;

// A control connection to an allowed peer; the peer's texts name the
// address, so it is checked before any socket opens.
IntrusivePtr<transport::ControlConnection> dial(const std::string& host, int port, const char* label) {
  transport::AllowedPeers::check(host.c_str(), port);
  return transport::ControlConnection::getConnection(host.c_str(), port, label, nullptr);
}

}  // namespace

// Retries connectNow until the connection is connected or told to go away.
class PersistentReceivingConnection::ReconnectThread : public Thread {
 public:
  explicit ReconnectThread(PersistentReceivingConnection* connection)
      : Thread("PersistentReceivingConnectionThread", true), m_connection(connection, "ReconnectThread") {}

  void* run() override {
    m_connection->reconnectLoop(this);
    // The connection holds the thread in m_thread and the thread holds the connection here.
    // reconnectLoop drops the first link before it returns and this drops the second, so neither
    // keeps the other alive.
    m_connection.reset();
    return nullptr;
  }
  // Both under the connection's mutex.
  void requestGoAway() { m_goAway = true; }
  bool goAway() const { return m_goAway; }

 private:
  // Counted, so the connection cannot be destroyed while reconnectLoop still runs on it, even
  // after the manager has unlisted it.
  IntrusivePtr<PersistentReceivingConnection> m_connection;
  bool m_goAway = false;
};

// Opens nothing yet: the manager adds the channels and sets the slow flag before it calls
// connectNow, so the first connection carries both. callbacks may be null; manager is used without
// a check and must outlive the connection's work.
PersistentReceivingConnection::PersistentReceivingConnection(std::string host, int port,
                                                             ConnectionCallbackInterface* callbacks,
                                                             PersistentReceivingConnectionManager* manager,
                                                             bool parallel)
    : m_host(std::move(host)), m_port(port), m_callbacks(callbacks), m_manager(manager), m_parallel(parallel) {
  logger->logDebug("PersistentReceivingConnection(%p): %s:%d", static_cast<void*>(this), m_host.c_str(), m_port);
}

PersistentReceivingConnection::~PersistentReceivingConnection() {
  logger->logDebug("~PersistentReceivingConnection(%p): %s:%d", static_cast<void*>(this), m_host.c_str(), m_port);
}

std::string PersistentReceivingConnection::senderProcessName(const std::string& host, int port) {
  IntrusivePtr<transport::ControlConnection> control = dial(host, port, "PersistentReceivingConnectionManager");
  std::string name = control->getProcessName();
  control->close();
  return name;
}

// ---------------------------------------------------------------------------
// Subscriptions

void PersistentReceivingConnection::addChannelsLocked(const std::vector<std::string>& channels) {
  // Tells a connectNow that is dialling with an older snapshot to bring the new sender up to date
  // afterwards.
  m_channelsChanged = true;
  for (const std::string& name : channels) {
    if (name.empty())
      ++m_wildcardCount;
    else
      ++m_channels[name];
  }
}

// Expands the counts: A subscribed twice, B once and one wildcard give A, A, B and an empty name.
// The manager's text form depends on the empty names coming last.
std::vector<std::string> PersistentReceivingConnection::getChannelsLocked() const {
  std::vector<std::string> list;
  for (const auto& [name, count] : m_channels) list.insert(list.end(), static_cast<size_t>(count), name);
  list.insert(list.end(), static_cast<size_t>(m_wildcardCount), std::string());
  return list;
}

std::vector<std::string> PersistentReceivingConnection::getChannels() {
  AutoMutex lock(&m_channelMutex);
  return getChannelsLocked();
}

std::string PersistentReceivingConnection::getStringOfChannels() {
  AutoMutex lock(&m_channelMutex);
  if (m_wildcardCount > 0) return "<wildcard channel>";
  std::string out = "[ ";
  bool first = true;
  for (const auto& [name, count] : m_channels) {
    if (!first) out += ", ";
    out += name;
    first = false;
  }
  return out + " ]";
}

bool PersistentReceivingConnection::noSubscription() {
  AutoMutex lock(&m_channelMutex);
  // Relies on removeChannels erasing a name whose count reaches zero; an entry left at 0 would
  // look like a subscription and make disconnect(false) refuse.
  return m_wildcardCount == 0 && m_channels.empty();
}

bool PersistentReceivingConnection::getDisconnectSlow() {
  AutoMutex lock(&m_channelMutex);
  return m_disconnectSlow;
}

void PersistentReceivingConnection::setDisconnectSlow(bool disconnectSlow) {
  AutoMutex lock(&m_channelMutex);
  m_disconnectSlow = disconnectSlow;
}

IntrusivePtr<MessageSenderRemoteInterface> PersistentReceivingConnection::currentSender() {
  AutoMutex lock(&m_ptrMutex);
  // The returned copy holds its own reference, so a caller can go on using the sender after
  // another thread has cleared m_currentSender.
  return m_currentSender;
}

void PersistentReceivingConnection::setCurrentSender(const IntrusivePtr<MessageSenderRemoteInterface>& sender) {
  IntrusivePtr<MessageSenderRemoteInterface> previous;  // released after the lock
  AutoMutex lock(&m_ptrMutex);
  previous = m_currentSender;
  m_currentSender = sender;
}

bool PersistentReceivingConnection::connected() { return static_cast<bool>(currentSender()); }

const char* PersistentReceivingConnection::addChannels(const std::vector<std::string>& channels) {
  IntrusivePtr<MessageSenderRemoteInterface> sender = currentSender();
  {
    AutoMutex lock(&m_channelMutex);
    addChannelsLocked(channels);
  }
  // Without a sender the change is only recorded, and the next connectNow sends it with its
  // snapshot. With one, the call runs after m_channelMutex is given up, so a slow sender does not
  // hold up readers of the subscriptions.
  if (sender) {
    try {
      sender->addChannels(channels);
    } catch (const MessagingException& e) {
      return strdup(e.what());
    }
  }
  logger->logDebug("PersistentReceivingConnection(%p)::addChannels: %s:%d. Now channel subscriptions=%s",
                   static_cast<void*>(this), m_host.c_str(), m_port, getStringOfChannels().c_str());
  return nullptr;
}

std::vector<std::string> PersistentReceivingConnection::removeChannels(const std::vector<std::string>& channels) {
  std::vector<std::string> notSubscribed;
  IntrusivePtr<MessageSenderRemoteInterface> sender = currentSender();
  AutoMutex lock(&m_channelMutex);
  m_channelsChanged = true;
  for (const std::string& name : channels) {
    if (name.empty()) {
      if (m_wildcardCount < 1)
        notSubscribed.push_back(name);
      else
        --m_wildcardCount;
      continue;
    }
    // With A at 2, one removal leaves A at 1 and still subscribed, a second erases the entry, and
    // a third reports A as not subscribed.
    auto it = m_channels.find(name);
    if (it == m_channels.end()) {
      notSubscribed.push_back(name);
    } else if (--it->second == 0) {
      m_channels.erase(it);
    }
  }
  if (sender) {
    try {
      sender->removeChannels(channels);
    } catch (const MessagingException& e) {
      notSubscribed.push_back(e.what());
      return notSubscribed;
    }
  }
  // getStringOfChannels locks m_channelMutex itself, so it is given up first.
  lock.release();
  logger->logDebug("PersistentReceivingConnection(%p)::removeChannels: %s:%d. Now channel subscriptions=%s",
                   static_cast<void*>(this), m_host.c_str(), m_port, getStringOfChannels().c_str());
  return notSubscribed;
}

void PersistentReceivingConnection::removeAllChannels() {
  AutoMutex lock(&m_channelMutex);
  // Lets a connectNow that is dialling see that its connection is no longer wanted. Nothing clears
  // the flag again; the manager calls this just for connections it unlists.
  m_allChannelsRemoved = true;
  m_channels.clear();
  m_wildcardCount = 0;
}

const char* PersistentReceivingConnection::setChannels(const std::vector<std::string>& channels) {
  std::string error;
  AutoMutex lock(&m_channelMutex);
  m_channelsChanged = true;
  IntrusivePtr<MessageSenderRemoteInterface> sender = currentSender();
  // New channels are added before the old ones go, which relies on the sender counting per name.
  // From A, B to B, C: adding gives A 1, B 2, C 1, and removing A, B leaves B 1, C 1, so B is
  // never interrupted. An empty list skips the sender; the manager disconnects such a connection
  // afterwards.
  if (sender && !channels.empty()) {
    lock.release();
    try {
      sender->addChannels(channels);
    } catch (const MessagingException& e) {
      error = e.what();
    }
    lock.reacquire();
    std::vector<std::string> current = getChannelsLocked();
    lock.release();
    try {
      sender->removeChannels(current);
    } catch (const MessagingException& e) {
      error = e.what();
    }
    lock.reacquire();
  }
  // The local set takes the new channels whatever the sender answered; if both calls failed, the
  // later text is the one returned.
  m_wildcardCount = 0;
  m_channels.clear();
  addChannelsLocked(channels);
  lock.release();
  logger->logDebug("PersistentReceivingConnection(%p)::setChannels: %s:%d. Now channel subscriptions=%s",
                   static_cast<void*>(this), m_host.c_str(), m_port, getStringOfChannels().c_str());
  return error.empty() ? nullptr : strdup(error.c_str());
}

// ---------------------------------------------------------------------------
// Connecting

bool PersistentReceivingConnection::connectNow(bool fromThread) {
  if (connected()) return false;
  bool disconnectSlow;
  std::vector<std::string> channels;
  {
    // Snapshot and cleared flag belong under one lock: a change made after this point sets
    // m_channelsChanged again and is caught once the dial is done.
    AutoMutex lock(&m_channelMutex);
    disconnectSlow = m_disconnectSlow;
    channels = getChannelsLocked();
    m_channelsChanged = false;
  }
  logger->logDebug("PersistentReceivingConnection(%p):Attempting to connect to %s:%d", static_cast<void*>(this),
                   m_host.c_str(), m_port);
  IntrusivePtr<transport::ControlConnection> control = dial(m_host, m_port, "PersistentReceivingConnection");
  if (!control->isSender())
    throw MessagingException("Unable to make a persistent connection to a non-sender", logging::LoggingService::WARN);
  ComponentIDTuple ids;
  IntrusivePtr<transport::MessageSender_Proxy> proxy =
      transport::MessageSender_Proxy::connect(control, nullptr, nullptr, ids, channels, disconnectSlow);
  IntrusivePtr<MessageSenderRemoteInterface> sender(proxy.get(), "PersistentReceivingConnection::currentSenderPtr");
  logger->logDebug("PersistentReceivingConnection(%p): Connected to %s:%d", static_cast<void*>(this), m_host.c_str(),
                   m_port);

  bool allRemoved;
  {
    AutoMutex lock(&m_channelMutex);
    setCurrentSender(sender);
    allRemoved = m_allChannelsRemoved;
    if (m_channelsChanged) {
      std::vector<std::string> current = getChannelsLocked();
      lock.release();
      // Sends what changed during the dial, adding before removing as in setChannels. If the
      // snapshot was A and B has joined since, adding A, B and removing A leaves one of each.
      sender->addChannels(current);
      sender->removeChannels(channels);
      channels = current;
    }
  }

  ConnectionCallbackInterface::ConnectedState state;
  state.componentIDs = ids;
  state.channels = channels;
  state.disconnectWhenSlow = disconnectSlow;
  state.defaultChannelOnly = !m_parallel;
  state.deliveryFlags = 1;
  if (m_callbacks != nullptr) proxy->setReceiverCallback(m_callbacks->senderConnected(sender, state));
  // From here on the manager can find this connection by ID when the sender goes away; its map
  // also holds a reference to it.
  m_manager->setConnectionID(ids, IntrusivePtr<PersistentReceivingConnection>(this, "connectNow"));
  // The reconnect thread must not call disconnect, which waits until m_thread is empty and so
  // would wait for its own caller. On that path the loop ends first, and the disconnect waiting in
  // another thread then drops the new sender.
  if (allRemoved && !fromThread) disconnect(false);
  return true;
}

void PersistentReceivingConnection::disconnected(bool clean) {
  logger->logDebug("PersistentReceivingConnection::disconnected(%p)(%s): %s:%d", static_cast<void*>(this),
                   clean ? "true" : "false", m_host.c_str(), m_port);
  if (IntrusivePtr<MessageSenderRemoteInterface> sender = currentSender()) {
    m_manager->clearConnectionID(sender->getComponentIDs());
    setCurrentSender(nullptr);
  }
  startReconnectThread();
}

void PersistentReceivingConnection::startReconnectThread() {
  AutoMutex lock(&m_mutex);
  // At most one reconnect thread is held at a time, so repeated calls do no harm.
  if (m_thread) return;
  m_thread.reset(new ReconnectThread(this), "PersistentReceivingConnection::thread");
  m_thread->start();
}

void PersistentReceivingConnection::reconnectLoop(ReconnectThread* thread) {
  const unsigned long retry = m_manager->getRetryInterval();
  const unsigned long logInterval = m_manager->getLogInterval();
  // The first attempt is due at once. Later ones follow the schedule, not the end of the previous
  // try: with a retry of 5000 they fall due at 0, 5000 and 10000, and a try that overruns its slot
  // is followed immediately by the next.
  uint64_t deadline = Platform::sysTime();
  bool logged = false;
  uint64_t lastLogged = 0;
  AutoMutex lock(&m_mutex);
  for (;;) {
    while (!connected() && !thread->goAway() && Platform::sysTime() < deadline) m_condition.timedwait(deadline);
    if (connected() || thread->goAway()) {
      // An empty m_thread is what disconnect waits for, and the broadcast wakes it.
      if (m_thread.get() == thread) m_thread.reset();
      m_condition.broadcast();
      return;
    }
    // Dialling can take long, so m_mutex is free meanwhile; a go-away request made during the
    // attempt is seen when the loop comes round.
    lock.release();
    deadline += retry;
    // Compares scheduled times. With a retry of 10 and a log interval of 25, the line at 10 is
    // followed by none at 20 or 30, as 10 + 25 is not below them, and by the next at 40.
    if (!logged || lastLogged + logInterval < deadline) {
      if (logger->logInfo("PersistentReceivingConnection(%p): Attempting to (re-)connect to %s:%d, channels=%s",
                          static_cast<void*>(this), m_host.c_str(), m_port, getStringOfChannels().c_str())) {
        logged = true;
        lastLogged = deadline;
      }
    }
    try {
      connectNow(true);
    } catch (const MessagingException& e) {
      logger->logDebug("PersistentReceivingConnection(%p): Could not connect, %s", static_cast<void*>(this), e.what());
    } catch (const std::exception&) {
      logger->logDebug("PersistentReceivingConnection(%p): None-messaging exception in reconnect thread",
                       static_cast<void*>(this));
    }
    lock.reacquire();
  }
}

bool PersistentReceivingConnection::disconnect(bool force) {
  logger->logDebug("PersistentReceivingConnection::disconnect(%p)(%s): %s:%d", static_cast<void*>(this),
                   force ? "true" : "false", m_host.c_str(), m_port);
  if (!force && !noSubscription()) return false;
  AutoMutex lock(&m_mutex);
  // The wait gives up m_mutex, so another thread may have been started by the time it returns; the
  // request is therefore repeated on whatever m_thread holds now.
  while (m_thread) {
    m_thread->requestGoAway();
    m_condition.broadcast();
    m_condition.timedwaitRelative(100);
  }
  IntrusivePtr<MessageSenderRemoteInterface> sender = currentSender();
  if (!sender) return true;
  // Copied while the sender is still held, because the disconnection request below needs the IDs
  // after the pointer is gone.
  ComponentIDTuple ids = sender->getComponentIDs();
  m_manager->clearConnectionID(ids);
  setCurrentSender(nullptr);
  lock.release();
  if (!force) {
    try {
      corba::MessageReceiverImpl::disconnectSenderProxy(ids, 0, true, "Disconnected", true);
    } catch (const std::exception&) {
      // The sender may have gone already; the connection is stopped anyway.
    }
  }
  return true;
}

}  // namespace com::veloq::message
