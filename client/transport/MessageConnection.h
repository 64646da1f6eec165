// MessageConnection: the stream of messages (events, injections, deletions)
// between one sending and one receiving component. It starts as a request
// connection (Connection.h) that carries the connect requests, and is then
// switched by both sides, for good, to message frames:
//   u32 length L (0 = keep-alive, at most Connection::kMaxFrameLength), then
//   L bytes: flag byte (non-zero asks the receiver to acknowledge at once),
//   type byte, u64 sequence number, body (Message::write).
// A message of n events is n consecutive frames; a type-7 frame says that
// the writer is closing.
//
// Reading: frames already buffered are merged into one delivered batch; a
// batch goes to the sender proxy when the reader would otherwise block, when
// a frame cannot join it (a gap, another type) or once it holds 1000 events.
// While a connect request is in progress (sender-pending) delivery waits for
// the proxy. A frame body that is not yet buffered is read in chunks, each
// wait limited by the request time-out, into a block that grows as bytes
// arrive; a peer that stops sending mid-frame loses the connection.
//
// Writing: a message is serialised into the connection's pending bytes and
// written with a non-blocking write; what the peer does not take goes to a
// background writer (a BufferWriterJob on the message thread pool). Senders
// are held back (block) or refused (WouldBlockException, before anything is
// written) only while the backlog is above the buffered-write limit, 10 MiB
// unless set: the write that crosses the limit is still accepted.
//
// The connect requests ("connectSender", "connectReceiver",
// "getComponentIDs", "setSingletonMessageConnection", "close") are answered
// by handleRequest and sent by the client operations below.
//
// Lock order: the Connection write mutex, then the buffer mutex. The proxy
// mutex is never held together with either.
// Thread safety: every public operation may be called from any thread; one
// reader thread reads the connection.
#ifndef VQCLIENT_TRANSPORT_MESSAGECONNECTION_H
#define VQCLIENT_TRANSPORT_MESSAGECONNECTION_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "net/SocketConnectionHandler.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/Connection.h"

namespace com::veloq::message {
class EventSeq;
class Message;
}  // namespace com::veloq::message

namespace com::veloq::transport {

class ControlConnection;
class MessageSender_Proxy;

class MessageConnection : public Connection {
 public:
  using ComponentIDTuple = message::ComponentIDTuple;
  using Message = message::Message;

  // "VeloqMessageConnection1": the first token of every message connection.
  static const char* const messageConnectionMagic;
  static constexpr uint32_t kDefaultBufferedWriteLimit = 10485760;
  // Events of one delivered batch.
  static constexpr unsigned kBatchCapacity = 1000;

  // The pool of readers, background writers and acknowledgement jobs:
  // "MessageThreadPool", 6 idle workers, 1 MiB stacks. Init makes it (a
  // later getThreadPool makes it too when Init was not called);
  // shutdownHook closes every registered connection and destroys it.
  static void Init();
  static void shutdownHook();
  static ConnectionThreadPool* getThreadPool();
  static void shutdownThreads();

  // Opens a connection to host:port (default time-out) on which this
  // component uses ids. Socket failures are MessagingException.
  MessageConnection(const char* host, int port, ComponentIDTuple ids);
  // An accepted connection over the dispatcher's socket and buffers (taken
  // over; it cannot fail, as Connection says); the magic has not been
  // consumed yet (negotiate(false) does).
  MessageConnection(AbstractSocket* socket, SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer) noexcept;
  ~MessageConnection() override;

  ComponentIDTuple getIds() const;

  // Clears the pending and closing flags; the initiator writes the magic
  // and a blank, the other side consumes as many bytes and one more.
  virtual void negotiate(bool initiator);
  // Queues the reader (requests, then messages) on the message pool.
  void start() override;
  // The acceptor's reader: runs on the calling thread until the connection
  // ends.
  void readAll();
  void sendSwitch() override;
  // sendSwitch with errors in messaging terms.
  void switchToMessaging();

  void setSenderPending(bool pending);
  // Replaces the sender proxy (null clears); a proxy ends sender-pending.
  void setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy);
  // Hands one assembled message to the sender proxy, once no connect is
  // pending (waits in 100 ms steps until then or until closing). Throws
  // Exception "Not connected" when there is no proxy. The caller keeps the
  // message. Virtual so that tests can record the batches.
  virtual void deliver(Message* message, bool flushRequested);

  // Writes one message. Waits until this side has switched; throws
  // MessagingException "Cannot send message as connection is closed" once
  // closing. ackFlag sets the flag byte of the last frame; flush writes the
  // pending bytes out; without block a backlog above the limit throws
  // WouldBlockException before anything is written. Socket errors are
  // MessagingException, time-outs message::TimeoutException.
  virtual void sendMessage(const Message& message, bool ackFlag, bool flush, bool block);
  // Writes the pending bytes out; the caller holds writeMutex(). Without
  // block, a backlog above the limit throws WouldBlockException.
  void flushLocked(bool block, bool unused);
  // Writes the pending bytes out whatever the backlog, never waiting: what
  // the peer does not take goes to the background writer. Errors as
  // sendMessage's.
  void flushPending();
  // Sends a keep-alive frame once switched; nothing before.
  virtual void ping();
  // Releases every waiter: no more sends, no backlog waits.
  void quiesce();
  // Whether every byte of the messages sent so far has gone to the socket:
  // none pending, none left with the background writer.
  bool allWritten();
  // The orderly close. Accepted: abandons. Connecting and switched: queues a
  // close frame behind the backlog however full (what it holds was
  // accepted), never waiting for room, and waits for the peer to end the
  // connection after reading it all, at most the request time-out, then
  // abandons. Connecting, not switched: asks the peer to "close".
  void close() override;
  // The immediate close, for a peer that is being dropped (too slow, or
  // failed): closes the socket at once, discards the backlog, tells the peer
  // nothing more and releases every waiter. Never waits for the peer.
  void abandon();

  void setBufferedWriteLimit(uint32_t limit);
  uint32_t getBufferedWriteLimit();
  uint32_t getBufferedBytes();
  Mutex& getWriteMutex() { return writeMutex(); }

  // Client side of the connect requests (before the switch).
  ComponentIDTuple getComponentIDs();
  ComponentIDTuple connectSender(ComponentIDTuple ids, ControlConnection* control,
                                 const std::vector<std::string>& channels, bool& disconnectIfSlow, bool& second,
                                 bool option, bool& haveAck, uint64_t& initialAck);
  virtual ComponentIDTuple connectReceiver(ComponentIDTuple ids, ControlConnection* control,
                                           const std::vector<std::string>& channels, bool a, bool b, bool& out,
                                           bool haveAck, uint64_t initialAck);
  void setSingletonMessageConnection(bool flag);

  // Rethrows the current exception in messaging terms (see sendMessage).
  static void transformExceptionStatic();

 protected:
  // A stand-in without a socket, for tests.
  struct StandIn {};
  MessageConnection(const char* host, int port, ComponentIDTuple ids, StandIn);

  Response* handleRequest(Request* request, bool& switchAfterResponse) override;
  void transformException() override;
  void transformRequestException() override;

 private:
  class MessageConnectionReader;
  class BufferWriterJob;
  // Bytes not yet written: length bytes from offset in block.
  struct BufferedMessage {
    std::unique_ptr<char[]> block;
    uint32_t offset;
    uint32_t length;
  };

  // The message-phase reader; returns when the connection ends.
  void readMessages();
  void appendMessage(const unsigned char* bytes, uint32_t length);
  void flushMessage();
  void resetAssembly();
  void endReading();
  // sendMessage's work; refuse says whether a backlog above the limit
  // throws WouldBlockException (the close frame queues behind it instead).
  void writeMessage(const Message& message, bool ackFlag, bool flush, bool block, bool refuse);
  // Writes the pending bytes out whatever the backlog; write mutex held.
  void flushPendingLocked(bool block);
  // Writes bytes (write mutex held), handing what the peer does not take to
  // the background writer.
  // When bytes lie in *owner, a remainder for the background writer takes
  // the block over instead of a copy (*owner is then null).
  void writeLocked(const char* bytes, uint32_t length, bool block, std::unique_ptr<char[]>* owner = nullptr);
  // Throws WouldBlockException when a background writer is active and the
  // backlog is above the limit; buffer mutex held.
  void checkWouldBlockLocked();
  // Appends a copy to the backlog; false when no background writer is active
  // any more. With block, first waits while the backlog is above the limit.
  bool queueBufferLocked(const char* bytes, uint32_t length, bool block, std::unique_ptr<char[]>* owner);
  void flushBufferThread();
  void setComponentIds(ComponentIDTuple ids);

  Response* connectReceiverImpl(Request* request);
  Response* connectSenderImpl(Request* request);
  Response* setSingletonMessageConnectionImpl(Request* request);
  IntrusivePtr<ControlConnection> getControlConnection(Request* request, unsigned index, const char* name,
                                                       bool isSender);
  IntrusivePtr<MessageConnection> getConnection(Request* request, unsigned index, const char* name,
                                                ControlConnection* control);
  void addConnectionParameters(ControlConnection* control, Values& values);
  // The values that open both connect requests: ids, the connection
  // parameters, the channel list. On failure values is emptied.
  void addConnectValues(ComponentIDTuple ids, ControlConnection* control, const std::vector<std::string>& channels,
                        Values& values);
  // Sends name with values (taken over) and waits, with the request
  // time-out, for the answer, which lives as long as exchange.
  Response* sendNamedRequest(ResponseExchangeRequest& exchange, const char* name, Values& values);

  const bool m_standIn;
  std::atomic<bool> m_readerQueued{false};

  Mutex m_idsMutex{"MessageConnection::idsMutex"};
  ComponentIDTuple m_ids;

  Mutex m_proxyMutex{"MessageConnection::proxyMutex"};
  Condition m_proxyCondition{m_proxyMutex};
  std::atomic<bool> m_switched{false};
  bool m_senderPending = false;
  std::atomic<bool> m_closing{false};
  IntrusivePtr<MessageSender_Proxy> m_senderProxy;

  // The reader's own.
  bool m_flushRequested = false;
  std::unique_ptr<Message> m_assembly;
  std::unique_ptr<message::EventSeq> m_events;

  // Under the write mutex: bytes serialised and not yet written.
  std::unique_ptr<char[]> m_pending;
  uint32_t m_pendingLength = 0;

  Mutex m_bufferMutex{"MessageConnection::bufferedMessageMutex"};
  Condition m_bufferCondition{m_bufferMutex};
  std::deque<BufferedMessage> m_buffered;
  bool m_backgroundWriter = false;
  uint32_t m_bufferedBytes = 0;
  uint32_t m_bufferedWriteLimit = kDefaultBufferedWriteLimit;
};

// The dispatcher's handler for sockets that open with the message
// connection magic: serves the accepted connection on the dispatcher's
// thread until it ends (Connection::serveAccepted).
class MessageConnectionHandler : public SocketConnectionHandler {
 public:
  bool handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) override;
  // The connection owns socket and buffers: nothing to tidy.
  void tidyUp(SocketReadBuffer*, SocketWriteBuffer*, AbstractSocket*) override {}
};

}  // namespace com::veloq::transport

#endif
