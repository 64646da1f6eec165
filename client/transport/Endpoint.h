// Endpoint: the registry of the connections through which this process talks
// to each remote component. Per component (its ComponentIDTuple) it keeps a
// singleton control connection and a singleton message connection for each
// value of a caller-chosen slot flag, so that the senders and receivers of
// one process share one pair of connections per peer; an endpoint lasts
// while one of its slots holds a connection. It also keeps every
// live connection of the process, refuses new ones once messaging shuts
// down, and closes them all at shutdown.
//
// A slot holds a system reference (Connection.h): the registry keeps the
// object alive but never keeps it open; a connection whose last user lets go
// leaves its slot and closes. A connection replaced in or dropped from a slot
// is closed after mapMutex has been released: closing and pinging may block
// and may come back into the registry.
//
// Lock order: mapMutex before any connection lock; connectionsMutex is
// independent of mapMutex. Neither is held across a close or a ping.
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_ENDPOINT_H
#define VQCLIENT_TRANSPORT_ENDPOINT_H

#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/ConnectionCloseCallback.h"

namespace com::veloq::transport {

class Connection;
class ControlConnection;
class MessageConnection;

class Endpoint {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;

  // An endpoint whose control slot for flag holds connection.
  Endpoint(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& connection, bool flag);
  // An endpoint whose message slots hold forTrue and forFalse (either empty).
  Endpoint(ComponentIDTuple id, const IntrusivePtr<MessageConnection>& forTrue,
           const IntrusivePtr<MessageConnection>& forFalse);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Puts connection (may be empty) in id's control slot for flag; with
  // expected given, only while the slot still holds expected. A connection
  // closed before is not placed (the slot is cleared instead). The previous
  // occupant is closed. An endpoint left without connections is removed.
  static void setControlConnection(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& connection, bool flag,
                                   const IntrusivePtr<ControlConnection>& expected);
  // The same with mapMutex held through lock, which it may release.
  static void setControlConnectionLocked(ComponentIDTuple id, const IntrusivePtr<ControlConnection>& connection,
                                         bool flag, AutoMutex& lock,
                                         const IntrusivePtr<ControlConnection>& expected);
  // The singleton control connection of id for flag: an existing one that
  // answers a ping (the candidate is then closed), else candidate (which then
  // takes the slot); empty when there is neither.
  static IntrusivePtr<ControlConnection> getSingletonControlConnection(
      ComponentIDTuple id, const IntrusivePtr<ControlConnection>& candidate, const char* label, bool flag);

  // As the control forms, for the message slots, except that a connection
  // closed before is placed.
  static void setMessageConnection(bool flag, ComponentIDTuple id, const IntrusivePtr<MessageConnection>& connection,
                                   const IntrusivePtr<MessageConnection>& expected);
  static void setMessageConnectionLocked(bool flag, ComponentIDTuple id,
                                         const IntrusivePtr<MessageConnection>& connection,
                                         const IntrusivePtr<MessageConnection>& expected, AutoMutex& lock);
  // The singleton message connection of id for flag. A free slot takes the
  // candidate; a taken one keeps its connection, which is returned, and the
  // candidate is closed. A connection that has already closed is never
  // returned: the candidate replaces it (empty when there is none).
  static IntrusivePtr<MessageConnection> getSingletonMessageConnection(
      bool flag, ComponentIDTuple id, const IntrusivePtr<MessageConnection>& candidate, const char* label);

  // The control connection for flag false of every endpoint, in id order.
  static std::vector<IntrusivePtr<ControlConnection>> getControlConnections(const char* label);

  // Adds connection, whole and held by its maker (Connection::enlist), to the
  // set of live connections. Throws Exception "Process is shutting down,
  // will not initiate new connection" once shutdownConnections() has run.
  static void registerConnection(Connection* connection);
  // Removes connection from the set (not after shutdown); no effect when
  // absent.
  static void deregisterConnection(Connection* connection);
  // Whether a live connection waits for the answer to a request.
  static bool requestsPending();
  // Once: closes every live connection and refuses new ones from then on.
  static void shutdownConnections();
  // Accepts new connections again: messaging started anew after a shutdown.
  static void reopenConnections();
  static bool getShuttingDown();

  // For a connection whose user count fell to 0: under mapMutex, unless a
  // user reference appeared meanwhile, takes it out of its endpoint's slot.
  // True when the caller should close it.
  static bool forgetUnusedConnection(Connection* connection);

  // Guards the map, the slots and the connections' endpoint pointers.
  static Mutex& mapMutex;

 private:
  friend class EndpointConnectionCloseCallback;

  // How the control slots and the message slots differ.
  struct SlotKind;
  static const SlotKind controlSlots;
  static const SlotKind messageSlots;

  // EndpointConnectionCloseCallback's work.
  static void connectionClosed(Connection* connection);
  // setControlConnectionLocked and setMessageConnectionLocked: slots names
  // the pair of slots of kind.
  template <typename C>
  static void setSlotLocked(C* (Endpoint::*slots)[2], const SlotKind& kind, ComponentIDTuple id,
                            const IntrusivePtr<C>& offered, bool flag, const IntrusivePtr<C>& expected,
                            AutoMutex& lock);

  // Whether every slot is empty.
  bool isEmpty() const;
  // Slot index of connection among the message slots; -1 when absent.
  int messageSlotOf(const Connection* connection) const;

  const ComponentIDTuple m_id;
  ControlConnection* m_control[2] = {nullptr, nullptr};  // by flag
  MessageConnection* m_message[2] = {nullptr, nullptr};  // by flag
};

// The registry's close callback, run by every connection's close sequence:
// marks the connection closed before, clears the pending flags of a control
// connection and empties the slot that holds it (a control connection only
// from the slot for flag false).
class EndpointConnectionCloseCallback : public ConnectionCloseCallback {
 public:
  void connectionClosed(Connection* connection) override;
};

}  // namespace com::veloq::transport

#endif
