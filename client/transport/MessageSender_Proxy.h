// MessageSender_Proxy: the local stand-in, in a receiving process, for one
// event sender in another process. The local receiver talks to it as to a
// local sender (acknowledgements, errors, channel changes), which the proxy
// forwards over the sender's control connection. In the other direction the
// proxy takes the sender's messages from the message connection, puts them
// in sequence order, drops what was already delivered, cuts partly
// delivered event messages down to their new events, records which gap it
// wants sent again (a NAK request), and hands them to the local receiver.
//
// Ordering: early messages wait in an ordered set whose entries are disjoint
// ranges of sequence numbers; two overlapping ranges count as equal, so an
// overlapping message never enters the set whole.
//
// Life cycle: created (no receiver) -> receiver set -> registered (connection
// id given) -> disconnecting (never cleared: new deliveries are dropped, new
// requests refused) -> quiesced (message connection closed, queue emptied,
// no activity) -> removed -> destroyed with the last reference.
//
// Lock order (receiving side): the reaper's sender lock, the acknowledgement
// thread's sender lock, MessageReceiverImpl::senderMutex, then m_mutex.
// m_quiesceMutex is taken after m_mutex or with it released. m_mutex is
// released around every request to the sender and every call into the local
// receiver; the activity counters tell quiesce() what is still running.
// Operations whose names end in Locked expect m_mutex held.
//
// Thread safety: every public operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGESENDER_PROXY_H
#define VQCLIENT_TRANSPORT_MESSAGESENDER_PROXY_H

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/ConnectionCloseCallback.h"

namespace com::veloq::message {
class Message;
class MessageReceiverInterface;
class MessageReceiverRemoteInterface;
}  // namespace com::veloq::message

namespace com::veloq::corba {
class AckJob;
class MessageAcknowledgementThread;
}  // namespace com::veloq::corba

namespace com::veloq::transport {

class ControlConnection;
class MessageConnection;

class MessageSender_Proxy : public message::MessageSenderRemoteInterface {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using Message = message::Message;

  // A message held until its turn; the queue owns the message.
  struct QueuedMessage {
    Message* message;
    bool ackRequested;
  };

  // Process-wide connection numbers; each registration takes the next.
  static std::atomic<uint64_t> nextConnectionId;

  // Holds both connections, reads the peer's process name and registers a
  // close callback on both connections.
  MessageSender_Proxy(const IntrusivePtr<ControlConnection>& control, const IntrusivePtr<MessageConnection>& message,
                      message::MessageReceiverInterface* receiver, ComponentIDTuple& ids, float timeoutSeconds);
  ~MessageSender_Proxy() override;

  // Opens this process's connection, as a receiver, to the sender at the
  // other end of control; opens a message connection when message is null.
  // ids receives the sender's ids. Failures are MessagingExceptions.
  static IntrusivePtr<MessageSender_Proxy> connect(const IntrusivePtr<ControlConnection>& control,
                                                   const IntrusivePtr<MessageConnection>& message,
                                                   message::MessageReceiverInterface* receiver, ComponentIDTuple& ids,
                                                   const std::vector<std::string>& channels, bool flag);

  // MessageSenderInterface: requests of the local receiver.
  // Records an acknowledgement (or, nak, a retransmission) request; the
  // acknowledgement thread sends it, or this call at once when it reaches
  // the number a sender waits for (acknowledgeWhenDelivered). Requests
  // never move back.
  void sendAck(unsigned long seq, bool nak, unsigned long lowest) override;
  void sendError(unsigned long seq, ErrorLevel level, const char* text) override;
  void addChannels(const std::vector<std::string>& channels) override;
  void removeChannels(const std::vector<std::string>& channels) override;
  void removeAllChannels() override;
  ComponentIDTuple getComponentIDs() const override { return m_ids; }
  std::string getRemoteAddress() const override;

  // MessageSenderRemoteInterface.
  void disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) override;
  std::string getRemoteProcessName() const override { return m_remoteProcessName; }
  std::string getRemoteHost() const override;
  int getRemotePort() const override;
  void disconnect() override;
  bool isDisconnecting() override;
  void setReceiverCallback(message::MessageReceiverInterface* receiver) override;
  IntrusivePtr<RefCountedObject> getReceiverCallbackImpl() const override;

  void disconnect(bool clean, const char* reason);
  // Completes a disconnection: announces it, tells the sender when
  // notifyRemote, quiesces, and removes the proxy from the receiver side and
  // from its connections.
  void disconnect(bool clean, const char* reason, bool notifyRemote);
  void ping();
  // Marks the proxy disconnecting, closes the message connection and waits
  // until no delivery and no request is in progress; deletes queued messages.
  void quiesce();
  // Starts one asynchronous disconnection of the sender; later calls do
  // nothing. m_mutex held.
  void asyncDisconnect(bool clean, const char* reason, bool notifyRemote);
  void waitForCallbackToBeSet();

  IntrusivePtr<ControlConnection> getControlConnection(const char* who) const;
  IntrusivePtr<MessageConnection> getMessageConnection(const char* who) const;
  // Seven lines of the sequence state, each begun by prefix.
  std::string toString(const std::string& prefix) const;

  // Asks this proxy's sender to stop sending channels to another remote
  // receiver, named by that receiver's control connection.
  void remoteRemoveChannels(const IntrusivePtr<message::MessageReceiverRemoteInterface>& receiver,
                            const std::vector<std::string>& channels);

  // One message read from the sender; the caller keeps it. Delivers it and
  // every queued message that follows in order. An exception of the
  // receiver passes on.
  void sendMessageImpl(Message* msg, bool ackRequested);
  // Sends one acknowledgement or NAK to the sender. m_mutex held (released
  // around the request).
  void sendAckLocked(AutoMutex& lock, uint64_t seq, bool nak, uint64_t lowest, bool noWait);
  // The sender's "requestAck": acknowledges what the receiver asked to.
  void sendRequestedAck();
  // The sender's "requestAck" up to seq: acknowledges at once when the
  // receiver has asked to acknowledge seq already, else as soon as its
  // sendAck reaches seq (not on the acknowledgement thread's timer), also
  // when the receiver acknowledges later on a thread of its own. A
  // sender's flush waits for no timer this way.
  void acknowledgeWhenDelivered(uint64_t seq);

  // Slow-receiver detection: slow when the highest number delivered by the
  // start of the previous check period (half of maxSeconds) is still above
  // the highest acknowledged.
  void setMaximumOutstanding(bool enabled, double maxSeconds);
  bool isSlowLocked();
  // Disconnects the sender asynchronously when the receiver is slow; true
  // then.
  bool checkSlowLocked();
  // Pings the sender over both connections; MessagingException "Not
  // connected any more" when it no longer knows this receiver.
  void pingLocked(AutoMutex& lock);

  // Activity counting, m_mutex held: false when disconnecting.
  bool startClientLocked();
  bool startRemoteLocked();
  void finishClientLocked();
  void finishRemoteLocked();

  Mutex& mutex() const { return m_mutex; }
  // m_mutex held.
  bool isDisconnectingLocked() const { return m_disconnecting; }
  void markDisconnectingLocked() { m_disconnecting = true; }
  uint64_t getConnectionId() const { return m_connectionId.load(std::memory_order_acquire); }
  void setConnectionId(uint64_t id) { m_connectionId.store(id, std::memory_order_release); }

  // Sequence state, m_mutex held.
  uint64_t lastSentLocked() const { return m_lastSent; }
  uint64_t lastAckRequestLocked() const { return m_lastAckRequest; }
  uint64_t lastNakRequestLocked() const { return m_lastNakRequest; }
  uint64_t lastLowestReplayRequestLocked() const { return m_lastLowestReplayRequest; }
  size_t queueLengthLocked() const { return m_queue.size(); }

 private:
  friend class corba::AckJob;
  friend class corba::MessageAcknowledgementThread;

  struct EarlierRange {
    bool operator()(const QueuedMessage& a, const QueuedMessage& b) const;
  };
  using Queue = std::set<QueuedMessage, EarlierRange>;

  // The received message's events from..to as a new message.
  static Message* piece(const Message& msg, uint64_t from, uint64_t to);
  // Queues the events from..to of msg; logs when it overlaps the queue.
  void queuePieceLocked(const Message& msg, uint64_t from, uint64_t to, bool ackRequested);
  // Queues the new events of an events message that overlaps what was
  // delivered or queued.
  void queueNewEventsLocked(const Message& msg, bool ackRequested);
  // Delivers queued messages while they follow in order; records a NAK
  // request for a gap. Client activity counted.
  void drainLocked(AutoMutex& lock);
  // Delivers one message that is next in order, checking inject runs.
  void showMessageProxy(AutoMutex& lock, const Message& msg, bool ackRequested);
  void immediateAckLocked(AutoMutex& lock);
  void recordDeliveredLocked(uint64_t last);
  void checkInvariants() const;
  void deleteQueueLocked();
  // The remote request pattern of the channel and error requests.
  template <typename Request>
  void remoteRequest(const char* failureReason, Request request);
  void wakeQuiescer(uint32_t counter, Condition& condition, const char* format);
  // One activity counter's start and finish, with their DEBUG lines.
  bool startActivityLocked(const char* operation, const char* counterName, uint32_t& counter);
  void finishActivityLocked(const char* operation, const char* counterName, uint32_t& counter);
  message::MessageReceiverInterface* receiver() const { return m_receiver.load(std::memory_order_acquire); }

  const ComponentIDTuple m_ids;
  const ComponentIDTuple m_localIds;
  IntrusivePtr<ControlConnection> m_control;
  IntrusivePtr<MessageConnection> m_message;
  std::atomic<message::MessageReceiverInterface*> m_receiver;
  Queue m_queue;
  uint64_t m_lastSent = 0;
  uint64_t m_lastAckRequest = 0;
  // The sequence number the sender asked to have acknowledged once
  // delivered (0: none).
  uint64_t m_ackOwed = 0;
  uint64_t m_lastAckSent = 0;
  uint64_t m_lastNakRequest = 0;
  uint64_t m_lastLowestReplayRequest = 0;
  uint64_t m_lastNakSent = 0;
  mutable Mutex m_mutex{"MessageSender_Proxy::m_mutex"};
  Mutex m_quiesceMutex{"MessageSender_Proxy::m_quiesceMutex"};
  Condition m_quiesceClientCondition{m_quiesceMutex};
  Condition m_quiesceRemoteCondition{m_quiesceMutex};
  bool m_disconnecting = false;
  uint32_t m_activeClient = 0;
  uint32_t m_activeRemote = 0;
  bool m_asyncDisconnectRequested = false;
  bool m_injectInProgress = false;
  bool m_draining = false;
  int32_t m_injectType = 0;
  uint64_t m_injectId = 0;
  bool m_slowCheckEnabled = false;
  double m_slowCheckPeriod = 0;
  uint64_t m_samples[3] = {0, 0, 0};
  double m_periodStart = 0;
  int64_t m_ringIndex = 0;
  uint64_t m_highestAck = 0;
  uint64_t m_highestReceived = 0;
  const float m_timeout;
  bool m_ackJobPending = false;
  std::atomic<uint64_t> m_connectionId{0};
  const std::string m_remoteProcessName;
  Mutex m_callbackCondMutex{"MessageSender_Proxy::m_callbackCondMutex"};
  Condition m_callbackCondition{m_callbackCondMutex};
  uint64_t m_lastImmediateAckTime = 0;
};

// Reacts to a lost control connection by disconnecting its sender proxy.
class MessageSender_Proxy_Callback : public ConnectionCloseCallback {
 public:
  static const char* const CALLBACK_NAME;
  void connectionClosed(Connection* connection) override;
};

}  // namespace com::veloq::transport

#endif
