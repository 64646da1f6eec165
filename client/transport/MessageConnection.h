// MessageConnection: the stream of messages between two components. The
// receiving side hands every message it reads to the connection's sender
// proxy, which orders and delivers them; while a connect request is being
// served (the sender-pending flag) messages wait for the proxy.
//
// This connection does not yet carry frames: negotiate, start, ping,
// connectReceiver and sendMessage are virtual so that tests can stand in for the peer, and
// fail with MessagingException "MessageConnection: no message protocol".
// deliver() is what the frame reader calls for each assembled message.
//
// Lock order: m_mutex is a leaf.
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGECONNECTION_H
#define VQCLIENT_TRANSPORT_MESSAGECONNECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/Connection.h"

namespace com::veloq::message {
class Message;
}

namespace com::veloq::transport {

class ControlConnection;
class MessageSender_Proxy;

class MessageConnection : public Connection {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;

  // A connection to host:port on which this process uses localIds.
  MessageConnection(const char* host, int port, ComponentIDTuple localIds);
  ~MessageConnection() override;

  ComponentIDTuple getLocalIds() const { return m_localIds; }

  // Writes (opening) or reads the handshake.
  virtual void negotiate(bool opening);
  // Starts reading messages.
  virtual void start();
  virtual void ping();
  // Sends one message; flag asks the peer for an immediate acknowledgement.
  virtual void sendMessage(const message::Message& message, bool flag);
  // Asks the remote sender to send to this component; returns its ids.
  virtual ComponentIDTuple connectReceiver(ComponentIDTuple localIds, ControlConnection* control,
                                           const std::vector<std::string>& channels, bool disconnectWhenSlow,
                                           bool secondFlag, bool& outFlag, bool useLimit, uint64_t limit);

  // Hands one message read from the peer to the sender proxy, once no
  // connect request is pending; the caller keeps the message. Dropped when
  // there is no proxy.
  void deliver(message::Message* message, bool ackRequested);

  void setSenderPending(bool pending);
  // Replaces the sender proxy (null clears); a non-null proxy clears the
  // pending flag and wakes the waiters.
  void setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy);

 private:
  const ComponentIDTuple m_localIds;

  Mutex m_mutex{"MessageConnection::m_mutex"};
  Condition m_condition{m_mutex};
  bool m_senderPending = false;
  IntrusivePtr<MessageSender_Proxy> m_senderProxy;
};

}  // namespace com::veloq::transport

#endif
