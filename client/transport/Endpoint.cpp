/*
 * Keeps one Endpoint per remote component in endpointMap, with two control and two message slots,
 * plus a separate set of live connections that is drained at shutdown. Both kinds of slot are
 * changed through setSlotLocked(), which swaps the occupant under mapMutex and then gives up the
 * lock to close the old one. Slots hold system references; the getSingleton functions hand out
 * user references. Connections also leave through forgetUnusedConnection(), when nobody uses them,
 * and connectionClosed(), run by the close callback. An occupant's m_endpoint points back at its
 * endpoint and is guarded by the same mutex.
 */
#include "transport/Endpoint.h"

#include <atomic>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/Exception.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessagingLog.h"

namespace com::veloq::transport {

using logging::LoggingService;

// The registries below are never destroyed: connection threads still
// running while the process exits close, deregister and drop endpoints
// after static destruction has begun.
Mutex& Endpoint::mapMutex = *new Mutex("Endpoint::mapMutex");

namespace {

Mutex& connectionsMutex = *new Mutex("Endpoint::connectionsMutex");
// Guarded by connectionsMutex; not counted.
std::unordered_set<Connection*>& allConnections = *new std::unordered_set<Connection*>;
// Written under connectionsMutex, read without it by shutdownConnections.
std::atomic<bool> shuttingDown{false};

// Guarded by Endpoint::mapMutex.
auto& endpointMap = *new std::map<message::ComponentIDTuple, std::unique_ptr<Endpoint>>;

// Closes every connection still open when the process ends.
struct ExitShutdown {
  // Runs during static destruction. If shutdownConnections() has already run and messaging was not
  // reopened since, the flag makes this call return at once.
  ~ExitShutdown() { Endpoint::shutdownConnections(); }
} exitShutdown;

// The caller holds mapMutex. The returned pointer is good only while that lock is held, because
// another thread may then remove the endpoint.
Endpoint* findEndpoint(message::ComponentIDTuple id) {
  auto position = endpointMap.find(id);
  return position != endpointMap.end() ? position->second.get() : nullptr;
}

// The map owns the Endpoint, so this deletes it; callers must not touch their endpoint pointer
// afterwards. They call it only once isEmpty() is true.
void removeEndpoint(message::ComponentIDTuple id) {
  auto position = endpointMap.find(id);
  if (position != endpointMap.end()) endpointMap.erase(position);
}

template <typename C>
void hold(C* connection, const char* label) {
  if (connection != nullptr) connection->incrSystemRefCount(label);
}

template <typename C>
void release(C* connection, const char* label) {
  if (connection != nullptr) connection->decrSystemRefCount(label);
}

// Closes a connection that the registry dropped or did not take; errors are
// of no interest to the registry.
template <typename C>
void closeQuietly(const IntrusivePtr<C>& connection) {
  // An empty reference is accepted, so callers can pass a candidate unchecked. Call this without
  // mapMutex held, since the close callback takes it in connectionClosed().
  if (!connection) return;
  try {
    connection->close();
  } catch (...) {
  }
}

}  // namespace

// The flag is used directly as the index into the slot pair: false is slot 0, true is slot 1.
Endpoint::Endpoint(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& connection, bool flag) : m_id(id) {
  m_control[flag] = connection.get();
  hold(m_control[flag], "endpointconstr1");
}

Endpoint::Endpoint(ComponentIDTuple id, const IntrusivePtr<MessageConnection>& forTrue,
                   const IntrusivePtr<MessageConnection>& forFalse)
    : m_id(id) {
  m_message[1] = forTrue.get();
  m_message[0] = forFalse.get();
  hold(m_message[1], forTrue.label());
  hold(m_message[0], forFalse.label());
}

// The registry removes an endpoint only when it is empty, so there is nothing to release then. The
// loop matters for an endpoint destroyed with connections still in its slots.
Endpoint::~Endpoint() {
  for (int flag = 0; flag < 2; ++flag) {
    release(m_control[flag], "Endpoint");
    release(m_message[flag], "Endpoint");
  }
}

// Decides whether an endpoint may be removed: one occupant of either kind, under either flag, is
// enough to keep it in the map.
bool Endpoint::isEmpty() const {
  return m_control[0] == nullptr && m_control[1] == nullptr && m_message[0] == nullptr && m_message[1] == nullptr;
}

// The null test keeps a null argument from matching an empty slot; it yields -1 instead. The
// result doubles as the flag, so slot 1 means true.
int Endpoint::messageSlotOf(const Connection* connection) const {
  for (int flag = 0; flag < 2; ++flag) {
    if (m_message[flag] != nullptr && m_message[flag] == connection) return flag;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Slots

struct Endpoint::SlotKind {
  // Names the log lines and the reference that keeps an old occupant open
  // until it is closed.
  const char* operation;
  // The label of the slot's system reference.
  const char* label;
  // Whether a connection closed before is kept out (the slot is cleared).
  bool refusesClosed;
};

const Endpoint::SlotKind Endpoint::controlSlots{"setControlConnection", "Endpoint_ctrlcon", true};
// Message slots accept a connection closed before, so getSingletonMessageConnection() checks for
// closed occupants at lookup. The control lookup pings instead.
const Endpoint::SlotKind Endpoint::messageSlots{"setMessageConnection", "Endpoint_msgcon", false};

// The shared slot swap; the caller holds mapMutex through lock and must not rely on it afterwards.
// Example: slot 0 of an id holds A and B is offered with flag false. A loses its endpoint pointer,
// B takes slot 0 and gains a system reference, A loses its own, the lock is released and A is
// closed. Offering an empty reference instead clears slot 0, and the endpoint goes too if its
// other three slots are empty.
template <typename C>
void Endpoint::setSlotLocked(C* (Endpoint::*slots)[2], const SlotKind& kind, ComponentIDTuple id,
                             const IntrusivePtr<C>& offered, bool flag, const IntrusivePtr<C>& expected,
                             AutoMutex& lock) {
  C* connection = offered.get();
  messagingLog(LoggingService::DEBUG, "%s(%lu:%lu, %p)", kind.operation, id.physicalId, id.logicalId,
               static_cast<void*>(connection));
  // The closed mark is set in connectionClosed(), so this connection's callback has already run
  // and cannot be counted on to empty the slot later. From here on the call acts as a request to
  // clear.
  if (connection != nullptr && kind.refusesClosed && connection->isPreviouslyClosed()) {
    messagingLog(LoggingService::DEBUG, "%s - connection has previously been closed(%lu, %p)", kind.operation,
                 id.physicalId, static_cast<void*>(connection));
    connection = nullptr;
  }
  Endpoint* endpoint = findEndpoint(id);
  if (endpoint == nullptr) {
    // Clearing a slot of an unknown id must not create an endpoint, which would sit in the map
    // with no connection.
    if (connection == nullptr) return;
    // Every slot empty at first.
    endpoint = new Endpoint(id, IntrusivePtr<MessageConnection>(), IntrusivePtr<MessageConnection>());
    (endpoint->*slots)[flag] = connection;
    hold(connection, kind.label);
    connection->m_endpoint = endpoint;
    endpointMap.emplace(id, std::unique_ptr<Endpoint>(endpoint));
    messagingLog(LoggingService::DEBUG, "%s(%lu:%lu, %p): added new", kind.operation, id.physicalId, id.logicalId,
                 static_cast<void*>(connection));
    return;
  }
  C* old = (endpoint->*slots)[flag];
  // A caller clearing its own connection passes it as expected, so a newer occupant put there by
  // another thread stays. The test guards an occupied slot only; an empty one goes on to the steps
  // below.
  if (old != nullptr && expected && old != expected.get()) return;
  // Offering the current occupant again ends here, so its reference count does not change and it
  // is not closed.
  if (old == connection) {
    // Clearing a slot that is already empty still lets an endpoint without
    // connections go.
    if (endpoint->isEmpty()) removeEndpoint(id);
    return;
  }
  // A user reference keeps old open until it is closed below, after the lock.
  IntrusivePtr<C> oldRef(old, kind.operation);
  // With the pointer cleared, the callback that runs when old is closed finds no endpoint and
  // leaves the new occupant alone.
  if (old != nullptr) old->m_endpoint = nullptr;
  (endpoint->*slots)[flag] = connection;
  hold(connection, kind.label);
  if (connection != nullptr) connection->m_endpoint = endpoint;
  release(old, kind.label);
  // This may delete endpoint, so the code after it uses only id and the connection pointers.
  if (endpoint->isEmpty()) removeEndpoint(id);
  messagingLog(LoggingService::DEBUG, "%s(%lu:%lu, %p): updated existing", kind.operation, id.physicalId,
               id.logicalId, static_cast<void*>(connection));
  if (old == nullptr) return;
  // Must come before the close and before oldRef goes out of scope: the close callback takes
  // mapMutex, and so does dropping the last user reference.
  lock.release();
  closeQuietly(oldRef);
}

// ---------------------------------------------------------------------------
// Control slots

void Endpoint::setControlConnection(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& connection, bool flag,
                                    const IntrusivePtr<ControlConnection>& expected) {
  AutoMutex lock(&mapMutex);
  setControlConnectionLocked(id, connection, flag, lock, expected);
}

void Endpoint::setControlConnectionLocked(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& offered,
                                          bool flag, AutoMutex& lock,
                                          const IntrusivePtr<ControlConnection>& expected) {
  setSlotLocked(&Endpoint::m_control, controlSlots, id, offered, flag, expected, lock);
}

// The lookup runs under mapMutex but the ping does not, as it may block for the request time-out.
// The user reference in existing keeps the connection open meanwhile.
IntrusivePtr<ControlConnection> Endpoint::getSingletonControlConnection(
    ComponentIDTuple id, const IntrusivePtr<ControlConnection>& candidate, const char* label, bool flag) {
  IntrusivePtr<ControlConnection> existing;
  {
    AutoMutex lock(&mapMutex);
    Endpoint* endpoint = findEndpoint(id);
    if (endpoint == nullptr || endpoint->m_control[flag] == nullptr) {
      if (!candidate) return {};
      setControlConnectionLocked(id, candidate, flag, lock, {});
      return IntrusivePtr<ControlConnection>(candidate.get(), label);
    }
    existing.reset(endpoint->m_control[flag], label);
    messagingLog(LoggingService::DEBUG, "Endpoint:getSingletonControlConnection. already have %p, closed %p",
                 static_cast<void*>(existing.get()), static_cast<void*>(candidate.get()));
  }
  // The candidate already is the singleton. Going on would end in closing the very connection that
  // is returned.
  if (existing == candidate) return existing;
  try {
    existing->ping();
  } catch (...) {
    {
      AutoMutex lock(&mapMutex);
      // Any failure of the ping counts as a dead connection. The candidate replaces it, or, with
      // no candidate, the slot is cleared; the swap also closes the old occupant.
      setControlConnectionLocked(id, candidate, flag, lock, {});
    }
    if (!candidate) return {};
    return IntrusivePtr<ControlConnection>(candidate.get(), label);
  }
  closeQuietly(candidate);
  return existing;
}

// Endpoints whose slot 0 is empty, such as those with only message connections, are skipped. The
// user references are taken under the lock, so the connections stay usable after it is released.
std::vector<IntrusivePtr<ControlConnection>> Endpoint::getControlConnections(const char* label) {
  std::vector<IntrusivePtr<ControlConnection>> connections;
  AutoMutex lock(&mapMutex);
  for (auto& [id, endpoint] : endpointMap) {
    if (endpoint->m_control[0] != nullptr) connections.emplace_back(endpoint->m_control[0], label);
  }
  return connections;
}

// ---------------------------------------------------------------------------
// Message slots

void Endpoint::setMessageConnection(bool flag, ComponentIDTuple id, const IntrusivePtr<MessageConnection>& connection,
                                    const IntrusivePtr<MessageConnection>& expected) {
  AutoMutex lock(&mapMutex);
  setMessageConnectionLocked(flag, id, connection, expected, lock);
}

void Endpoint::setMessageConnectionLocked(bool flag, ComponentIDTuple id,
                                          const IntrusivePtr<MessageConnection>& offered,
                                          const IntrusivePtr<MessageConnection>& expected, AutoMutex& lock) {
  setSlotLocked(&Endpoint::m_message, messageSlots, id, offered, flag, expected, lock);
}

// Unlike the control lookup this sends nothing to the peer; it relies on the closed marks of the
// occupant alone.
IntrusivePtr<MessageConnection> Endpoint::getSingletonMessageConnection(
    bool flag, ComponentIDTuple id, const IntrusivePtr<MessageConnection>& candidate, const char* label) {
  IntrusivePtr<MessageConnection> existing;
  {
    AutoMutex lock(&mapMutex);
    Endpoint* endpoint = findEndpoint(id);
    MessageConnection* current = endpoint != nullptr ? endpoint->m_message[flag] : nullptr;
    if (current == nullptr || current->isPreviouslyClosed() || current->isClosed()) {
      // With no candidate and an empty slot there is nothing to do. A closed occupant without a
      // candidate goes on, so that the slot is cleared.
      if (!candidate && current == nullptr) return {};
      setMessageConnectionLocked(flag, id, candidate, {}, lock);
      if (!candidate) return {};
      return IntrusivePtr<MessageConnection>(candidate.get(), label);
    }
    existing.reset(current, label);
  }
  // When the candidate is already the occupant it must stay open, since it is also the result.
  if (existing != candidate) closeQuietly(candidate);
  return existing;
}

// ---------------------------------------------------------------------------
// Unused and closed connections

bool Endpoint::forgetUnusedConnection(Connection* connection) {
  AutoMutex lock(&mapMutex);
  // The count is checked again under mapMutex because a lookup may have handed out a new user
  // reference since it fell to 0. False then tells the caller to leave the connection open.
  if (connection->getUserCount() != 0) return false;
  Endpoint* endpoint = connection->m_endpoint;
  // A connection in no slot has nothing to leave, but the caller should still close it.
  if (endpoint == nullptr) return true;
  // Cleared first, so that the callback of the close that follows returns early and does not
  // search the slots again.
  connection->m_endpoint = nullptr;
  for (int flag = 0; flag < 2; ++flag) {
    if (endpoint->m_control[flag] != nullptr && endpoint->m_control[flag] == connection) {
      endpoint->m_control[flag] = nullptr;
      connection->decrSystemRefCount("Endpoint_ctrlcon");
    }
  }
  int slot = endpoint->messageSlotOf(connection);
  if (slot >= 0) {
    endpoint->m_message[slot] = nullptr;
    connection->decrSystemRefCount("Endpoint_msgcon");
  }
  if (endpoint->isEmpty()) removeEndpoint(endpoint->m_id);
  return true;
}

void EndpointConnectionCloseCallback::connectionClosed(Connection* connection) { Endpoint::connectionClosed(connection); }

// Marks the connection closed even when it belongs to no endpoint, so that a control connection
// closed before it was registered is later refused by its slot.
void Endpoint::connectionClosed(Connection* connection) {
  // Declared before the lock: these references are dropped after it is
  // released, because dropping the last user reference takes mapMutex.
  IntrusivePtr<ControlConnection> control;
  IntrusivePtr<MessageConnection> message;
  AutoMutex lock(&mapMutex);
  connection->setPreviouslyClosed();
  Endpoint* endpoint = connection->m_endpoint;
  messagingLog(LoggingService::DEBUG, "connectionClosed %p , %p", static_cast<void*>(connection),
               static_cast<void*>(endpoint));
  if (endpoint == nullptr) return;
  // Copied because emptying the last slot deletes the endpoint, and m_id with it.
  const ComponentIDTuple id = endpoint->m_id;
  if (auto* asControl = dynamic_cast<ControlConnection*>(connection)) {
    messagingLog(LoggingService::DEBUG, "connectionClosed %p - control ", static_cast<void*>(connection));
    asControl->setReceiverPending(false);
    asControl->setSenderPending(false);
    if (endpoint->m_control[0] != asControl) return;
    control.reset(asControl, "connectionClosed");
    // Passing the connection as expected limits the clearing to its own slot. setSlotLocked()
    // calls close() on it once more; m_endpoint is null by then, so a nested callback would stop
    // at the check above.
    setControlConnectionLocked(id, {}, false, lock, control);
  } else if (auto* asMessage = dynamic_cast<MessageConnection*>(connection)) {
    int slot = endpoint->messageSlotOf(asMessage);
    if (slot < 0) return;
    message.reset(asMessage, "connectionClosed");
    setMessageConnectionLocked(slot == 1, id, {}, message, lock);
  }
}

// ---------------------------------------------------------------------------
// Live connections

void Endpoint::registerConnection(Connection* connection) {
  AutoMutex lock(&connectionsMutex);
  // Checked under the mutex that shutdownConnections() holds while it sets the flag. A new
  // connection is therefore either in the set in time to be closed or refused here.
  if (shuttingDown.load()) throw Exception("Process is shutting down, will not initiate new connection");
  allConnections.insert(connection);
}

void Endpoint::deregisterConnection(Connection* connection) {
  AutoMutex lock(&connectionsMutex);
  // Shutdown has already emptied the set, so there is nothing to erase once the flag is up.
  if (!shuttingDown.load()) allConnections.erase(connection);
}

bool Endpoint::requestsPending() {
  // Held for the whole loop: a connection's deletion deregisters under this mutex, so the
  // uncounted pointers stay valid while they are queried.
  AutoMutex lock(&connectionsMutex);
  for (Connection* connection : allConnections) {
    if (connection->hasPendingRequests()) return true;
  }
  return false;
}

void Endpoint::shutdownConnections() {
  if (shuttingDown.load()) return;
  std::vector<Connection*> open;
  {
    AutoMutex lock(&connectionsMutex);
    // Tested again under the mutex, since two threads can both pass the first test; only one of
    // them may collect the connections.
    if (shuttingDown.load()) return;
    for (Connection* connection : allConnections) {
      // A connection being deleted right now has nothing left to close.
      if (connection->tryIncrSystemRefCount("shutdownConnections")) open.push_back(connection);
    }
    allConnections.clear();
    shuttingDown.store(true);
  }
  // Closed after the lock: a close may end with the connection's deletion,
  // which deregisters under connectionsMutex.
  for (Connection* connection : open) {
    // One failing close must not keep the remaining connections from being closed, or skip the
    // release of the reference taken above.
    try {
      connection->close();
    } catch (...) {
    }
    connection->decrSystemRefCount("shutdownConnections");
  }
}

// Only the flag needs resetting, because shutdown left the set empty. A later
// shutdownConnections() then does its full work again.
void Endpoint::reopenConnections() {
  AutoMutex lock(&connectionsMutex);
  shuttingDown.store(false);
}

bool Endpoint::getShuttingDown() {
  AutoMutex lock(&connectionsMutex);
  return shuttingDown.load();
}

}  // namespace com::veloq::transport
