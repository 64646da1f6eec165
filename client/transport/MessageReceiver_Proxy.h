// MessageReceiver_Proxy: the sending side's stand-in for a message receiver
// in another process. The local sender hands it messages, which it writes to
// the receiver's message connection; the receiver's acknowledgements, error
// reports and channel requests arrive over the control connection and are
// relayed to the local sender with the proxy's lock released.
//
// Slow receivers. Two rings of 10 slots record the newest sequence number
// passed per time slot (limit / 8 seconds each) and per slot of bytes (limit
// / 8 each; sizes are estimated from string lengths). A receiver is slow when
// the slot after the current one of either ring (about nine slots ago) holds
// a number above the highest acknowledged or error-reported one; the time
// test goes first. A slow receiver holds back new messages that may be held
// (not injections, not resent ones) until it acknowledges, with one WARN per
// kind and episode and an INFO once it is no longer slow; with
// disconnect-if-slow the first slow message is refused (0) and exactly one
// asynchronous disconnection starts, which drops the message connection and
// its backlog at once (the receiver is not waited for). Acknowledgements are
// asked for inside the data stream once the receiver lags by half the
// window.
//
// The defaults of the limits are process-wide and set by configure().
//
// Life cycle: running -> quiescing (never cleared: sends return 0, pings
// fail with DisconnectionInProgressException, relays are dropped, blocked
// senders are released) -> disconnected (out of the sender side's registry
// and of its control connection, callbacks removed).
//
// Lock order (sending side): the reaper's receiver lock,
// MessageSenderImpl::receiverMutex, m_mutex, then m_quiesceMutex. m_mutex is
// never held while the remote receiver or the local sender is called.
//
// Thread safety: the defaults are written while the process reads its
// configuration, before proxies exist. The Locked operations expect m_mutex
// held (through the caller's AutoMutex where one is passed, which they may
// release and take again); the others may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H
#define VQCLIENT_TRANSPORT_MESSAGERECEIVER_PROXY_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageReceiver_Blocking.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Quiescer.h"
#include "threads/Semaphore.h"
#include "transport/ConnectionCloseCallback.h"
#include "vqcommon/vq_configfile.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::message {
class MessageSenderInterface;
}

namespace com::veloq::transport {

class Connection;
class ControlConnection;
class MessageConnection;

class MessageReceiver_Proxy : public message::MessageReceiverRemoteInterface, public message::MessageReceiver_Blocking {
 public:
  using map_t = tarnwell::connectivity10_11_1::map_t;
  using ComponentIDTuple = message::ComponentIDTuple;
  using Message = message::Message;

  // Why a receiver is slow.
  enum BlockType { TIME = 0, SIZE = 1 };
  static constexpr int kSlots = 10;

  // Process-wide connection numbers; each registration takes the next.
  static std::atomic<uint64_t> nextConnectionId;

  // sender may be null until the host accepted the receiver; initialAck is
  // the receiver's acknowledgement level to start from. Registers a close
  // callback on both connections and applies the default limits.
  MessageReceiver_Proxy(const IntrusivePtr<ControlConnection>& control, const IntrusivePtr<MessageConnection>& message,
                        message::MessageSenderInterface* sender, ComponentIDTuple ids, float timeoutSeconds,
                        uint64_t initialAck);
  ~MessageReceiver_Proxy() override;

  // Connects the local sender to the receiver at the other end of control,
  // over message (null: a new message connection), files the new proxy with
  // the sender side and announces it out of band. disconnectIfSlow receives
  // the receiver side's answer. Failures are MessagingException; the pending
  // flags of control are cleared in every case.
  static IntrusivePtr<MessageReceiver_Proxy> connect(const IntrusivePtr<ControlConnection>& control,
                                                     const IntrusivePtr<MessageConnection>& message,
                                                     message::MessageSenderInterface* sender, ComponentIDTuple& ids,
                                                     const std::vector<std::string>& channels, bool& disconnectIfSlow);

  // MessageReceiverInterface: a blocking send (showMessageFlushing with
  // flush and block).
  void showMessage(const Message& message, bool requestAck) override;
  void transferMessage(Message* message, bool requestAck) override;
  ComponentIDTuple getComponentIDs() const override { return m_componentIDs; }
  std::string getRemoteAddress() const override;

  // MessageReceiverRemoteInterface.
  std::string getRemoteProcessName() const override { return m_processName; }
  std::string getRemoteHost() const override;
  int getRemotePort() const override;
  void disconnect() override;
  void disconnectFromRemote(bool clean, const char* reason, bool tellRemote) override;

  // MessageReceiver_Blocking.
  void setMaximumOutstanding(bool disconnectIfSlow, double maxSeconds) override;
  // Applies the slow-receiver check alone, blocking while slow.
  void blockIfSlow(const Message& message) override;
  bool isSlow() override;
  // Releases every blocked sender; the proxy sends nothing more.
  void unblock() override;
  // A stop has begun: a receiver that is slow from now on is disconnected,
  // as with disconnect-if-slow, instead of holding its senders (those it
  // holds now among them), so that a receiver that has stalled holds no
  // sender to the stop's time-out.
  void endSlowHolds();
  void showMessageNB(const Message& message, bool requestAck) override;
  // False (the caller keeps the message) when the send would block.
  bool transferMessageNB(Message* message, bool requestAck) override;

  // The policy: maxSeconds <= 0 (or not a number) and maxBytes 0 take the
  // defaults (10 s and 10485760 bytes when those are not positive); both
  // windows restart. The message connection's buffered-write limit becomes
  // twice the byte limit.
  void setMaximumOutstanding(bool disconnectIfSlow, double maxSeconds, bool flag, uint64_t maxBytes);
  bool willDisconnectIfSlow();

  // The number of sequence numbers sent, or 0 when not sent (quiescing, a
  // slow receiver with disconnect-if-slow, or would block without block).
  int showMessageFlushing(const Message& message, bool requestAck, bool flush, bool block);
  int transferMessageFlushing(Message* message, bool requestAck, bool flush, bool block);
  // Never blocks: the count, 0 when quiescing, -1 when the receiver is slow
  // or the connection's backlog is full. Without flush the message's bytes
  // wait in the connection until a later send, flush or flushPending
  // writes them.
  int sendNonBlocking(const Message& message, bool requestAck, bool flush = true);
  // Writes out the bytes of messages already accepted, whatever the
  // backlog, never blocking (what the peer does not take goes to the
  // background writer); failures start an asynchronous disconnection,
  // nothing is thrown.
  void flushPending();
  // Writes out the message connection's pending bytes; failures start an
  // asynchronous disconnection, nothing is thrown.
  void flush(bool block);
  // Whether what was sent to the receiver has all gone to the socket (true
  // when there is no message connection).
  bool allWritten();

  // Asks the receiver whether it still has this sender; MessagingException
  // when not (or unreachable), DisconnectionInProgressException while
  // quiescing.
  void ping();
  void pingLocked(AutoMutex& lock);
  // Asks the receiver to acknowledge seq as soon as it has handled it,
  // without waiting for the answer (see ControlConnection::requestAck).
  // DisconnectionInProgressException while quiescing; MessagingException
  // when the request cannot be written.
  void requestAckUpTo(uint64_t seq);
  // With disconnect-if-slow and a slow receiver: logs, starts the
  // asynchronous disconnection and answers true.
  bool checkSlowLocked();
  bool isSlowLocked(BlockType* why);
  // Whether the message may be held up and is newer than what passed.
  bool couldBlockLocked(const Message& message) const;

  // Relays of the receiver's requests (m_mutex held for sendAckLocked, which
  // releases it while the local sender runs). Failures of the local sender
  // are MessagingException; a NAK while another is being relayed fails with
  // "Discarding Nack as there is already a Nack being processed".
  void sendAckLocked(uint64_t seq, bool isNak, uint64_t extra);
  void sendErrorImpl(uint64_t seq, int level, const char* text);
  void addChannelsImpl(const std::vector<std::string>& channels);
  void removeChannelsImpl(const std::vector<std::string>& channels);
  void removeAllChannelsImpl();

  IntrusivePtr<ControlConnection> getControlConnection(const char* who) const;
  IntrusivePtr<MessageConnection> getMessageConnection(const char* who) const;
  // The local sender that serves the receiver; set once the host accepted it.
  void setSenderInterface(message::MessageSenderInterface* sender);
  message::MessageSenderInterface* getSenderInterface() const;
  // The local sender as a counted object (null when it is none), so that a
  // host can find its own sender when the receiver goes away.
  IntrusivePtr<RefCountedObject> getSenderCallbackImpl() const override;

  // How quiesce ends the message connection. kDeliverBacklog: the orderly
  // close (MessageConnection::close), the receiver gets every message
  // accepted for it and the caller waits for that at most the request
  // time-out. kDropBacklog: the connection is abandoned at once, for a
  // receiver that is dropped because it is too slow or has failed.
  enum class ConnectionEnd { kDeliverBacklog, kDropBacklog };

  // Marks the proxy quiescing, ends its message connection as end says,
  // waits until it is closed and every operation on the proxy has left;
  // raises the quiesce count.
  void quiesce(ConnectionEnd end = ConnectionEnd::kDeliverBacklog);
  // Completes a disconnection: announces it once, tells the receiver when
  // tellRemote, quiesces, abandons the message connection (what it has not
  // written is dropped) and removes the proxy from the sender side and from
  // its control connection.
  void disconnect(bool clean, const char* reason, bool tellRemote);
  void disconnect(bool clean, const char* reason) { disconnect(clean, reason, true); }
  // Hands the disconnection to a disconnector thread, once; m_mutex held.
  void asyncDisconnect(bool clean, const char* reason, bool tellRemote);
  // Sends the out-of-band notice of the disconnection unless sent already.
  void announceDisconnect();

  Mutex& mutex() const { return m_mutex; }
  Quiescer& quiescer() { return m_quiescer; }
  // The proxy's mutex held for all below.
  bool startRemoteLocked();
  void finishRemoteLocked();
  bool startClientLocked();
  void finishClientLocked();
  bool isDisconnectingLocked() const { return m_quiescing; }
  void markDisconnectingLocked() { m_quiescing = true; }
  int32_t quiesceCountLocked() const { return m_quiesceCount; }
  void raiseQuiesceCountLocked() { ++m_quiesceCount; }
  // Lowers the quiesce count unless it stands at 1.
  void lowerQuiesceCountLocked();
  uint64_t getConnectionId() const { return m_connectionId.load(std::memory_order_acquire); }
  void setConnectionId(uint64_t id) { m_connectionId.store(id, std::memory_order_release); }

  // Seven lines of acknowledgement state, each after indent.
  std::string toString(const std::string& indent);
  // "External receiver \"name\" <client p, connection l, address a>".
  static std::string receiverLogPrefix(const std::string& name, uint64_t physicalId, uint64_t logicalId,
                                       const std::string& address);
  // 48 bytes plus the lengths of the message's texts (plus 64 per event).
  static int estimateSize(const Message& message);

  // Seconds a message may stay unacknowledged; initially 10.
  static float default_maxOutstandingTime;
  // Bytes of messages that may stay unacknowledged; initially 10485760.
  static uint64_t default_maxOutstandingMemory;

  // Sets the two defaults. From the categorised configuration file (may be
  // null), category "Messaging": "MaxOutstandingTime=<seconds>" and
  // "MaxOutstandingBytes=<bytes>"; an entry whose value does not read as a
  // finite number (a non-negative one for bytes) is ignored. Then from the
  // "messaging" section of configuration, or the "server" section when there
  // is no "messaging" key: "maxOutstandingSecs" (a number or a text that is
  // one) and "maxOutstandingKb" (an integer or a text that is one, taken
  // times 1024); each key used is removed from the section. The same section
  // gives the peers that requests may make this process dial
  // ("allowedPeers", read first: AllowedPeers::configure and its errors).
  //
  // Throws std::runtime_error "Configuration error: server must be a map not
  // <kind>" (the extractor kind words of connectivity/extractors.h), "server
  // configuration maxOutstandingSecs must be a float" (also for a value that
  // is not finite as a float), "server configuration maxOutstandingKb must
  // be an integer", or "server configuration maxOutstandingKb must be an
  // integer between 0 and 18014398509481983". A rejected key changes nothing
  // and stays in the section; a key handled before it stays applied.
  static void configure(VQ_ConfigFile* file, map_t& configuration);

 private:
  // The slow-receiver check before a send; true when the message may go,
  // with one remote operation counted.
  bool blockIfSlowLocked(AutoMutex& lock, const Message& message, bool* requestAck);
  // Sends with one remote operation counted; ends it.
  int showMessageShared(AutoMutex& lock, const Message& message, bool requestAck, bool flush, bool block);
  void recordPassedLocked(const Message& message);
  void advanceTimeWindowLocked(double now);
  void advanceSizeWindowLocked();
  // Raises the acknowledgement level; releases blocked senders once the
  // receiver is no longer slow.
  void raiseAckLevelLocked(uint64_t seq);
  void releaseBlockedLocked();
  // Calls the local sender with m_mutex released around call, as one client
  // operation; unexpected failures become MessagingException unexpected.
  template <typename Call>
  void relayToSender(AutoMutex& lock, const char* logFormat, const char* unexpected, Call call);
  std::string logPrefix() const;

  const ComponentIDTuple m_componentIDs;
  IntrusivePtr<ControlConnection> m_controlConnection;
  IntrusivePtr<MessageConnection> m_messageConnection;
  const std::string m_processName;
  std::atomic<message::MessageSenderInterface*> m_senderCallback;
  std::atomic<uint64_t> m_connectionId{0};
  Quiescer m_quiescer{"MessageReceiver_Proxy"};

  mutable Mutex m_mutex{"MessageReceiver_Proxy::m_mutex"};
  Mutex m_quiesceMutex{"MessageReceiver_Proxy::m_quiesceMutex"};
  Condition m_quiesceClientCondition{m_quiesceMutex};
  Condition m_quiesceRemoteCondition{m_quiesceMutex};
  bool m_quiescing = false;
  bool m_announcedDisconnect = false;
  int32_t m_quiesceCount = 0;
  uint32_t m_activeClient = 0;
  uint32_t m_activeRemote = 0;
  bool m_asyncDisconnectRequested = false;
  bool m_disconnectIfSlow = false;
  bool m_blockFlag = true;

  uint64_t m_timeWindow[kSlots] = {};
  int m_timeSlot = 0;
  double m_timeSlotStart = 0.0;
  double m_secondsPerSlot = 0.0;
  uint64_t m_sizeWindow[kSlots] = {};
  int m_sizeSlot = 0;
  uint64_t m_sizeSlotStart = 0;
  uint64_t m_bytesPerSlot = 0;
  uint64_t m_bytesPassed = 0;

  uint64_t m_highestAckError;
  uint64_t m_highestAck = 0;
  uint64_t m_highestAckRequested = 0;
  uint64_t m_highestMsgBlock = 0;
  uint64_t m_highestMsgSent = 0;
  uint32_t m_blockedWaitingForAck = 0;
  Semaphore m_blockedSemaphore{0};
  bool m_loggedSlowTime = false;
  bool m_loggedSlowSize = false;
  uint64_t m_callbacksInProgress = 0;
};

// The close callback of a proxy's connections: a closed control connection
// disconnects its receiver proxy; a closed message connection does nothing.
class MessageReceiver_Proxy_Callback : public ConnectionCloseCallback {
 public:
  // The key under which it is registered: "MessageReceiver_Proxy".
  static const char* const CALLBACK_NAME;
  void connectionClosed(Connection* connection) override;
};

}  // namespace com::veloq::transport

#endif
