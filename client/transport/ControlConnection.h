// ControlConnection: the request channel between two components for their
// whole life. Over it the two sides ask each other who they are, ping,
// acknowledge messages, report errors, change a receiver's channels,
// disconnect senders and receivers, and close. It holds the proxies that
// serve it: a receiver proxy (a remote receiver of this process's messages)
// and a sender proxy (a remote sender of messages to this process), each
// with a pending flag set while a connect request is being served; requests
// for a pending proxy wait for it, at most the request time-out.
//
// The opening side writes the greeting controlConnectionMagic and a blank;
// the single-port dispatcher hands such sockets to ControlConnectionHandler,
// which reads the accepted side's frames on the dispatcher's thread. Request
// runners of every control connection, and the readers of opened ones, run on
// the pool "ControlThreadPool" (Init()).
//
// Requests a peer sends may name another component to dial (channel
// requests); such dials are checked against AllowedPeers first.
//
// The requests are virtual so that tests can stand in for the peer; the
// stand-in form has no socket.
//
// Lock order: Endpoint::mapMutex, then a proxy's own mutex, then the proxy
// mutex of this class, which is a leaf.
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_CONTROLCONNECTION_H
#define VQCLIENT_TRANSPORT_CONTROLCONNECTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "net/SocketConnectionHandler.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/Connection.h"

namespace com::veloq::message {
class MessageSenderInterface;
}

namespace com::veloq::transport {

class MessageReceiver_Proxy;
class MessageSender_Proxy;

class ControlConnection : public Connection {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;

  // "VeloqControlConnection1".
  static const char controlConnectionMagic[];

  // Creates the pool and adds the shutdown hook that closes every singleton
  // connection and destroys the pool. Called once by InitMessageTransfer.
  static void Init();
  // Destroys the pool, if any.
  static void shutdownThreads();

  // The accepted form, over the dispatcher's socket and buffers, which it
  // takes over; it cannot fail (Connection).
  ControlConnection(AbstractSocket* socket, SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer) noexcept;
  // Connects to host:port within the default time-out; processName (null:
  // GetProcessName()) is this process's name as announced to the peer.
  // Throws SocketException.
  ControlConnection(const char* host, int port, const char* processName);
  ~ControlConnection() override;

  // Opens a connection to host:port, greets the peer, exchanges ids and
  // registers it as the singleton control connection of the peer's ids in
  // both processes. Failures come as MessagingException (TimeoutException
  // for time-outs).
  static IntrusivePtr<ControlConnection> getConnection(const char* host, int port, const char* reason,
                                                       const char* processName);
  // The connection named by the connection parameters at values[index]
  // (this-connection flag, host, port): this connection, or one opened with
  // getConnection() to an allowed peer. Throws InvalidRequestException with
  // fewer than index + 3 values.
  IntrusivePtr<ControlConnection> getConnection(Values& values, unsigned index, const char* reason, bool);

  // Clears both pending flags and records openedHere; the opening side writes
  // the greeting and a blank and starts the reader, the other side consumes
  // them.
  void negotiate(bool openedHere);

  // (physical id, logical id) of this side of the connection.
  ComponentIDTuple getLocalIds() const { return ComponentIDTuple(m_physicalId, m_logicalId); }
  // Host and port given to the opening form; the peer's for an accepted one.
  const std::string& getServerHost() const { return m_serverHost; }
  int getServerPort() const { return m_serverPort; }
  bool isOpenedHere() const;

  // Requests to the peer; each waits for its answer with the request
  // time-out unless said otherwise. Failures come as MessagingException.
  virtual void ping();
  // "getComponentIDs": (first, second), or (first, first) for one value.
  virtual ComponentIDTuple getRemoteIDs();
  // "getComponentIDs": both values required.
  virtual ComponentIDTuple getComponentIDs();
  // The peer's process name, "UnknownProcessName" when it has none. A
  // stand-in answers the name it was made with.
  virtual std::string getProcessName();
  virtual bool isSender();
  virtual bool isReceiver();
  virtual bool isStillConnectedSender();
  virtual bool isStillConnectedReceiver();
  virtual void setSingletonControlConnection(bool a, bool b);
  // With noWait the request is written without waiting for the answer.
  virtual void sendAck(uint64_t seq, bool nak, uint64_t extra, bool noWait);
  // Asks the peer to acknowledge what it has received. With upTo (not 0)
  // the peer acknowledges as soon as it has received and handled every
  // message up to that sequence number, instead of on its acknowledgement
  // timer; a peer that knows no upTo acknowledges what it has now. A
  // negative timeoutMs means the request time-out.
  virtual void requestAck(bool noWait, int timeoutMs, uint64_t upTo);
  virtual void sendError(uint64_t seq, int level, const char* text);
  // via names the receiver's control connection; null for this one.
  virtual void addChannels(const std::vector<std::string>& channels, const IntrusivePtr<ControlConnection>& via);
  virtual void removeChannels(const std::vector<std::string>& channels, const IntrusivePtr<ControlConnection>& via);
  virtual void removeAllChannels(const IntrusivePtr<ControlConnection>& via);
  virtual void setRemoteReceiverPending(bool pending);
  virtual void disconnectSender(bool clean, const char* reason);
  virtual void disconnectReceiver(bool clean, const char* reason);

  // Attaches a local sender to the remote receiver over this connection
  // alone; the new proxy becomes the receiver proxy.
  void connectForSending(message::MessageSenderInterface* sender, const std::vector<std::string>& channels,
                         bool& out);

  // Pending flags: setting one makes requests for the proxy wait; clearing
  // one wakes them.
  void setSenderPending(bool pending);
  void setReceiverPending(bool pending);
  // Replace the proxies (null clears); a non-null proxy clears its pending
  // flag and wakes the waiters.
  void setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy);
  void setReceiverProxy(const IntrusivePtr<MessageReceiver_Proxy>& proxy);
  // Waits while the sender-pending flag is set, at most the request
  // time-out, then returns the sender proxy (null when none), counted under
  // who.
  IntrusivePtr<MessageSender_Proxy> waitForSenderProxy(const char* who);
  IntrusivePtr<MessageReceiver_Proxy> getReceiverProxy(const char* who);

  // An opened connection asks the peer to close ("close") and then closes
  // its socket; an accepted one closes its socket.
  void close() override;

  // The channel list value: a typed list of 32-bit-length strings, one per
  // name, followed by a null string when the list is not empty.
  static Value* convertFromChannelList(const std::vector<std::string>& channels);
  // The non-null strings of a list value, in order.
  static std::vector<std::string> convertToChannelList(Value* value);
  // The names joined with ", "; an empty name reads "all channels".
  static std::string getChannelsString(const std::vector<std::string>& channels);
  // Appends Boolean (via is null), String (via's host or null), Integer32
  // (via's port or 0). Throws MessagingException "Cannot pass an incoming
  // connection to a remote component" for a via that this process accepted.
  static void addConnectionParameters(const IntrusivePtr<ControlConnection>& via, Values& values);
  // Rethrows the current exception as the messaging layer's: socket errors
  // and answers as MessagingException, time-outs as TimeoutException; any
  // other exception unchanged. Call only inside a catch block.
  [[noreturn]] static void transformExceptionStatic();

 protected:
  // A stand-in for tests: no socket; getProcessName() answers processName.
  ControlConnection(const char* serverHost, int serverPort, const char* processName, ComponentIDTuple localIds);

  Response* handleRequest(Request* request, bool& switchAfterResponse) override;
  void transformException() override;
  void transformRequestException() override;

 private:
  // Sends name with values (taken over) and waits for the answer, which
  // stays valid as long as exchange.
  Response* request(ResponseExchangeRequest& exchange, const char* name, Values& values, long timeoutMs,
                    bool noWait);
  // A request with no values whose answer's first value is a Boolean.
  bool booleanRequest(const char* name);
  // Sends a channel request: the channel list (unless null), then the
  // connection parameters of via (addConnectionParameters).
  void sendChannelRequest(const char* name, const std::vector<std::string>* channels,
                          const IntrusivePtr<ControlConnection>& via);
  // The request names of the table; a handler per name.
  Response* handleNamed(const char* name, Values& values);
  Response* setSingletonControlConnectionImpl(Values& values);
  Response* channelRequest(const char* name, Values& values);
  // Waits while the flag is set, at most the request time-out; then a
  // counted reference to the proxy (null when none).
  IntrusivePtr<MessageReceiver_Proxy> waitForReceiverProxy(const char* who);

  uint64_t m_physicalId;
  uint64_t m_logicalId;
  std::string m_serverHost;
  int m_serverPort;
  std::string m_processName;
  const bool m_standIn;

  mutable Mutex m_proxyMutex{"ControlConnection::proxyMutex"};
  Condition m_proxyCondition{m_proxyMutex};
  bool m_receiverPending = false;
  bool m_senderPending = false;
  bool m_openedHere = false;
  IntrusivePtr<MessageReceiver_Proxy> m_receiverProxy;
  IntrusivePtr<MessageSender_Proxy> m_senderProxy;
};

// The dispatcher's handler for sockets that open with the greeting: runs the
// accepted connection's reader on the dispatcher's thread until it ends
// (Connection::serveAccepted).
class ControlConnectionHandler : public SocketConnectionHandler {
 public:
  bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override;
  // The connection owns socket and buffers: nothing to tidy.
  void tidyUp(SocketReadBuffer*, SocketWriteBuffer*, AbstractSocket*) override {}
};

}  // namespace com::veloq::transport

#endif
