/*
 * Moves length-prefixed frames over one socket in both directions and keeps the connection alive
 * and open by two reference counts. The reader loop takes a frame, checks its length, reads its
 * body and hands it to handleInput, which queues a request on the pool or completes the exchange
 * waiting under the answer's id. Callers and request runners write whole frames under one mutex,
 * so their output never mixes. A failing reader, or close() when no reader has begun, runs the
 * close sequence, which fails the waiting exchanges, lowers the running flag and then calls the
 * callbacks. Counts, flags and maps are shared between threads, each atomic or under its own
 * mutex.
 */
#include "transport/Connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"
#include "message/Serialisation.h"
#include "net/SocketConnectionDispatcher.h"
#include "net/SocketException.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPSocket.h"
#include "platform/Exception.h"
#include "threads/AutoMutex.h"
#include "threads/Job.h"
#include "threads/Thread.h"
#include "transport/Endpoint.h"
#include "transport/MessagingLog.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq::transport {

using logging::LoggingService;

namespace {

// Bodies up to this size are taken from the read buffer in one call; larger
// ones arrive in chunks of it, each with its own wait limit.
constexpr unsigned kBodyChunk = 65536;

// Frame header: length, kind and id.
constexpr unsigned kHeaderBytes = 14;

// Writes the frame length (all bytes after the length field) into the first
// four bytes of frame.
void putLength(unsigned char* frame, unsigned total) {
  // The length does not count its own four bytes. A frame of 300 bytes gives 296, written high
  // byte first as 0, 0, 1, 40.
  const uint32_t length = total - 4;
  frame[0] = static_cast<unsigned char>(length >> 24);
  frame[1] = static_cast<unsigned char>(length >> 16);
  frame[2] = static_cast<unsigned char>(length >> 8);
  frame[3] = static_cast<unsigned char>(length);
}

// A stream that starts with a length placeholder, the kind and the id.
void putHeader(OutputByteBufferStream& out, uint16_t kind, uint64_t id) {
  // The payload's size is not known yet, so four zero bytes hold the place until putLength
  // overwrites them in the finished buffer.
  out.putUInt32(0);
  out.putUInt16(kind);
  out.putUInt64(id);
}

// Zero and negative limits both become 0. Converted directly, -1 would turn into the largest
// unsigned value.
unsigned timeoutArgument(long timeoutMs) { return timeoutMs > 0 ? static_cast<unsigned>(timeoutMs) : 0; }

}  // namespace

// Runs the reader of a connection this process opened; holds a system
// reference so that the object outlives the loop.
class ConnectionReader : public Job {
 public:
  explicit ConnectionReader(Connection* connection) : m_connection(connection) {
    // Taken when the job is built, not when it runs, so the connection cannot be deleted while the
    // job still waits for a pool thread.
    m_connection->incrSystemRefCount("Connection::readJob");
  }
  ~ConnectionReader() override { m_connection->decrSystemRefCount("Connection::readJob"); }
  void runJob() override {
    m_connection->readJob();
    m_connection->hasClosed();
  }

 private:
  Connection* m_connection;
};

// Answers one incoming request on the pool; holds a user reference, so that
// the connection stays open while the request is being answered.
class RequestRunner : public Job {
 public:
  RequestRunner(Connection* connection, uint64_t id, Request* request)
      : m_connection(connection, "RequestRunner"), m_id(id), m_request(request) {}
  // The slot counted in handleRequestInput is given back here, so it is freed even when runJob
  // throws. This body runs before m_connection is destroyed, which matters because dropping that
  // reference may close or delete the connection.
  ~RequestRunner() override {
    delete m_request;
    m_connection->m_runningRequests.fetch_sub(1, std::memory_order_acq_rel);
  }
  void runJob() override { m_connection->runRequest(m_id, m_request); }
  const char* jobName() override { return "RequestRunner"; }

 private:
  IntrusivePtr<Connection> m_connection;
  uint64_t m_id;
  Request* m_request;
};

Connection::Connection(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket,
                       ConnectionThreadPool* pool, ConnectionCloseCallback* callback, bool accepted,
                       const char*) noexcept
    : m_pool(pool),
      m_socket(socket),
      m_readBuffer(readBuffer),
      m_writeBuffer(writeBuffer),
      m_requestTimeout(TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT)),
      m_accepted(accepted) {
  construct(callback);
}

Connection::Connection(AbstractSocket* socket, ConnectionThreadPool* pool, ConnectionCloseCallback* callback,
                       bool accepted, const char*)
    : m_pool(pool),
      m_socket(socket),
      m_readBuffer(new SocketReadBuffer(socket, kBufferSize)),
      m_writeBuffer(new SocketWriteBuffer(socket, kBufferSize)),
      m_requestTimeout(TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT)),
      m_accepted(accepted) {
  // A constructor that throws does not run the destructor, so what the connection has taken over
  // is deleted here. The buffers go before the socket they were built on.
  try {
    construct(callback);
  } catch (...) {
    delete m_readBuffer;
    delete m_writeBuffer;
    delete m_socket;
    throw;
  }
}

Connection::Connection(const char* remoteHost, int remotePort)
    : m_pool(nullptr),
      m_requestTimeout(TimeoutHelper::getTimeoutInMillis(TimeoutHelper::TIMEOUT_DEFAULT)),
      m_accepted(false) {
  construct(nullptr);
  // Must follow construct, because init finds no socket and sets the host to "Unknown" and the
  // port to -1.
  m_remoteHost = remoteHost != nullptr ? remoteHost : "";
  m_remotePort = remotePort;
}

void Connection::construct(ConnectionCloseCallback* callback) {
  try {
    // The callback belongs to the connection from the call on, so a failing init has to delete it
    // before the exception leaves.
    init();
  } catch (...) {
    delete callback;
    throw;
  }
  if (callback != nullptr) addCallback("Connection", callback);
}

void Connection::init() {
  m_readerThreadId.store(static_cast<unsigned long>(-1));
  // The cast also gives null when there is no socket at all, so such a connection takes the second
  // branch. Its port of -1 makes getRemoteAddress answer "Unknown".
  if (auto* tcp = dynamic_cast<TCPSocket*>(m_socket)) {
    m_remoteHost = tcp->getRemoteHost();
    m_remotePort = tcp->getRemotePort();
  } else {
    m_remoteHost = "Unknown";
    m_remotePort = -1;
  }
  m_userCount.store(0);
}

void Connection::enlist() { Endpoint::registerConnection(this); }

void Connection::serveAccepted(const std::function<void()>& serve) {
  // Tells the two kinds of failure apart: a refusal by enlist is logged as INFO, a failure inside
  // serve as WARN.
  bool enlisted = false;
  bool failed = true;
  try {
    enlist();
    enlisted = true;
    serve();
    failed = false;
  } catch (const std::exception& e) {
    if (enlisted) {
      messagingLog(LoggingService::WARN, "Connection from %s ended with an error: %s", getRemoteAddress(), e.what());
    } else {
      // A peer that reconnects while this process stops: no fault of either.
      messagingLog(LoggingService::INFO, "Refused connection from %s: %s", getRemoteAddress(), e.what());
    }
  } catch (...) {
    messagingLog(LoggingService::WARN, "Connection from %s ended with an unknown error", getRemoteAddress());
  }
  if (failed) {
    try {
      // If serve failed before a reader began, this call runs the close sequence itself. If the
      // reader had begun, it has the sequence to run and this only closes the socket again.
      close();
    } catch (...) {
      // A connection that has failed has nothing more to report.
    }
  }
  // Repeated on every path, so that waitForClose returns even after serve ended normally with the
  // socket still open, as after a switch.
  hasClosed();
  SocketConnectionDispatcher::finishedWithSocket(m_socket);
}

Connection::~Connection() {
  Endpoint::deregisterConnection(this);
  closeSocket("Deregister connection");
  // The close sequence empties this map before it calls the callbacks. Any still in it here are
  // deleted without being called.
  for (auto& [key, callback] : m_callbacks) delete callback;
  delete m_readBuffer;
  delete m_writeBuffer;
  delete m_socket;
}

// ---------------------------------------------------------------------------
// Counts

void Connection::incrRefCount(const char* reason) {
  // A user reference also counts as a system reference, so an object that is held open cannot be
  // deleted.
  m_userCount.fetch_add(1, std::memory_order_acq_rel);
  incrSystemRefCount(reason);
}

void Connection::decrRefCount(const char* reason) {
  // The user count falls first and the system count last, so the object outlives its own close().
  // With one user and a running reader the counts are 1 and 2, registry aside: this release makes
  // them 0 and 1, and the reader's end makes the system count 0 and deletes the object.
  if (m_userCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && Endpoint::forgetUnusedConnection(this)) close();
  decrSystemRefCount(reason);
}

void Connection::incrSystemRefCount(const char*) { m_systemCount.fetch_add(1, std::memory_order_relaxed); }

bool Connection::tryIncrSystemRefCount(const char*) {
  // A plain increment could raise the count from 0 while another thread is already deleting the
  // object. The exchange succeeds only if the count is still the positive value last seen; on
  // failure it reloads count and the loop tests it again.
  int64_t count = m_systemCount.load(std::memory_order_acquire);
  while (count > 0) {
    if (m_systemCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void Connection::decrSystemRefCount(const char*) {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
  if (m_systemCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Leave the registry before any part of the object is destroyed, so that
  // the shutdown sweep never reaches a half-destroyed connection.
  Endpoint::deregisterConnection(this);
  delete this;
}

// ---------------------------------------------------------------------------
// Reading

void Connection::start() {
  // A connection without a socket has nothing to read.
  if (m_readBuffer == nullptr || m_started.exchange(true)) return;
  // Keeps a user reference for the length of this call, so the connection is not closed for want
  // of users before the reader job has taken its system reference.
  IntrusivePtr<Connection> hold(this, "start");
  m_pool->runJob(new ConnectionReader(this));
}

bool Connection::readJob() {
  {
    AutoMutex lock(&m_runningMutex);
    // Only one reader may take bytes from the buffer. A job that gets its thread after close() has
    // run the sequence also stops here, and close() tests the same flags under the same mutex.
    if (m_readerBegun || m_closeSequenceRun) return false;
    m_readerBegun = true;
  }
  m_readerThreadId.store(Thread::getThreadID());
  messagingLog(LoggingService::DEBUG, "Reading for Connection %p", static_cast<void*>(this));
  try {
    for (;;) {
      unsigned char lengthBytes[4];
      m_readBuffer->getBytes(4, reinterpret_cast<char*>(lengthBytes), true, timeoutArgument(m_requestTimeout));
      // Each byte is widened before the shift. Left as an int, a first byte of 128 or more would
      // be shifted into the sign bit.
      const uint32_t length = (uint32_t{lengthBytes[0]} << 24) | (uint32_t{lengthBytes[1]} << 16) |
                              (uint32_t{lengthBytes[2]} << 8) | uint32_t{lengthBytes[3]};
      // Tested before the body is read, so a bad length costs no memory. A length of exactly
      // kMaxFrameLength passes.
      if (length > kMaxFrameLength) {
        messagingLog(LoggingService::CRIT, "Got message size %u", length);
        throw Exception("Message size too large");
      }
      // Declared inside the loop so that it is released before the next read, which would make a
      // body lying in the read buffer invalid.
      FrameBody body = readBody(length);
      bool switched = false;
      // Failures in handling a frame are logged here as WARN. Failures in reading, such as the
      // peer's ordinary close, reach only the outer handlers, which log them as DEBUG unless they
      // are time-outs.
      try {
        switched = handleInput(body.get(), length);
      } catch (const Exception& e) {
        messagingLog(LoggingService::WARN, "Caught exception in Connection::readJob: %s", e.what());
        throw;
      } catch (const std::exception& e) {
        messagingLog(LoggingService::WARN, "Caught std::exception in Connection::readJob: %s", e.what());
        throw;
      }
      // Leaves without the close sequence: the socket stays open and the buffers keep their state
      // for whoever reads on in the new format.
      if (switched) return true;
    }
  } catch (const SocketTimeoutException&) {
    // This handler has to stand before the one for Exception to be certain of catching time-outs.
    // The limit is shown in whole seconds, so 1500 ms appears as 1.
    messagingLog(LoggingService::WARN,
                 "Timed out communicating with %s, after timeout of %lds. Please check the status of the network and "
                 "ensure that this machine, and any it is connected to, are not under-provisioned in CPU or memory "
                 "resources.",
                 getRemoteAddress(), m_requestTimeout / 1000);
  } catch (const Exception& e) {
    messagingLog(LoggingService::DEBUG, "Caught exception in Connection::readJob: %s", e.what());
  } catch (const std::exception& e) {
    messagingLog(LoggingService::DEBUG, "Caught std::exception in Connection::readJob: %s", e.what());
  } catch (...) {
    messagingLog(LoggingService::WARN, "Caught unknown exception");
  }
  // Every failure above ends here, so the close callbacks run on the reader's thread.
  closeSequence();
  return false;
}

void Connection::BodyRelease::operator()(const unsigned char* body) const {
  if (owned) std::free(const_cast<unsigned char*>(body));
}

Connection::FrameBody Connection::readBody(unsigned length) {
  const unsigned timeout = timeoutArgument(m_requestTimeout);
  // A body that has fully arrived can be taken at once whatever its size: 70000 bytes with all of
  // them buffered take this path, while with 10000 buffered they are read in chunks.
  if (length <= kBodyChunk || static_cast<unsigned>(m_readBuffer->getAvailable()) >= length) {
    bool mustFree = false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_readBuffer->getBytes(length, mustFree, timeout));
    return FrameBody(bytes, BodyRelease{mustFree});
  }
  // A length alone never reserves memory: the block grows as the bytes
  // arrive, and a peer that stops sending is dropped after the time-out.
  FrameBody body(nullptr, BodyRelease{true});
  // body owns the block throughout, so a time-out or any other exception frees it. block is the
  // plain pointer that realloc and the reads need.
  unsigned char* block = nullptr;
  unsigned capacity = 0;
  unsigned have = 0;
  while (have < length) {
    const unsigned chunk = std::min(kBodyChunk, length - have);
    if (have + chunk > capacity) {
      // Doubling keeps the number of copies small, and the length caps it. For 200000 bytes the
      // capacity goes 65536, 131072, 200000, and the last chunk of 3392 bytes needs no growth.
      // With lengths up to kMaxFrameLength the doubling cannot overflow.
      capacity = std::min(length, std::max(have + chunk, capacity * 2));
      auto* grown = static_cast<unsigned char*>(std::realloc(block, capacity));
      // A failed realloc leaves the old block untouched and body still owns it, so this throw
      // frees it.
      if (grown == nullptr) throw Exception("Unable to allocate memory for " + std::to_string(length) + " bytes");
      body.release();  // realloc has moved or freed it
      block = grown;
      body.reset(block);
    }
    m_readBuffer->getBytes(chunk, reinterpret_cast<char*>(block + have), true, timeout);
    have += chunk;
  }
  return body;
}

bool Connection::handleInput(const unsigned char* body, unsigned length) {
  // The kind takes 2 bytes and the id 8; a shorter body could not supply both.
  if (length < 10) throw Exception("Message is too short");
  InputByteBufferStream stream(body, static_cast<int>(length));
  const uint16_t kind = stream.getUInt16();
  const uint64_t id = stream.getUInt64();
  switch (kind) {
    case FRAME_REQUEST:
      handleRequestInput(id, stream);
      return false;
    case FRAME_RESPONSE:
      handleResponseInput(id, stream);
      return false;
    case FRAME_EXCEPTION:
      handleExceptionInput(id, stream);
      return false;
    case FRAME_SWITCH:
      return true;
    default:
      // The exception passes through readJob and ends the connection, since the two sides no
      // longer agree on the format.
      throw Exception("Unknown message type");
  }
}

void Connection::handleRequestInput(uint64_t id, InputByteBufferStream& stream) {
  const char* name = stream.getStringWithLenPrefix(2);
  if (name == nullptr) throw ResponseException("Invalid request name (NULL)");
  messagingLog(LoggingService::DEBUG, "Deserialising arguments for request %s (%lu)", name, id);
  Values values;
  // Decoding runs on the reader's thread, outside answerOf, so malformed arguments end the
  // connection instead of being answered with an exception frame.
  Serialisation::deserialiseValues(values, stream, true, static_cast<Value::ValueType>(-1));
  auto* request = new Request(name, values);
  // A peer must not park an unbounded number of pool workers on one
  // connection: beyond the limit the request is refused at once.
  if (m_runningRequests.fetch_add(1, std::memory_order_acq_rel) >= kMaxRunningRequests) {
    // fetch_add returns the count before the addition. With 31 running the request is accepted as
    // the 32nd; with 32 running it is refused and the count goes back to 32.
    m_runningRequests.fetch_sub(1, std::memory_order_acq_rel);
    delete request;
    ResponseException refusal("Too many requests in progress");
    sendResponse(id, &refusal);
    return;
  }
  // The runner takes over both the request and the counted slot, and its destructor gives up both.
  m_pool->runJob(new RequestRunner(this, id, request));
}

void Connection::runRequest(uint64_t id, Request* request) {
  bool switchAfterResponse = false;
  std::unique_ptr<Response> answer = answerOf(request, switchAfterResponse);
  try {
    // The answer has to go out before the switch frame, because the peer's reader stops at the
    // switch and would not read it as a frame.
    sendResponse(id, answer.get());
    if (switchAfterResponse) sendSwitch();
  } catch (const SocketException& e) {
    // A peer that asked without waiting for the answer may end its
    // connection before the answer is written, and before the reader has
    // seen that end: its close is no fault of this side.
    const bool peerClosed = e.error() == EPIPE || e.error() == ECONNRESET;
    // A close made on this side can show up as some other error number, so the flag set by
    // closeSocket is tested as well. Any other write failure is passed on.
    if (!peerClosed && !m_socketClosed.load(std::memory_order_acquire)) throw;
    messagingLog(LoggingService::DEBUG, "Request %s (%lu) not answered, the connection is closed: %s",
                 request->getName(), id, e.what());
  }
}

std::unique_ptr<Response> Connection::answerOf(Request* request, bool& switchAfterResponse) {
  try {
    // The inner try lets transformRequestException replace the exception by throwing from within
    // its handler; the outer handlers then catch either the replacement or the original. A
    // ResponseException skips the hook.
    try {
      return std::unique_ptr<Response>(handleRequest(request, switchAfterResponse));
    } catch (const ResponseException&) {
      throw;
    } catch (const std::exception&) {
      transformRequestException();
      throw;
    }
  } catch (const ResponseException& e) {
    // The handler may have set the flag before it threw, and a failed request must not switch the
    // connection.
    switchAfterResponse = false;
    return std::make_unique<ResponseException>(e);
  } catch (const std::exception& e) {
    switchAfterResponse = false;
    return std::make_unique<ResponseException>(e.what());
  } catch (...) {
    switchAfterResponse = false;
    return std::make_unique<ResponseException>("Unknown exception");
  }
}

// answerOf turns this throw into an exception frame, so the peer gets an answer and the connection
// goes on.
Response* Connection::handleRequest(Request*, bool&) { throw ResponseException("Request not recognised"); }

void Connection::handleResponseInput(uint64_t id, InputByteBufferStream& stream) {
  Values values;
  Serialisation::deserialiseValues(values, stream, true, static_cast<Value::ValueType>(-1));
  // An answer that matches no waiting request means the two sides are out of step, so the
  // connection ends. completeExchange has deleted the response by then.
  if (!completeExchange(id, new Response(values), nullptr)) throw Exception("Unknown response ID");
}

void Connection::handleExceptionInput(uint64_t id, InputByteBufferStream& stream) {
  const char* message = stream.getStringWithLenPrefix(2);
  if (message == nullptr) throw Exception("Exception frame without a message");
  Values values;
  Serialisation::deserialiseValues(values, stream, true, static_cast<Value::ValueType>(-1));
  if (!completeExchange(id, nullptr, new ResponseException(message, values))) throw Exception("Unknown response ID");
}

bool Connection::completeExchange(uint64_t id, Response* result, ResponseException* exception) {
  // Takes ownership of result and exception, of which callers pass exactly one. The exchange
  // leaves the map under the lock, so a second answer with the same id finds nothing, and it is
  // completed after the lock is released, so no waiter is woken under the map's mutex.
  IntrusivePtr<ResponseExchange> exchange;
  {
    AutoMutex lock(&m_requestMapMutex);
    auto position = m_pending.find(id);
    if (position != m_pending.end()) {
      exchange = std::move(position->second);
      m_pending.erase(position);
    }
  }
  if (!exchange) {
    delete result;
    delete exception;
    return false;
  }
  if (exception != nullptr) {
    exchange->postException(exception);
  } else {
    exchange->setResult(result);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Closing

void Connection::closeSocket(const char* reason) {
  // Set before the socket is closed, so that a writer whose write fails because of this close
  // already finds the flag.
  m_socketClosed.store(true, std::memory_order_release);
  if (m_socket != nullptr) m_socket->close(reason);
}

void Connection::close() {
  closeSocket("Connection close");
  bool runHere = false;
  {
    AutoMutex lock(&m_runningMutex);
    // A reader that has begun will fail on the closed socket and run the sequence on its own
    // thread, and close() does not wait for it. waitForClose does that.
    runHere = !m_readerBegun && !m_closeSequenceRun;
  }
  if (runHere) runCloseSequence();
}

void Connection::runCloseSequence() {
  {
    AutoMutex lock(&m_runningMutex);
    // Testing and setting under one lock lets only one of several simultaneous callers go on.
    if (m_closeSequenceRun) return;
    m_closeSequenceRun = true;
  }
  closeSequence();
}

void Connection::closeSequence() {
  {
    AutoMutex lock(&m_runningMutex);
    // Set again for the reader, which comes here directly from readJob. The lock ends with this
    // block because hasClosed takes the same mutex below.
    m_closeSequenceRun = true;
  }
  closeSocket("Exception in readJob");

  std::unordered_map<uint64_t, IntrusivePtr<ResponseExchange>> pending;
  {
    AutoMutex lock(&m_requestMapMutex);
    // Emptying the map in one step leaves each exchange to exactly one side: this loop, or a
    // completeExchange that found it earlier. The exceptions are then posted without the lock.
    pending.swap(m_pending);
  }
  for (auto& [id, exchange] : pending) exchange->postException(new ResponseException("Connection closed"));
  pending.clear();

  try {
    EndpointConnectionCloseCallback().connectionClosed(this);
  } catch (...) {
    // The registry's bookkeeping must not keep the callbacks from running.
  }

  // Comes after the waiting requests have failed and the registry was told, but before the
  // callbacks. A thread released here by waitForClose may therefore run while callbacks are still
  // working.
  hasClosed();

  std::vector<ConnectionCloseCallback*> callbacks;
  callbacks.reserve(32);
  {
    AutoMutex lock(&m_callbackMutex);
    // The pointers are moved out under the lock and called without it, so a callback may itself
    // call addCallback or removeCallback without a deadlock.
    for (auto& [key, callback] : m_callbacks) callbacks.push_back(callback);
    m_callbacks.clear();
  }
  // The map is sorted by key, so the callbacks run in descending order of their keys, not in order
  // of registration.
  for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) {
    try {
      (*it)->connectionClosed(this);
    } catch (...) {
      // One failing callback must not keep the others from running.
    }
    delete *it;
  }
}

void Connection::hasClosed() {
  // Changing the flag under the mutex keeps a waiter from missing the broadcast between its test
  // and its wait. Further calls change nothing.
  AutoMutex lock(&m_runningMutex);
  m_running = false;
  m_runningCondition.broadcast();
}

void Connection::waitForClose() {
  // The flag is tested again after each wake-up, since a condition may wake without a broadcast.
  // The flag never rises again, so a later call returns at once.
  AutoMutex lock(&m_runningMutex);
  while (m_running) m_runningCondition.wait();
}

bool Connection::isClosed() const {
  AutoMutex lock(&m_runningMutex);
  return !m_running;
}

void Connection::addCallback(const char* key, ConnectionCloseCallback* callback) {
  ConnectionCloseCallback* previous = nullptr;
  {
    AutoMutex lock(&m_callbackMutex);
    // A new key gets a null slot, so previous is null and deleting it does nothing.
    ConnectionCloseCallback*& slot = m_callbacks[key];
    previous = slot;
    slot = callback;
  }
  // Deleted after the lock is released, so that the callback's destructor cannot meet the callback
  // mutex while it is held.
  delete previous;
}

void Connection::removeCallback(const char* key) {
  ConnectionCloseCallback* removed = nullptr;
  {
    AutoMutex lock(&m_callbackMutex);
    auto position = m_callbacks.find(key);
    if (position == m_callbacks.end()) return;
    removed = position->second;
    m_callbacks.erase(position);
  }
  delete removed;
}

bool Connection::hasPendingRequests() {
  AutoMutex lock(&m_requestMapMutex);
  // Requests sent with noWait count too, until their answers arrive.
  return !m_pending.empty();
}

std::string Connection::getRemoteAddress() const {
  if (m_remotePort <= 0) return "Unknown";
  return m_remoteHost + ":" + std::to_string(m_remotePort);
}

// ---------------------------------------------------------------------------
// Writing

void Connection::writeFrame(const unsigned char* frame, unsigned length) {
  // Only a connection without a socket has no write buffer. sendRequest uses this exception's text
  // to fail the exchange.
  if (m_writeBuffer == nullptr) throw SocketException("Connection closed");
  // Held across both calls, so that frames from different threads reach the socket whole and one
  // after another.
  AutoMutex lock(&m_writeMutex);
  m_writeBuffer->putBytes(reinterpret_cast<const char*>(frame), static_cast<int>(length));
  m_writeBuffer->flush();
}

Response* Connection::sendRequest(ResponseExchangeRequest& exchange, Request& request, long timeoutMs, bool noWait) {
  try {
    uint64_t id = 0;
    {
      AutoMutex lock(&m_requestMapMutex);
      // The lock covers only the choice of the id, so arguments of any size are serialised without
      // holding up the reader's look-ups.
      id = m_nextRequestId++;
    }
    OutputByteBufferStream out;
    putHeader(out, FRAME_REQUEST, id);
    out.putStringWithLenPrefix(2, request.getName());
    Serialisation::serialiseValues(request.getValues(), out, static_cast<Value::ValueType>(-1), true);
    out.flush();
    {
      // The exchange is entered before the frame is written. The answer may arrive before
      // writeFrame returns, and an id not yet in the map would end the connection.
      AutoMutex lock(&m_requestMapMutex);
      m_pending.emplace(id, IntrusivePtr<ResponseExchange>(exchange.exchange(), "Connection::pending"));
    }
    auto* frame = const_cast<unsigned char*>(out.getBuffer());
    // Possible only after the flush, when the stream's full length is known.
    putLength(frame, out.getLength());
    try {
      writeFrame(frame, out.getLength());
    } catch (const SocketException& e) {
      // Takes the entry back out of the map and completes it with the failure. If the close
      // sequence took it first, this only deletes the new exception.
      completeExchange(id, nullptr, new ResponseException(e.what()));
      throw;
    }
    // The entry stays in the map, because the peer answers all the same and the reader must find
    // the id.
    if (noWait) return nullptr;
    const unsigned long waitMs = TimeoutHelper::answerWaitMs(timeoutMs);
    try {
      // A time-out leaves the entry in the map as well, so a late answer is still matched and does
      // not end the connection.
      return exchange.waitOnResult(waitMs);
    } catch (const RequestTimeoutException&) {
      // The peer's address, so that the failure says who did not answer.
      const std::string what = std::string(request.getName()) + " from " + getRemoteAddress();
      throw RequestTimeoutException(waitMs, what.c_str());
    }
  } catch (...) {
    // Runs while the exception is still being handled, so an override can inspect and replace it.
    // If the hook returns, the original goes on.
    transformException();
    throw;
  }
}

void Connection::sendResponse(uint64_t id, const Response* response) {
  OutputByteBufferStream out;
  // A null response also gives null here, and so goes out as a response frame with an empty value
  // list.
  const auto* exception = dynamic_cast<const ResponseException*>(response);
  putHeader(out, exception != nullptr ? FRAME_EXCEPTION : FRAME_RESPONSE, id);
  // The message stands before the values, in the order in which handleExceptionInput reads them.
  if (exception != nullptr) out.putStringWithLenPrefix(2, exception->what());
  static const Values kNoValues;
  Serialisation::serialiseValues(response != nullptr ? response->getValues() : kNoValues, out,
                                 static_cast<Value::ValueType>(-1), true);
  out.flush();
  auto* frame = const_cast<unsigned char*>(out.getBuffer());
  putLength(frame, out.getLength());
  writeFrame(frame, out.getLength());
}

void Connection::sendSwitch() {
  // The frame has no payload, so it can be written out as constants: its length of 10 is the kind
  // and the id, the same result putLength gives for 14 bytes.
  unsigned char frame[kHeaderBytes] = {0, 0, 0, 10, 0, FRAME_SWITCH, 0, 0, 0, 0, 0, 0, 0, 0};
  writeFrame(frame, kHeaderBytes);
}

}  // namespace com::veloq::transport
