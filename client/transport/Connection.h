// Connection: one TCP socket to a remote component that carries
// length-prefixed frames both ways: requests (a name and typed values),
// their responses and exceptions, and the switch frame after which a
// subclass speaks its own format. Each side may send requests and answer the
// other's at the same time: a reader takes frames off the socket, runs each
// incoming request as a job on the connection's pool and completes the
// waiting caller of an outgoing request when its answer arrives.
//
// Frame: u32 length of what follows (at most kMaxFrameLength), u16 kind
// (0 request, 1 response, 2 exception, 3 switch), u64 id, then for a request
// its name and for an exception its message (u16 byte count, bytes, NUL;
// 0xFFFF for none), then the value list (u32 count, each value with its type
// byte). The switch frame is exactly 14 bytes: length 10, kind 3, id 0.
//
// Counts: the system count keeps the object alive (registry slots, the
// reader); the user count (every IntrusivePtr, request runners) keeps it
// open. The last user reference closes the connection; the last system
// reference deletes it.
//
// Closing: close() closes the socket; the reader then runs the close
// sequence once: socket closed, waiting requests fail with "Connection
// closed", the endpoint registry is told, the running flag falls, and the
// close callbacks run (last taken first) and are deleted. A connection whose
// reader never started runs the sequence in close() itself.
//
// Lock order: Endpoint::mapMutex before this class's locks; the write mutex,
// the request-map mutex, the callback mutex and the running mutex are leaves
// (a subclass may take its own buffer mutex inside the write mutex).
// Thread safety: every public operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_CONNECTION_H
#define VQCLIENT_TRANSPORT_CONNECTION_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/ThreadPoolBase.h"
#include "transport/ConnectionCloseCallback.h"
#include "transport/Request.h"

namespace com::veloq {
class AbstractSocket;
class SocketReadBuffer;
class SocketWriteBuffer;
}  // namespace com::veloq

namespace com::veloq::transport {

class Endpoint;
class InputByteBufferStream;

using ConnectionThreadPool = ThreadPoolBase<>;

class Connection : public RefCountedObject {
 public:
  enum FrameKind : uint16_t { FRAME_REQUEST = 0, FRAME_RESPONSE = 1, FRAME_EXCEPTION = 2, FRAME_SWITCH = 3 };
  // The largest frame length a reader accepts.
  static constexpr uint32_t kMaxFrameLength = 134217728;
  // Read and write buffers of connections this process opens.
  static constexpr unsigned kBufferSize = 131072;
  // Requests of one connection that may run at once; more are answered with
  // the exception "Too many requests in progress".
  static constexpr int kMaxRunningRequests = 32;

  // An accepted connection over the dispatcher's socket and buffers, which it
  // takes over. It cannot fail (running out of memory here ends the
  // process), so that the socket has one owner at every moment: the
  // dispatcher until the constructor runs, the connection from then on.
  Connection(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket,
             ConnectionThreadPool* pool, ConnectionCloseCallback* callback, bool accepted, const char* name) noexcept;
  // A connection over socket (taken over), with buffers of kBufferSize.
  Connection(AbstractSocket* socket, ConnectionThreadPool* pool, ConnectionCloseCallback* callback, bool accepted,
             const char* name);
  ~Connection() override;

  // A connection C(args...), held under reason and enlisted (enlist()).
  // Throws what the constructor throws, or enlist()'s refusal, after which
  // the connection made is closed and let go.
  template <typename C, typename... Args>
  static IntrusivePtr<C> make(const char* reason, Args&&... args) {
    IntrusivePtr<C> connection(new C(static_cast<Args&&>(args)...), reason);
    connection->enlist();
    return connection;
  }
  // Enters the registry of live connections (Endpoint), which closes them
  // all when messaging shuts down. Done once the connection is whole, never
  // from a constructor, so that the shutdown meets no connection still being
  // built. Throws Exception "Process is shutting down, will not initiate new
  // connection" once that shutdown has begun.
  void enlist();
  // Serves this accepted connection on the dispatcher's thread that handed
  // it over: enlists it, then runs serve (the handshake and the reader) to
  // its end. A refusal or a failure is logged with the peer's address and
  // closes the connection. However it ends, the dispatcher forgets the
  // socket before this returns, while the caller's reference still keeps the
  // connection and its socket alive; nothing is thrown.
  void serveAccepted(const std::function<void()>& serve);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // User references (IntrusivePtr counts here): the last one closes.
  void incrRefCount(const char* reason) override;
  void decrRefCount(const char* reason) override;
  // System references: keep the object alive without keeping it open.
  void incrSystemRefCount(const char* reason);
  void decrSystemRefCount(const char* reason);
  // A system reference unless the object is already being deleted; false then.
  bool tryIncrSystemRefCount(const char* reason);
  int32_t getUserCount() const { return m_userCount.load(std::memory_order_acquire); }

  // Queues the reader on the pool unless started before.
  virtual void start();
  // The reader loop, on the calling thread. True when the peer switched;
  // false when the connection failed and the close sequence has run.
  bool readJob();
  // Closes the socket ("Connection close"); the reader runs the close
  // sequence (close() runs it when no reader ever started). Idempotent.
  virtual void close();

  // Sends request and, unless noWait, waits up to timeoutMs (0: no limit)
  // for its answer, which stays owned by the exchange; null with noWait.
  // Failures pass through transformException().
  Response* sendRequest(ResponseExchangeRequest& exchange, Request& request, long timeoutMs, bool noWait);
  // Answers request id: a ResponseException as an exception frame, any other
  // response as a response frame.
  void sendResponse(uint64_t id, const Response* response);
  virtual void sendSwitch();

  // The running flag falls (once the reader has ended) and waiters wake.
  void hasClosed();
  // Blocks until the running flag has fallen.
  void waitForClose();
  bool isClosed() const;

  // Registers callback under key (a string constant), deleting one
  // registered under that key before. Takes ownership of callback.
  void addCallback(const char* key, ConnectionCloseCallback* callback);
  // Deletes and removes the callback of key; no effect when none.
  void removeCallback(const char* key);

  const std::string& getRemoteHost() const { return m_remoteHost; }
  int getRemotePort() const { return m_remotePort; }
  // "host:port", or "Unknown" when the port is 0 or less.
  std::string getRemoteAddress() const;
  long getRequestTimeout() const { return m_requestTimeout; }
  // Whether a request sent here waits for its answer.
  bool hasPendingRequests();
  bool isAccepted() const { return m_accepted; }
  // Set by the endpoint registry when the close sequence reports the
  // connection closed.
  bool isPreviouslyClosed() const { return m_previouslyClosed.load(std::memory_order_acquire); }
  void setPreviouslyClosed() { m_previouslyClosed.store(true, std::memory_order_release); }

 protected:
  // A connection without a socket (stand-ins of a peer in tests): requests
  // fail with "Connection closed"; close() runs the close sequence.
  Connection(const char* remoteHost, int remotePort);

  // Takes the peer's address from the socket.
  void init();
  // Answers one request; the default answers "Request not recognised".
  virtual Response* handleRequest(Request* request, bool& switchAfterResponse);
  // Decodes one frame body; true tells the reader to stop (the peer switched).
  virtual bool handleInput(const unsigned char* body, unsigned length);
  // Called inside a catch block by sendRequest: may rethrow the current
  // exception translated; the default does nothing.
  virtual void transformException() {}
  // Called inside a catch block by a request runner for a std::exception
  // that is not a ResponseException: may rethrow it as one.
  virtual void transformRequestException() {}
  // Runs the close sequence unless it ran before; for subclass readers.
  void runCloseSequence();
  // Writes one complete frame (length field included) under the write mutex.
  void writeFrame(const unsigned char* frame, unsigned length);
  // Frees a frame body that readBody copied into a block of its own; one
  // read in place stays with the read buffer.
  struct BodyRelease {
    bool owned = false;
    void operator()(const unsigned char* body) const;
  };
  // One frame body: in the read buffer (valid until the next read) or in a
  // block that goes with it.
  using FrameBody = std::unique_ptr<const unsigned char, BodyRelease>;
  // Reads one frame body of length bytes (at most kMaxFrameLength). A body
  // already buffered, or one of at most 64 KiB, comes from the read buffer
  // (in place when it lies in one piece). A larger one that is still
  // arriving is read in chunks, each wait limited by the request time-out,
  // into a block that grows as the bytes arrive: a length alone never
  // reserves memory, and a peer that stops sending mid-frame loses the
  // connection.
  FrameBody readBody(unsigned length);

  AbstractSocket* socket() const { return m_socket; }
  SocketReadBuffer* readBuffer() const { return m_readBuffer; }
  SocketWriteBuffer* writeBuffer() const { return m_writeBuffer; }
  Mutex& writeMutex() { return m_writeMutex; }

 private:
  friend class Endpoint;
  friend class RequestRunner;

  void construct(ConnectionCloseCallback* callback);
  void handleRequestInput(uint64_t id, InputByteBufferStream& stream);
  void handleResponseInput(uint64_t id, InputByteBufferStream& stream);
  void handleExceptionInput(uint64_t id, InputByteBufferStream& stream);
  // Completes the pending exchange of id, if any, with result or exception.
  bool completeExchange(uint64_t id, Response* result, ResponseException* exception);
  // Answers request id. An answer that finds the socket closed is expected
  // (a "close" request closes it first) and only logged at DEBUG; other
  // failures to answer propagate.
  void runRequest(uint64_t id, Request* request);
  // The handler's response, or its failure as a ResponseException (after
  // transformRequestException); switchAfterResponse stays false on failure.
  std::unique_ptr<Response> answerOf(Request* request, bool& switchAfterResponse);
  void closeSequence();
  void closeSocket(const char* reason);

  // Guarded by Endpoint::mapMutex.
  Endpoint* m_endpoint = nullptr;
  ConnectionThreadPool* m_pool;
  AbstractSocket* m_socket = nullptr;
  SocketReadBuffer* m_readBuffer = nullptr;
  SocketWriteBuffer* m_writeBuffer = nullptr;

  Mutex m_writeMutex{"Connection::socketWriteMutex"};
  Mutex m_requestMapMutex{"Connection::requestMapMutex"};
  uint64_t m_nextRequestId = 0;
  std::unordered_map<uint64_t, IntrusivePtr<ResponseExchange>> m_pending;

  Mutex m_callbackMutex{"Connection::callbackMutex"};
  std::map<std::string, ConnectionCloseCallback*> m_callbacks;

  std::string m_remoteHost;
  int m_remotePort = -1;
  std::atomic<unsigned long> m_readerThreadId{static_cast<unsigned long>(-1)};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_previouslyClosed{false};
  // Set once closeSocket has run.
  std::atomic<bool> m_socketClosed{false};
  const long m_requestTimeout;

  mutable Mutex m_runningMutex{"Connection::runningMutex"};
  Condition m_runningCondition{m_runningMutex};
  bool m_running = true;
  // Guarded by m_runningMutex: the reader has begun, the close sequence has run.
  bool m_readerBegun = false;
  bool m_closeSequenceRun = false;

  const bool m_accepted;
  std::atomic<int32_t> m_userCount{0};
  std::atomic<int64_t> m_systemCount{0};
  std::atomic<int32_t> m_runningRequests{0};
};

}  // namespace com::veloq::transport

#endif
