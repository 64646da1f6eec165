/*
 * Carries named requests over a socket until one side connects a sender or receiver, then switches
 * the same socket to length-prefixed message frames. The reader handles requests first, then
 * gathers frames into batches and delivers them to the sender proxy. Writers collect frames in
 * m_pending and write without blocking; what the socket does not take goes to a backlog that a
 * pool job drains. m_proxyMutex guards the switch, closing and proxy state, and m_bufferMutex,
 * taken after the write mutex, guards the backlog.
 */
#include "transport/MessageConnection.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/EventSeq.h"
#include "message/InvalidRequestException.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "message/TimeoutException.h"
#include "message/Value.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "platform/Exception.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Exchange.h"
#include "threads/Job.h"
#include "threads/Thread.h"
#include "transport/AllowedPeers.h"
#include "transport/ControlConnection.h"
#include "transport/Endpoint.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageSenderImpl.h"
#include "transport/MessageSender_Proxy.h"
#include "transport/ShutdownHook.h"
#include "transport/MessagingLog.h"
#include "transport/TimeoutHelper.h"
#include "transport/WouldBlockException.h"

namespace com::veloq::transport {

using logging::LoggingService;
using message::MessagingException;

const char* const MessageConnection::messageConnectionMagic = "VeloqMessageConnection1";

namespace {

// How often a close looks whether the peer has ended its side.
constexpr std::chrono::milliseconds kClosePoll{5};

// Never destroyed: connection threads may still start while the process exits.
Mutex& poolMutex = *new Mutex("MessageConnection::poolMutex");
// Guarded by poolMutex; null before the first getThreadPool() and again after shutdownThreads().
ConnectionThreadPool* messageThreadPool = nullptr;

// Decodes the length prefix of a frame, high byte first: 00 00 01 2C gives 256 + 44 = 300. Each
// byte is widened to uint32_t before the shift, so a high first byte does not reach the sign bit
// of an int.
uint32_t getUInt32BE(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Inverse of getUInt32BE: 300 is stored as 00 00 01 2C.
void putUInt32BE(char* p, uint32_t value) {
  p[0] = static_cast<char>(value >> 24);
  p[1] = static_cast<char>(value >> 16);
  p[2] = static_cast<char>(value >> 8);
  p[3] = static_cast<char>(value);
}

// Runs while the base class is being initialised, so a failure surfaces as a MessagingException
// and no connection object comes into being. The range is checked before the cast to unsigned
// short, which would turn 65536 into 0.
AbstractSocket* openSocket(const char* host, int port) {
  if (port <= 0 || port > 65535)
    throw MessagingException("Invalid port: " + std::to_string(port));
  try {
    return new TCPSocket(host, static_cast<unsigned short>(port),
                         static_cast<unsigned>(TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT)));
  } catch (const SocketException& e) {
    throw MessagingException(e.what());
  }
}

// Does not check the index; callers run requireValues first.
const Value* valueAt(Request* request, unsigned index) { return request->getValues()[index]; }

unsigned valueCount(Request* request) { return static_cast<unsigned>(request->getValues().count()); }

// Sets a minimum only: surplus values are accepted, which lets a request carry optional trailing
// ones.
void requireValues(Request* request, unsigned expected) {
  if (valueCount(request) < expected)
    throw InvalidRequestException(static_cast<int>(expected), static_cast<int>(valueCount(request)));
}

void requireValues(const Response* response, unsigned expected) {
  unsigned got = static_cast<unsigned>(response->getValues().count());
  if (got < expected) throw InvalidRequestException(static_cast<int>(expected), static_cast<int>(got));
}

// Reads two neighbouring values, physical ID first, so index + 1 must have been covered by
// requireValues.
message::ComponentIDTuple idsOf(const Values& values, unsigned index) {
  return message::ComponentIDTuple(values[index]->getInteger64(), values[index + 1]->getInteger64());
}

}  // namespace

// Runs the connection's reader on the message pool: requests, then messages.
class MessageConnection::MessageConnectionReader : public Job {
 public:
  // The constructor takes the system reference and the destructor gives it back, so the count
  // balances whether or not the job ever ran.
  explicit MessageConnectionReader(MessageConnection* connection) : m_connection(connection) {
    m_connection->incrSystemRefCount("Connection::readJob");
  }
  ~MessageConnectionReader() override { m_connection->decrSystemRefCount("Connection::readJob"); }
  void runJob() override { m_connection->readAll(); }

 private:
  MessageConnection* m_connection;
};

// Writes the backlog of a connection whose peer reads slowly.
class MessageConnection::BufferWriterJob : public Job {
 public:
  // The reference spans the life of the job, so the connection outlasts a backlog that is still
  // being written.
  explicit BufferWriterJob(MessageConnection* connection) : m_connection(connection) {
    m_connection->incrSystemRefCount("BufferWriterJob");
  }
  ~BufferWriterJob() override { m_connection->decrSystemRefCount("BufferWriterJob"); }
  void runJob() override { m_connection->flushBufferThread(); }
  const char* jobName() override { return "BufferWriterJob"; }

 private:
  MessageConnection* m_connection;
};

// ---------------------------------------------------------------------------
// Pool

void MessageConnection::Init() {
  getThreadPool();
  engine::addShutdownHook(&MessageConnection::shutdownHook);
}

// Creates the pool on first use, under the mutex so that concurrent first callers share one. The
// pointer is used after the lock is gone and stays valid only until shutdownThreads() deletes the
// pool.
ConnectionThreadPool* MessageConnection::getThreadPool() {
  AutoMutex lock(&poolMutex);
  if (messageThreadPool == nullptr)
    messageThreadPool = new ConnectionThreadPool("MessageThreadPool", 6, ThreadAttr(1048576));
  return messageThreadPool;
}

// The pointer is detached under the lock but the pool is deleted outside it, so a job that calls
// getThreadPool() meanwhile does not block on poolMutex. A second call deletes null, which does
// nothing.
void MessageConnection::shutdownThreads() {
  ConnectionThreadPool* pool;
  {
    AutoMutex lock(&poolMutex);
    pool = messageThreadPool;
    messageThreadPool = nullptr;
  }
  delete pool;
}

// Connections go first, while the pool still exists: closing one can queue a writer job, and
// getThreadPool() would create a new pool if the old one were already gone.
void MessageConnection::shutdownHook() {
  Endpoint::shutdownConnections();
  shutdownThreads();
}

// ---------------------------------------------------------------------------
// Construction

MessageConnection::MessageConnection(const char* host, int port, ComponentIDTuple ids)
    : Connection(openSocket(host, port), getThreadPool(), nullptr, false, "MessageConnection"),
      m_standIn(false),
      m_ids(ids),
      m_pending(new char[kBufferSize]) {
  messagingLog(LoggingService::DEBUG, "MessageConnection(%s, %d)[%p] - connected", host, port,
               static_cast<void*>(this));
}

// noexcept supports the ownership rule in MessageConnectionHandler::handle: once construction has
// begun, no exception can reach the dispatcher. A failed allocation of m_pending ends the process
// instead.
MessageConnection::MessageConnection(AbstractSocket* socket, SocketReadBuffer* readBuffer,
                                     SocketWriteBuffer* writeBuffer) noexcept
    : Connection(readBuffer, writeBuffer, socket, getThreadPool(), nullptr, true, "MessageConnection"),
      m_standIn(false),
      m_pending(new char[kBufferSize]) {
  messagingLog(LoggingService::DEBUG, "MessageConnection(accepted connection, from %s:%d)[%p] - connected",
               getRemoteHost(), getRemotePort(), static_cast<void*>(this));
}

// Opens no socket here. m_standIn makes close() take the purely local path, with neither a close
// frame nor a close request.
MessageConnection::MessageConnection(const char* host, int port, ComponentIDTuple ids, StandIn)
    : Connection(host, port), m_standIn(true), m_ids(ids), m_pending(new char[kBufferSize]) {}

// A Message frees its body when destroyed, but here the body is the sequence that m_events owns.
// Clearing the pointer keeps it from being freed twice.
MessageConnection::~MessageConnection() {
  messagingLog(LoggingService::DEBUG, "~MessageConnection[%p]", static_cast<void*>(this));
  if (m_assembly) m_assembly->body = nullptr;  // the event sequence is m_events
}

// The pair is copied under the lock, so a caller never gets the physical ID of one
// setComponentIds() call with the logical ID of another. The const_cast is needed because locking
// changes the mutex.
message::ComponentIDTuple MessageConnection::getIds() const {
  AutoMutex lock(const_cast<Mutex*>(&m_idsMutex));
  return m_ids;
}

void MessageConnection::setComponentIds(ComponentIDTuple ids) {
  AutoMutex lock(&m_idsMutex);
  m_ids = ids;
}

// ---------------------------------------------------------------------------
// Life cycle

void MessageConnection::negotiate(bool initiator) {
  {
    // Clears the state before any traffic. It has to come before start(), whose reader sets
    // m_closing when it ends, and before connectReceiver(), which sets m_senderPending.
    AutoMutex lock(&m_proxyMutex);
    m_senderPending = false;
    m_closing = false;
  }
  // The magic has 23 characters and the extra one is the trailing space, not a terminating null,
  // so both sides handle 24 bytes.
  const size_t length = std::strlen(messageConnectionMagic) + 1;
  try {
    if (initiator) {
      AutoMutex lock(&writeMutex());
      std::string magic = messageConnectionMagic;
      magic += ' ';
      writeBuffer()->putBytes(magic.data(), static_cast<int>(length));
      writeBuffer()->flush();
    } else {
      // Consumes the same 24 bytes the initiator sends, so that the next read starts at the first
      // request. The wait is bounded by the request time-out.
      std::unique_ptr<char[]> ignored(new char[length]);
      readBuffer()->getBytes(static_cast<unsigned>(length), ignored.get(), true,
                             static_cast<unsigned>(getRequestTimeout()));
    }
  } catch (...) {
    transformExceptionStatic();
  }
}

void MessageConnection::start() {
  // Only the first call queues a reader. Two readers on one socket would each take parts of the
  // other's frames.
  if (m_readerQueued.exchange(true)) return;
  // The job's system reference keeps the connection alive; no user
  // reference is taken, whose release could close the connection.
  getThreadPool()->runJob(new MessageConnectionReader(this));
}

// A true result from readJob() moves the connection on to message frames. hasClosed() follows in
// both cases, once this thread has finished reading.
void MessageConnection::readAll() {
  if (readJob()) readMessages();
  hasClosed();
}

// The base class switches first and m_switched is set afterwards, so the writers waiting in
// writeMessage() cannot put a frame on the wire ahead of the switch.
void MessageConnection::sendSwitch() {
  Connection::sendSwitch();
  AutoMutex lock(&m_proxyMutex);
  m_switched = true;
  m_proxyCondition.broadcast();
}

void MessageConnection::switchToMessaging() {
  try {
    sendSwitch();
  } catch (...) {
    transformException();
    throw;
  }
}

// While the flag is set, deliver() holds messages back for a proxy that is still being connected.
// Only clearing it has to wake the waiter.
void MessageConnection::setSenderPending(bool pending) {
  AutoMutex lock(&m_proxyMutex);
  m_senderPending = pending;
  if (!pending) m_proxyCondition.broadcast();
}

// Installing a proxy also ends the pending state. Passing null leaves the flag alone, so a connect
// that fails must clear it through setSenderPending(false).
void MessageConnection::setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy) {
  IntrusivePtr<MessageSender_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_proxyMutex);
  previous = m_senderProxy;
  m_senderProxy = proxy;
  if (proxy && m_senderPending) {
    m_senderPending = false;
    m_proxyCondition.broadcast();
  }
}

// Releases everyone who may be waiting on this connection. m_closing ends the waits in deliver()
// and writeMessage(). The byte count is zeroed because queueBufferLocked() waits as long as it is
// above the limit, so a broadcast alone would send a blocked writer back to sleep.
void MessageConnection::quiesce() {
  {
    AutoMutex lock(&m_proxyMutex);
    m_closing = true;
    m_proxyCondition.broadcast();
  }
  AutoMutex lock(&m_bufferMutex);
  m_bufferedBytes = 0;
  m_bufferCondition.broadcast();
}

// May run while the backlog is being written: the writer job has moved its current record out of
// m_buffered and owns it, so clearing the queue does not free bytes in use. The job then finds the
// queue empty and ends.
void MessageConnection::abandon() {
  Connection::close();
  quiesce();
  // Nothing more reaches the peer: what the backlog held goes now, not
  // with the connection.
  AutoMutex lock(&m_bufferMutex);
  m_buffered.clear();
}

void MessageConnection::close() {
  if (m_standIn || isAccepted()) {
    abandon();
    return;
  }
  if (m_switched) {
    // The close frame never waits for room but queues behind the backlog
    // however full: what it holds was accepted, and the peer ends its side
    // only after reading it all. A peer that reads slowly, or not at all,
    // holds the closing thread at most the request time-out (or the
    // thread's give-up: a stop's, or the stop's deadline); callers that
    // drop such a peer abandon it instead.
    try {
      Message closing(message::MESSAGETYPE_CONNECTION_CLOSE);
      // flush is true because the frame would otherwise stay in m_pending while this thread waits
      // for a peer that never saw it.
      writeMessage(closing, false, true, false, false);
      BoundedWait::within(std::chrono::milliseconds(getRequestTimeout()))
          .poll([this] { return isClosed(); }, kClosePoll);
    } catch (const std::exception&) {
      // Fall through to the local close.
    }
    // Reached after a time-out, after a failed write and after an orderly end; only the first two
    // can leave the connection open.
    if (!isClosed()) abandon();
    return;
  }
  try {
    Values none;
    ResponseExchangeRequest exchange(new ResponseExchange("close"));
    sendNamedRequest(exchange, "close", none);
  } catch (const std::exception&) {
    // The peer may have gone: close our side.
    abandon();
  }
}

// ---------------------------------------------------------------------------
// Reading

void MessageConnection::resetAssembly() {
  // Non-event bodies are handed to a temporary Message and freed with it. The pointer in
  // m_assembly dangles from then until it is set back to m_events below.
  if (m_assembly->body != m_events.get()) {
    // A non-event body: the message's own destructor knows how to free it.
    Message holder(m_assembly->type);
    holder.body = m_assembly->body;
  }
  // One event sequence is reused for all batches. Type NONE marks the assembly as empty, which is
  // what flushMessage() tests before it delivers.
  m_events->reset();
  m_assembly->body = m_events.get();
  m_assembly->type = message::MESSAGETYPE_NONE;
  m_assembly->first = m_assembly->last = 0;
  m_flushRequested = false;
}

void MessageConnection::deliver(Message* message, bool flushRequested) {
  IntrusivePtr<MessageSender_Proxy> proxy;
  {
    AutoMutex lock(&m_proxyMutex);
    // Every connect path clears the flag, also when it fails.
    while (m_senderPending && !m_closing) m_proxyCondition.timedwaitRelative(100);
    // The extra reference keeps the proxy alive if setSenderProxy() replaces it during the call.
    // The lock ends with this block, so sendMessageImpl() does not run under m_proxyMutex.
    proxy = IntrusivePtr<MessageSender_Proxy>(m_senderProxy.get(), "sendMessageImpl");
  }
  // The exception leaves the loop in readMessages() and so ends the connection.
  if (!proxy) {
    messagingLog(LoggingService::WARN, "MessageConnect(%p) has received sendMessage, but proxy=%p",
                 static_cast<void*>(this), static_cast<void*>(proxy.get()));
    throw Exception("Not connected");
  }
  proxy->sendMessageImpl(message, flushRequested);
}

void MessageConnection::flushMessage() {
  // Resets the assembly on return and on exception alike. Without it, a message whose delivery
  // failed would be delivered again by the final flush in endReading().
  struct Reset {
    MessageConnection* c;
    ~Reset() { c->resetAssembly(); }
  } reset{this};
  switch (m_assembly->type) {
    // Handled here and not passed to the proxy.
    case message::MESSAGETYPE_CONNECTION_CLOSE:
      messagingLog(LoggingService::DEBUG, "Got a connection close meta-message");
      Connection::close();
      return;
    // An ordinary case: the read loop flushes whenever its input runs low, even if nothing has
    // been gathered.
    case message::MESSAGETYPE_NONE:
      messagingLog(LoggingService::DEBUG, "Ignoring flush with NULL message");
      return;
    default:
      messagingLog(LoggingService::DEBUG, "Flushing message to the messaging library");
      deliver(m_assembly.get(), m_flushRequested);
  }
}

// Adds one frame to the message being gathered. Byte 0 is the flush flag and the rest is the body,
// so a frame of 10 bytes passes 9 to read(). If read() returns false, the gathered message is
// delivered first and the frame then starts a new one.
void MessageConnection::appendMessage(const unsigned char* bytes, uint32_t length) {
  auto* frame = const_cast<unsigned char*>(bytes);
  // length is at least 1 because readMessages() skips empty frames, so the subtraction cannot
  // wrap.
  if (!m_assembly->read(frame + 1, length - 1)) {
    flushMessage();
    m_assembly->read(frame + 1, length - 1);
  }
  // The flag belongs to the message the frame joined.
  m_flushRequested = m_flushRequested || bytes[0] != 0;
}

// Gathers frames for as long as complete ones are already buffered and delivers the batch before
// any read that might wait. An exception, including one from the proxy, ends the loop; the three
// handlers below fall through to endReading().
void MessageConnection::readMessages() {
  m_events.reset(new message::EventSeq(0, kBatchCapacity, true));
  m_assembly.reset(new Message(message::MESSAGETYPE_NONE));
  m_assembly->body = m_events.get();
  resetAssembly();
  SocketReadBuffer* in = readBuffer();
  try {
    for (;;) {
      // With 3 bytes or fewer the next length prefix is incomplete and the read may block, so what
      // has been gathered is delivered now and does not wait for the peer.
      if (in->getAvailable() <= 3) flushMessage();
      unsigned char lengthBytes[4];
      in->getBytes(4, reinterpret_cast<char*>(lengthBytes), true, 0);
      const uint32_t length = getUInt32BE(lengthBytes);
      // The length comes from the peer, so it is checked before a body of that size is requested.
      // A frame of exactly kMaxFrameLength passes.
      if (length > kMaxFrameLength) {
        messagingLog(LoggingService::CRIT, "Received a message which is too large (%u bytes). Dropping connection.",
                     length);
        throw Exception("Message size too large");
      }
      // An empty frame is the keep-alive that ping() sends.
      if (length == 0) continue;
      // The body may still be on its way: with a length of 500 and 200 bytes buffered, the read
      // can wait, so earlier messages are delivered first.
      if (static_cast<uint32_t>(in->getAvailable()) < length) {
        try {
          flushMessage();
        } catch (const Exception& e) {
          messagingLog(LoggingService::WARN, "Error sending messages to client callback: %s", e.what());
          throw;
        } catch (const std::exception& e) {
          messagingLog(LoggingService::WARN, "Error sending messages to client callback: std::exception(%s)",
                       e.what());
          throw;
        }
      }
      FrameBody body = readBody(length);
      try {
        Platform::logLatencyTime("ReadMessage");
        appendMessage(body.get(), length);
      } catch (const std::exception& e) {
        messagingLog(LoggingService::WARN, "Error sending messages to client callback: %s", e.what());
        throw;
      }
    }
  } catch (const Exception& e) {
    messagingLog(LoggingService::DEBUG, "Caught exception %s", e.what());
  } catch (const std::exception& e) {
    messagingLog(LoggingService::DEBUG, "Caught std::exception %s", e.what());
  } catch (...) {
    messagingLog(LoggingService::WARN, "Caught unknown exception");
  }
  endReading();
}

// Delivers the last batch, then closes. The flush comes before m_closing is set, because deliver()
// stops waiting for a pending proxy once that flag is up. Delivery errors are only logged, so that
// the closing steps still run.
void MessageConnection::endReading() {
  try {
    flushMessage();
  } catch (const Exception& e) {
    messagingLog(LoggingService::WARN, "Caught exception %s", e.what());
  } catch (const std::exception& e) {
    messagingLog(LoggingService::WARN, "Caught std::exception %s", e.what());
  }
  // Socket first: the registry closes the connection again from this
  // thread, and a closed socket makes that close local at once.
  {
    AutoMutex lock(&m_proxyMutex);
    m_closing = true;
    m_proxyCondition.broadcast();
  }
  runCloseSequence();
  // Wakes writers that wait for room in the backlog, since the connection will not make room for
  // them any more.
  quiesce();
}

// ---------------------------------------------------------------------------
// Writing

void MessageConnection::sendMessage(const Message& message, bool ackFlag, bool flush, bool block) {
  // A call that may not block is refused with WouldBlockException while the backlog is over its
  // limit; a blocking call waits for room instead.
  writeMessage(message, ackFlag, flush, block, !block);
}

void MessageConnection::writeMessage(const Message& message, bool ackFlag, bool flush, bool block, bool refuse) {
  {
    // Waits for the switch, because a frame sent earlier would land among the requests. Closing
    // also ends the wait, and the send then fails.
    AutoMutex lock(&m_proxyMutex);
    while (!m_switched && !m_closing) m_proxyCondition.wait();
    if (m_closing) throw MessagingException("Cannot send message as connection is closed");
  }
  // First pass with a null buffer: it only measures. size starts at 4 to leave room for the length
  // prefix.
  unsigned size = 4;
  unsigned firstEnd = 0;
  message.write(nullptr, size, ackFlag, firstEnd);
  std::unique_ptr<char[]> temporary;
  try {
    AutoMutex lock(&writeMutex());
    if (refuse) {
      // Lock order is the write mutex, then m_bufferMutex. The check precedes any encoding, so a
      // refused message leaves m_pending as it was.
      AutoMutex buffers(&m_bufferMutex);
      checkWouldBlockLocked();
    }
    // Past the check above this send is accepted: nothing below refuses it.
    if (size > kBufferSize - m_pendingLength) flushPendingLocked(block);
    char* start;
    // Pending bytes were flushed above if the message did not fit behind them, so the other branch
    // is left with messages larger than the whole buffer. Those get a block of their own, and
    // earlier frames are already ahead of them.
    if (size <= kBufferSize - m_pendingLength) {
      start = m_pending.get() + m_pendingLength;
    } else {
      temporary.reset(new char[size]);
      start = temporary.get();
    }
    // Second pass, at the real position. With 100 bytes pending and a size of 54, the prefix goes
    // to offset 100 and the body starts at 104; if firstEnd comes back as 154, the prefix holds
    // 50.
    unsigned position = static_cast<unsigned>(start - (temporary ? temporary.get() : m_pending.get())) + 4;
    unsigned base = position;
    auto* buffer = reinterpret_cast<unsigned char*>(temporary ? temporary.get() : m_pending.get());
    message.write(buffer, position, ackFlag, firstEnd);
    putUInt32BE(start, firstEnd - base);
    if (temporary) {
      // Passing the owner lets the backlog take over the block and saves a copy.
      writeLocked(temporary.get(), size, block, &temporary);
    } else {
      // The frame is only collected here and goes out with a later flush, unless the caller asked
      // for one now.
      m_pendingLength += size;
    }
    if (flush) flushPendingLocked(block);
  } catch (const WouldBlockException&) {
    // Passed on unchanged, so that a caller can tell a full backlog from a failed connection.
    throw;
  } catch (...) {
    transformExceptionStatic();
  }
}

// Without block, this refuses while the backlog is over its limit. The buffer lock is dropped
// before flushPendingLocked(), because writeLocked() takes it itself.
void MessageConnection::flushLocked(bool block, bool) {
  if (m_pendingLength == 0) return;
  if (!block) {
    AutoMutex buffers(&m_bufferMutex);
    checkWouldBlockLocked();
  }
  flushPendingLocked(block);
}

// Neither waits for room nor refuses: what the socket does not take joins the backlog even above
// the limit.
void MessageConnection::flushPending() {
  try {
    AutoMutex lock(&writeMutex());
    flushPendingLocked(false);
  } catch (...) {
    transformExceptionStatic();
  }
}

// The caller holds the write mutex, which guards m_pending and its length.
void MessageConnection::flushPendingLocked(bool block) {
  if (m_pendingLength == 0) return;
  writeLocked(m_pending.get(), m_pendingLength, block, &m_pending);
  m_pendingLength = 0;
  // writeLocked() may have moved the whole block into the backlog; the next frame then needs a
  // fresh one.
  if (!m_pending) m_pending.reset(new char[kBufferSize]);
}

// The caller holds m_bufferMutex. The limit itself is still allowed: with a limit of 1000, a
// backlog of 1000 passes and 1001 is refused. One accepted message can therefore carry the backlog
// past the limit.
void MessageConnection::checkWouldBlockLocked() {
  if (m_backgroundWriter && m_bufferedBytes > m_bufferedWriteLimit) throw WouldBlockException();
}

// Writes directly while there is no backlog and queues otherwise, so bytes leave in the order they
// were sent. If the socket takes 600 of 1000 bytes, a writer job is started and the other 400 are
// queued. The loop tries the socket again when the job ended while this call waited for room.
void MessageConnection::writeLocked(const char* bytes, uint32_t length, bool block, std::unique_ptr<char[]>* owner) {
  AutoMutex lock(&m_bufferMutex);
  for (;;) {
    if (!m_backgroundWriter) {
      Platform::logLatencyTime("WrittenMessage");
      unsigned taken = length;
      // taken goes in as the length offered and comes back as the number of bytes written.
      socket()->writeBytesNoBlock(bytes, taken, 0);
      if (taken == length) return;
      messagingLog(LoggingService::DEBUG, "using an async thread to actually write message, as receiver is slow");
      // Set, and the job queued, under m_bufferMutex. The job needs that mutex before it looks at
      // the queue, so it cannot find it empty and leave before the remainder is in.
      m_backgroundWriter = true;
      // A system reference only: this may run inside close(), where
      // dropping a user reference would close again under the write mutex.
      getThreadPool()->runJob(new BufferWriterJob(this));
      bytes += taken;
      length -= taken;
    }
    if (queueBufferLocked(bytes, length, block, owner)) return;
  }
}

// The caller holds m_bufferMutex. Returns false if no writer job is active, in which case nothing
// was queued and the caller must write the bytes itself.
bool MessageConnection::queueBufferLocked(const char* bytes, uint32_t length, bool block,
                                          std::unique_ptr<char[]>* owner) {
  if (block)
    while (m_bufferedBytes > m_bufferedWriteLimit && m_backgroundWriter) m_bufferCondition.wait();
  // The job may have ended during the wait above; a record queued now would have nobody to write
  // it.
  if (!m_backgroundWriter) return false;
  BufferedMessage record{nullptr, 0, length};
  if (owner != nullptr && *owner) {
    // The offset skips what the socket already took: after 600 of 1000 bytes it is 600, and length
    // is the remaining 400.
    record.offset = static_cast<uint32_t>(bytes - owner->get());
    record.block = std::move(*owner);
  } else {
    // Without an owner the bytes belong to the caller and may be gone when the job runs, like the
    // local array in ping(), so they are copied.
    record.block.reset(new char[length]);
    std::memcpy(record.block.get(), bytes, length);
  }
  m_bufferedBytes += length;
  m_buffered.push_back(std::move(record));
  return true;
}

// Body of the writer job. It moves one record at a time out of the queue and writes it with
// m_bufferMutex released, so senders can go on queueing during a slow write.
void MessageConnection::flushBufferThread() {
  AutoMutex lock(&m_bufferMutex);
  while (!m_buffered.empty()) {
    BufferedMessage record = std::move(m_buffered.front());
    m_buffered.pop_front();
    // Waiters are woken only when the count crosses the limit. With a limit of 1000, taking 300
    // from 1200 leaves 900 and wakes them; taking 300 more does not.
    const bool wasAbove = m_bufferedBytes > m_bufferedWriteLimit;
    // quiesce() can zero the count while records are still queued. Subtracting then would wrap the
    // unsigned value to a huge backlog.
    if (record.length > m_bufferedBytes) {
      m_bufferedBytes = 0;
      m_bufferCondition.broadcast();
    } else {
      m_bufferedBytes -= record.length;
      if (wasAbove && m_bufferedBytes <= m_bufferedWriteLimit) m_bufferCondition.broadcast();
    }
    lock.release();
    try {
      Platform::logLatencyTime("WrittenMessage");
      messagingLog(LoggingService::DEBUG, "MessageConnection::flushBufferThread blocking write of %p %u",
                   static_cast<void*>(record.block.get() + record.offset), record.length);
      socket()->writeBytes(record.block.get() + record.offset, record.length, 0);
    } catch (const std::exception& e) {
      // The lock is taken back before leaving the loop, because the code after it changes shared
      // state. The zero count lets blocked writers go on.
      lock.reacquire();
      m_bufferedBytes = 0;
      m_bufferCondition.broadcast();
      messagingLog(LoggingService::DEBUG,
                   "Buffer flushing thread - got exception %s. Next call to sendMessage(flush=true) or flush() should "
                   "throw the same exception",
                   e.what());
      break;
    }
    lock.reacquire();
  }
  // Cleared under the same lock as the last test of the queue, so after a normal end no sender can
  // have added a record in between.
  m_backgroundWriter = false;
  m_bufferCondition.broadcast();
}

// m_buffered alone is not enough: the record being written has already left the queue, and only
// m_backgroundWriter shows that it is still in progress.
bool MessageConnection::allWritten() {
  AutoMutex write(&writeMutex());
  if (m_pendingLength != 0) return false;
  AutoMutex buffer(&m_bufferMutex);
  return !m_backgroundWriter && m_buffered.empty();
}

void MessageConnection::ping() {
  messagingLog(LoggingService::DEBUG, "MessageConnection::ping called, sending=%s", m_switched ? "true" : "false");
  AutoMutex lock(&writeMutex());
  // Before the switch the peer expects requests, not frames, so there is nothing to send.
  if (!m_switched) return;
  try {
    messagingLog(LoggingService::DEBUG, "MessageConnection::ping called flush 1");
    // Earlier frames go first, because the keep-alive is written directly and does not pass
    // through m_pending.
    flushPendingLocked(true);
    // Four zero bytes are the prefix of an empty frame, which readMessages() skips.
    const char keepAlive[4] = {0, 0, 0, 0};
    writeLocked(keepAlive, 4, true);
    messagingLog(LoggingService::DEBUG, "MessageConnection::ping called flush 2");
    messagingLog(LoggingService::DEBUG, "MessageConnection::ping called flush 3");
  } catch (...) {
    transformExceptionStatic();
  }
}

// A higher limit may make room at once, so waiting writers are woken to test again. A lower one
// affects later checks and drops nothing.
void MessageConnection::setBufferedWriteLimit(uint32_t limit) {
  AutoMutex lock(&m_bufferMutex);
  m_bufferedWriteLimit = limit;
  m_bufferCondition.broadcast();
}

uint32_t MessageConnection::getBufferedWriteLimit() {
  AutoMutex lock(&m_bufferMutex);
  return m_bufferedWriteLimit;
}

uint32_t MessageConnection::getBufferedBytes() {
  AutoMutex lock(&m_bufferMutex);
  return m_bufferedBytes;
}

// ---------------------------------------------------------------------------
// Connect requests: client side

Response* MessageConnection::sendNamedRequest(ResponseExchangeRequest& exchange, const char* name, Values& values) {
  // Waits at most the request time-out. The exchange belongs to the caller, which keeps it in
  // scope while reading the response.
  Request request(name, values);
  return sendRequest(exchange, request, getRequestTimeout(), false);
}

// Asks the peer over the wire, unlike getIds(), which returns the IDs stored here.
message::ComponentIDTuple MessageConnection::getComponentIDs() {
  Values none;
  ResponseExchangeRequest exchange(new ResponseExchange("getComponentIDs"));
  Response* response = sendNamedRequest(exchange, "getComponentIDs", none);
  requireValues(response, 2);
  return idsOf(response->getValues(), 0);
}

// Compares the physical IDs that the peer reports over the control connection and over this one;
// logical IDs do not count. If they match, or there is no control connection, null is passed on in
// its place. The comparison costs two requests.
void MessageConnection::addConnectionParameters(ControlConnection* control, Values& values) {
  bool same = true;
  if (control != nullptr) {
    ComponentIDTuple viaControl = control->getComponentIDs();
    ComponentIDTuple viaThis = getComponentIDs();
    same = viaControl.physicalId == viaThis.physicalId;
    messagingLog(LoggingService::DEBUG, "isThisCon=%s (comparing %lu and %lu)", same ? "true" : "false",
                 viaControl.physicalId, viaThis.physicalId);
  }
  ControlConnection::addConnectionParameters(
      same ? IntrusivePtr<ControlConnection>() : IntrusivePtr<ControlConnection>(control, "addConnectionParameters"),
      values);
}

// Fixes the order the server side reads: 0 and 1 are the IDs, 2 to 4 the connection parameters and
// 5 the channels. Changing it means changing connectSenderImpl(), connectReceiverImpl() and
// getConnection() too.
void MessageConnection::addConnectValues(ComponentIDTuple ids, ControlConnection* control,
                                         const std::vector<std::string>& channels, Values& values) {
  values.add(new Value(static_cast<unsigned long>(ids.physicalId)));
  values.add(new Value(static_cast<unsigned long>(ids.logicalId)));
  try {
    addConnectionParameters(control, values);
  } catch (...) {
    // The request that would carry these values is never built, so they are deleted here before
    // the exception goes on.
    deleteValues(values);
    throw;
  }
  values.add(ControlConnection::convertFromChannelList(channels));
}

message::ComponentIDTuple MessageConnection::connectSender(ComponentIDTuple ids, ControlConnection* control,
                                                           const std::vector<std::string>& channels,
                                                           bool& disconnectIfSlow, bool& second, bool option,
                                                           bool& haveAck, uint64_t& initialAck) {
  Values values;
  addConnectValues(ids, control, channels, values);
  values.add(new Value(option));
  ResponseExchangeRequest exchange(new ResponseExchange("connectSender"));
  Response* response = sendNamedRequest(exchange, "connectSender", values);
  // Checked before the output parameters are touched, so a short answer leaves them unchanged.
  requireValues(response, 6);
  const Values& answer = response->getValues();
  ComponentIDTuple result = idsOf(answer, 0);
  disconnectIfSlow = answer[2]->getBoolean();
  second = answer[3]->getBoolean();
  haveAck = answer[4]->getBoolean();
  initialAck = answer[5]->getInteger64();
  // Comes last, once the answer has been read: from here on the connection carries frames and no
  // more requests.
  switchToMessaging();
  return result;
}

message::ComponentIDTuple MessageConnection::connectReceiver(ComponentIDTuple ids, ControlConnection* control,
                                                             const std::vector<std::string>& channels, bool a, bool b,
                                                             bool& out, bool haveAck, uint64_t initialAck) {
  // Messages that arrive after the switch wait for the sender proxy.
  setSenderPending(true);
  try {
    Values values;
    addConnectValues(ids, control, channels, values);
    // These follow the six common values at 6 to 9, which makes the ten that connectReceiverImpl()
    // requires.
    values.add(new Value(a));
    values.add(new Value(b));
    values.add(new Value(haveAck));
    values.add(new Value(static_cast<unsigned long>(initialAck)));
    ResponseExchangeRequest exchange(new ResponseExchange("connectReceiver"));
    Response* response = sendNamedRequest(exchange, "connectReceiver", values);
    requireValues(response, 3);
    const Values& answer = response->getValues();
    ComponentIDTuple result = idsOf(answer, 0);
    out = answer[2]->getBoolean();
    switchToMessaging();
    return result;
  } catch (...) {
    // On success the flag stays set until setSenderProxy() installs the proxy. On failure none
    // will come, so it is cleared to keep deliver() from waiting.
    setSenderPending(false);
    throw;
  }
}

// Sends the IDs stored here, so that the peer registers its end under them. The flag travels as
// given; the peer's handler negates it.
void MessageConnection::setSingletonMessageConnection(bool flag) {
  ComponentIDTuple ids = getIds();
  Values values;
  values.add(new Value(flag));
  values.add(new Value(static_cast<unsigned long>(ids.physicalId)));
  values.add(new Value(static_cast<unsigned long>(ids.logicalId)));
  ResponseExchangeRequest exchange(new ResponseExchange("setSingletongMessageConnection"));
  sendNamedRequest(exchange, "setSingletonMessageConnection", values);
}

// ---------------------------------------------------------------------------
// Connect requests: server side

Response* MessageConnection::handleRequest(Request* request, bool& switchAfterResponse) {
  // A missing name becomes an empty string, since a std::string must not be built from null, and
  // then ends in the exception below.
  const std::string name = request->getName() != nullptr ? request->getName() : "";
  if (name == "connectReceiver") {
    Response* response = connectReceiverImpl(request);
    // Set only after the connect has succeeded. If it throws, the flag is not touched and the
    // connection stays in request mode.
    switchAfterResponse = true;
    return response;
  }
  if (name == "connectSender") {
    Response* response = connectSenderImpl(request);
    switchAfterResponse = true;
    return response;
  }
  if (name == "close") {
    abandon();
    return new Response();
  }
  if (name == "getComponentIDs") {
    ComponentIDTuple ids = getIds();
    Values values;
    values.add(new Value(static_cast<unsigned long>(ids.physicalId)));
    values.add(new Value(static_cast<unsigned long>(ids.logicalId)));
    return new Response(values);
  }
  if (name == "setSingletonMessageConnection") return setSingletonMessageConnectionImpl(request);
  throw ResponseException("Request not recognised");
}

IntrusivePtr<ControlConnection> MessageConnection::getControlConnection(Request* request, unsigned index,
                                                                        const char* name, bool isSender) {
  requireValues(request, index + 3);
  ComponentIDTuple first = getComponentIDs();
  ComponentIDTuple second = getComponentIDs();
  const bool flag = first.physicalId == getIds().physicalId && !isSender;
  IntrusivePtr<ControlConnection> control =
      Endpoint::getSingletonControlConnection(second, IntrusivePtr<ControlConnection>(), name, flag);
  // Both connect handlers come through here first, so without a control connection the request
  // fails before any pending flag is set.
  if (!control) throw MessagingException("No control connection (or control connection has been closed)");
  return control;
}

// Picks the connection that will carry the messages. The value at index is true to use this one;
// otherwise the next two are a host and port to dial. With index 2 these are values 2, 3 and 4.
IntrusivePtr<MessageConnection> MessageConnection::getConnection(Request* request, unsigned index, const char* name,
                                                                 ControlConnection* control) {
  setComponentIds(control->getLocalIds());
  requireValues(request, index + 3);
  if (valueAt(request, index)->getBoolean()) return IntrusivePtr<MessageConnection>(this, name);
  const char* host = valueAt(request, index + 1)->getString();
  const int port = static_cast<int>(valueAt(request, index + 2)->getInteger32());
  // The peer names the address: dial only allowed peers.
  AllowedPeers::check(host != nullptr ? host : "", port);
  IntrusivePtr<MessageConnection> connection = make<MessageConnection>(name, host, port, control->getLocalIds());
  // The magic has to be the first bytes on the new socket and the flags must be cleared before the
  // reader runs, so negotiate() comes before start().
  connection->negotiate(true);
  connection->start();
  return connection;
}

Response* MessageConnection::connectReceiverImpl(Request* request) {
  requireValues(request, 10);
  const Values& v = request->getValues();
  ComponentIDTuple ids = idsOf(v, 0);
  std::vector<std::string> channels = ControlConnection::convertToChannelList(v[5]);
  IntrusivePtr<ControlConnection> control = getControlConnection(request, 2, "connectReceiverImpl", false);
  IntrusivePtr<MessageConnection> connection = getConnection(request, 2, "connectReceiverImpl", control.get());
  // Set before the sender is connected, and taken back here only if that fails.
  control->setReceiverPending(true);
  bool out = false;
  ComponentIDTuple result;
  try {
    result = corba::MessageSenderImpl::connectReceiver(ids, control, connection, channels, v[6]->getBoolean(),
                                                        v[7]->getBoolean(), out, v[8]->getBoolean(),
                                                        v[9]->getInteger64());
  } catch (...) {
    control->setReceiverPending(false);
    throw;
  }
  // The order is what connectReceiver() reads on the client: the two IDs, then the flag.
  Values values;
  values.add(new Value(static_cast<unsigned long>(result.physicalId)));
  values.add(new Value(static_cast<unsigned long>(result.logicalId)));
  values.add(new Value(out));
  return new Response(values);
}

Response* MessageConnection::connectSenderImpl(Request* request) {
  requireValues(request, 7);
  const Values& v = request->getValues();
  ComponentIDTuple ids = idsOf(v, 0);
  std::vector<std::string> channels = ControlConnection::convertToChannelList(v[5]);
  const bool option = v[6]->getBoolean();
  IntrusivePtr<ControlConnection> control = getControlConnection(request, 2, "connectSenderImpl", true);
  IntrusivePtr<MessageConnection> connection = getConnection(request, 2, "connectSenderImpl", control.get());
  control->setSenderPending(true);
  // Makes deliver() hold frames that arrive before the proxy is installed. Both pending flags are
  // cleared again if the connect fails.
  connection->setSenderPending(true);
  bool disconnectIfSlow = false;
  bool second = false;
  bool haveAck = false;
  uint64_t initialAck = 0;
  ComponentIDTuple result;
  try {
    result = corba::MessageReceiverImpl::connectSender(ids, control, connection, channels, disconnectIfSlow, second,
                                                        option, haveAck, initialAck, false);
  } catch (...) {
    control->setSenderPending(false);
    connection->setSenderPending(false);
    throw;
  }
  // The client's connectSender() reads these six by position, so the order must match on both
  // sides.
  Values values;
  values.add(new Value(static_cast<unsigned long>(result.physicalId)));
  values.add(new Value(static_cast<unsigned long>(result.logicalId)));
  values.add(new Value(disconnectIfSlow));
  values.add(new Value(second));
  values.add(new Value(haveAck));
  values.add(new Value(static_cast<unsigned long>(initialAck)));
  return new Response(values);
}

// The logical ID is optional and falls back to the physical one: the values (true, 7) register the
// connection under 7:7.
Response* MessageConnection::setSingletonMessageConnectionImpl(Request* request) {
  requireValues(request, 2);
  const Values& v = request->getValues();
  const bool flag = v[0]->getBoolean();
  const uint64_t physical = v[1]->getInteger64();
  const uint64_t logical = v.count() > 2 ? v[2]->getInteger64() : physical;
  messagingLog(LoggingService::DEBUG, "MessageConnection - (%p) - set singleton (%s, %lu:%lu)",
               static_cast<void*>(this), !flag ? "true" : "false", physical, logical);
  Endpoint::setMessageConnection(!flag, ComponentIDTuple(physical, logical), IntrusivePtr<MessageConnection>(this, "this"),
                                 IntrusivePtr<MessageConnection>());
  return new Response();
}

// ---------------------------------------------------------------------------
// Accepted connections

bool MessageConnectionHandler::handle(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                      AbstractSocket* socket) {
  // Only the allocation can throw, and then the dispatcher still owns them.
  IntrusivePtr<MessageConnection> connection(new MessageConnection(socket, readBuffer, writeBuffer),
                                             "MessageConnectionHandler::handle");
  // Consumes the magic before the first request is read. The reading is done by calling readAll()
  // directly, so no reader job is queued through start().
  connection->serveAccepted([&connection] {
    connection->negotiate(false);
    connection->readAll();
  });
  return false;
}

// ---------------------------------------------------------------------------
// Errors

void MessageConnection::transformExceptionStatic() {
  // Must be called from inside a catch block: rethrowing with no active exception ends the
  // process.
  try {
    throw;
  } catch (const message::TimeoutException&) {
    throw;  // already the messaging layer's own
  } catch (...) {
    ControlConnection::transformExceptionStatic();
  }
}

void MessageConnection::transformException() { transformExceptionStatic(); }

// Like the method above, needs an active exception. A MessagingException becomes a
// ResponseException that keeps the text and adds the type's name as a value; other exceptions pass
// through unchanged.
void MessageConnection::transformRequestException() {
  try {
    throw;
  } catch (const MessagingException& e) {
    Values values;
    values.add(new Value("MessagingException"));
    throw ResponseException(e.what(), values);
  }
}

}  // namespace com::veloq::transport
