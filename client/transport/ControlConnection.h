// ControlConnection: the request channel to a remote component. The sender
// and receiver sides and their proxies use it to ask the peer for its ids,
// to ping it, to acknowledge messages, to report errors, to change channels
// and to disconnect. Each connection also holds the proxies that serve it: a
// receiver proxy (a remote receiver of this process's messages) and a sender
// proxy (a remote sender of messages to this process), each with a pending
// flag that is set while a connect request is being served, so that threads
// that need the proxy wait for it.
//
// The requests are virtual so that tests can stand in for the peer. This
// connection does not yet speak the request protocol: every request fails
// with MessagingException "ControlConnection: no request protocol".
//
// Lock order: m_mutex comes after a proxy's own mutex and is a leaf.
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_CONTROLCONNECTION_H
#define VQCLIENT_TRANSPORT_CONTROLCONNECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/Connection.h"

namespace com::veloq::transport {

class MessageReceiver_Proxy;
class MessageSender_Proxy;

class ControlConnection : public Connection {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;

  // A connection to the component at serverHost:serverPort, on which this
  // process uses localIds; processName is the peer's announced name (may be
  // null).
  ControlConnection(const char* serverHost, int serverPort, const char* processName, ComponentIDTuple localIds);
  ~ControlConnection() override;

  // This process's ids on the connection.
  ComponentIDTuple getLocalIds() const { return m_localIds; }
  const std::string& getServerHost() const { return m_serverHost; }
  int getServerPort() const { return m_serverPort; }
  const std::string& getProcessName() const { return m_processName; }

  // Requests to the peer; each waits for its reply unless said otherwise.
  virtual void ping();
  virtual ComponentIDTuple getComponentIDs();
  // True when the peer still holds this component as a receiver.
  virtual bool isStillConnectedReceiver();
  virtual void disconnectReceiver(bool clean, const char* reason);
  // With noWait the request is written without waiting for the reply.
  virtual void sendAck(uint64_t seq, bool nak, uint64_t lowest, bool noWait);
  virtual void sendError(uint64_t seq, int level, const char* text);
  // A null receiverConnection means the channels of this component.
  virtual void addChannels(const std::vector<std::string>& channels,
                           const IntrusivePtr<ControlConnection>& receiverConnection);
  virtual void removeChannels(const std::vector<std::string>& channels,
                              const IntrusivePtr<ControlConnection>& receiverConnection);
  virtual void removeAllChannels(const IntrusivePtr<ControlConnection>& receiverConnection);

  // The peer's "requestAck": waits until the sender proxy is set, then has
  // it acknowledge what its receiver asked to acknowledge. Returns without
  // acknowledging when the connection closes while it waits.
  void handleRequestAck();

  // Pending flags: setting one makes users of the proxy wait; clearing one
  // wakes them.
  void setSenderPending(bool pending);
  void setReceiverPending(bool pending);
  // Replace the proxies (null clears); a non-null proxy clears its pending
  // flag and wakes the waiters.
  void setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy);
  void setReceiverProxy(const IntrusivePtr<MessageReceiver_Proxy>& proxy);
  // Waits while the sender-pending flag is set (also on a closed connection:
  // a connect in progress always clears it), then returns the sender proxy
  // (null when none), counted under who.
  IntrusivePtr<MessageSender_Proxy> waitForSenderProxy(const char* who);
  IntrusivePtr<MessageReceiver_Proxy> getReceiverProxy(const char* who);

 protected:
  void closeTransport() override;

 private:
  const std::string m_serverHost;
  const int m_serverPort;
  const std::string m_processName;
  const ComponentIDTuple m_localIds;

  Mutex m_mutex{"ControlConnection::m_mutex"};
  Condition m_condition{m_mutex};
  bool m_closing = false;
  bool m_receiverPending = false;
  IntrusivePtr<MessageReceiver_Proxy> m_receiverProxy;
  bool m_senderPending = false;
  IntrusivePtr<MessageSender_Proxy> m_senderProxy;
};

}  // namespace com::veloq::transport

#endif
