#include "transport/Connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../threads/tests/ProcessLogCapture.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"

namespace com::veloq::transport {
namespace {

// Short waits for every connection of this program: the reader's idle and
// body waits follow the request time-out.
const bool kShortTimeout = [] {
  setenv("VQ_TIMEOUT_DEFAULT", "5000", 1);
  return true;
}();

using Bytes = std::vector<unsigned char>;

void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}
void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
void put64(Bytes& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v >> 32));
  put32(out, static_cast<uint32_t>(v));
}

// A request frame with no values: length, kind 0, id, name, count 0.
Bytes requestFrame(uint64_t id, const char* name) {
  Bytes body;
  put16(body, Connection::FRAME_REQUEST);
  put64(body, id);
  put16(body, static_cast<uint16_t>(std::strlen(name)));
  body.insert(body.end(), name, name + std::strlen(name) + 1);
  put32(body, 0);
  Bytes frame;
  put32(frame, static_cast<uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// A connection whose requests are answered by handler (the base's answer
// when there is none).
class TestConnection : public Connection {
 public:
  TestConnection(AbstractSocket* socket, ConnectionThreadPool* pool, ConnectionCloseCallback* callback = nullptr)
      : Connection(socket, pool, callback, false, "test") {}
  std::function<Response*(Request*)> handler;
  // Takes a whole frame as the reader would, without one running.
  bool input(const Bytes& frame) { return handleInput(frame.data() + 4, static_cast<unsigned>(frame.size() - 4)); }

 protected:
  Response* handleRequest(Request* request, bool& switchAfterResponse) override {
    if (handler) return handler(request);
    return Connection::handleRequest(request, switchAfterResponse);
  }
};

class RecordingCallback : public ConnectionCloseCallback {
 public:
  RecordingCallback(std::vector<std::string>& calls, std::string name, std::atomic<int>* deleted = nullptr)
      : m_calls(calls), m_name(std::move(name)), m_deleted(deleted) {}
  ~RecordingCallback() override {
    if (m_deleted != nullptr) ++*m_deleted;
  }
  void connectionClosed(Connection*) override {
    m_calls.push_back(m_name);
    if (m_name == "fails") throw std::runtime_error("callback failed");
  }

 private:
  std::vector<std::string>& m_calls;
  std::string m_name;
  std::atomic<int>* m_deleted;
};

// A connected pair over loopback: `client` is a socket for a Connection,
// `peer` the accepted end, used raw or for a second Connection.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kShortTimeout);
    TCPListeningSocket listener(0);
    client = new TCPSocket("127.0.0.1", listener.getPort(), 5000);
    peer = listener.accept();
  }
  void TearDown() override {
    pool.reset();
    delete peer;
  }

  Bytes readPeer(unsigned n, unsigned timeoutMs = 10000) {
    Bytes bytes(n);
    peer->readBytesAll(reinterpret_cast<char*>(bytes.data()), n, timeoutMs);
    return bytes;
  }
  void writePeer(const Bytes& bytes) {
    peer->writeBytes(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()), 600000);
  }

  testing::CapturingLogger& log = testing::processLogCapture();
  std::unique_ptr<ConnectionThreadPool> pool = std::make_unique<ConnectionThreadPool>("ConnectionTestPool", 2, 0);
  TCPSocket* client = nullptr;
  TCPSocket* peer = nullptr;
};

TEST_F(ConnectionTest, SwitchFrameIsFourteenBytes) {
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  connection->sendSwitch();
  EXPECT_EQ(readPeer(14), (Bytes{0, 0, 0, 0x0A, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ConnectionTest, PeerSwitchEndsReaderWithoutClosing) {
  std::vector<std::string> calls;
  IntrusivePtr<TestConnection> connection(
      new TestConnection(client, pool.get(), new RecordingCallback(calls, "closed")), "test");
  writePeer(Bytes{0, 0, 0, 10, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(connection->readJob());
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(connection->isClosed());
}

TEST_F(ConnectionTest, FramesThatCannotBeReadCloseTheConnection) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes shortBody{0, 0, 0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  Bytes unknownKind{0, 0, 0, 10, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes unknownResponse{0, 0, 0, 14, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};
  Bytes unnamedRequest{0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0, 0, 0, 0};
  const Case cases[] = {{"body of 9 bytes", shortBody},
                        {"unknown kind", unknownKind},
                        {"response for an id never sent", unknownResponse},
                        {"request without a name", unnamedRequest}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {  // a fresh pair for each case
      TearDown();
      SetUp();
    }
    first = false;
    IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
    writePeer(c.bytes);
    EXPECT_FALSE(connection->readJob());
    EXPECT_TRUE(connection->isClosed());
  }
}

TEST_F(ConnectionTest, OversizedLengthClosesAfterCriticalLine) {
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  writePeer(Bytes{0x08, 0, 0, 0x01});
  EXPECT_FALSE(connection->readJob());
  EXPECT_TRUE(connection->isClosed());
  bool logged = false;
  for (const std::string& line : log.lines()) logged |= line.find("Got message size 134217729") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ConnectionTest, LargestFrameIsReadAndAnswered) {
  // The socket layer's TRACE lines hex-dump every byte; for 128 MiB that
  // would be most of the test's time, so this test logs from DEBUG up.
  struct ByteTraceOff {
    ByteTraceOff() { setThreshold(logging::LoggingService::DEBUG); }
    ~ByteTraceOff() { setThreshold(logging::LoggingService::TRACE); }
    static void setThreshold(int level) {
      transport::logger->lock().writeLock(0);
      transport::logger->setThresholdLocked(level);
      transport::logger->lock().writeUnlock();
    }
  } traceOff;
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  connection->start();
  // A request for "x" padded with zeros to the largest length, streamed from
  // one zero-filled block rather than built whole.
  Bytes head = requestFrame(7, "x");
  const uint32_t length = Connection::kMaxFrameLength;
  const size_t padding = length + 4 - head.size();
  head[0] = static_cast<unsigned char>(length >> 24);
  head[1] = static_cast<unsigned char>(length >> 16);
  head[2] = static_cast<unsigned char>(length >> 8);
  head[3] = static_cast<unsigned char>(length);
  std::string writeError;
  std::thread writer([&] {
    try {
      writePeer(head);
      const Bytes zeros(1 << 20, 0);
      for (size_t sent = 0; sent < padding;) {
        const size_t n = std::min(zeros.size(), padding - sent);
        peer->writeBytes(reinterpret_cast<const char*>(zeros.data()), static_cast<unsigned>(n), 600000);
        sent += n;
      }
    } catch (const std::exception& e) {
      writeError = e.what();
    }
  });
  // The answer: an exception frame for id 7 with "Request not recognised".
  // Generous wait: sanitizer builds move the 128 MiB slowly.
  Bytes body;
  try {
    Bytes answerHead = readPeer(4, 600000);
    const uint32_t answerLength =
        (uint32_t{answerHead[0]} << 24) | (answerHead[1] << 16) | (answerHead[2] << 8) | answerHead[3];
    body = readPeer(answerLength);
  } catch (...) {
    peer->close("test failed");
    writer.join();
    throw;
  }
  writer.join();
  EXPECT_EQ(writeError, "");
  ASSERT_GE(body.size(), 12u);
  EXPECT_EQ(body[1], Connection::FRAME_EXCEPTION);
  EXPECT_EQ(body[9], 7);
  EXPECT_NE(std::string(body.begin(), body.end()).find("Request not recognised"), std::string::npos);
  connection->close();
  connection->waitForClose();
}

TEST_F(ConnectionTest, TricklingBodyIsDroppedAfterTheTimeout) {
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  // A length of almost a megabyte, then ten bytes, then silence: the reader
  // must neither wait for ever nor keep a block of that size.
  writePeer(Bytes{0, 0x0F, 0x42, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(connection->readJob());
  EXPECT_TRUE(connection->isClosed());
}

TEST_F(ConnectionTest, RequestThatClosesItsConnectionIsLeftUnansweredWithoutAnError) {
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  TestConnection* self = connection.get();
  // As "close" is handled: the socket closes before the answer is written.
  connection->handler = [self](Request*) -> Response* {
    self->close();
    return new Response();
  };
  connection->start();
  writePeer(requestFrame(3, "close"));
  connection->waitForClose();
  pool.reset();  // the request runner has ended
  bool error = false;
  bool debug = false;
  for (const std::string& line : log.lines()) {
    error |= line.rfind("ERROR", 0) == 0;
    debug |= line.rfind("DEBUG Request close (3) not answered, the connection is closed", 0) == 0;
  }
  EXPECT_FALSE(error);
  EXPECT_TRUE(debug);
}

// A peer that asked without waiting for the answer and ended its
// connection (here with a reset, so that the answer's write fails at once)
// before the reader saw that end: the answer is dropped with a DEBUG line,
// and nothing is logged as an ERROR.
TEST(ConnectionPeer, APeerThatClosedBeforeItsAnswerLeavesNoError) {
  ASSERT_TRUE(kShortTimeout);
  testing::CapturingLogger& log = testing::processLogCapture();
  auto pool = std::make_unique<ConnectionThreadPool>("ConnectionPeerPool", 2, 0);
  TCPListeningSocket listener(0);
  const int far = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(far, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.getPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(far, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  TCPSocket* near = listener.accept();
  IntrusivePtr<TestConnection> connection(new TestConnection(near, pool.get()), "test");
  connection->handler = [](Request*) { return new Response(); };
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(far, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(far);
  // The reset has arrived once this end is readable: the far end sent nothing else.
  bool read = true;
  bool write = false;
  near->waitForIO(read, write, 10000, nullptr);
  ASSERT_TRUE(read);
  EXPECT_FALSE(connection->input(requestFrame(4, "sendAck")));
  pool.reset();  // the request runner has ended
  bool error = false;
  bool debug = false;
  for (const std::string& line : log.lines()) {
    error |= line.rfind("ERROR", 0) == 0;
    debug |= line.rfind("DEBUG Request sendAck (4) not answered, the connection is closed", 0) == 0;
  }
  EXPECT_FALSE(error);
  EXPECT_TRUE(debug);
  connection->close();
}

TEST_F(ConnectionTest, RequestsAreAnsweredBothWays) {
  IntrusivePtr<TestConnection> a(new TestConnection(client, pool.get()), "a");
  IntrusivePtr<TestConnection> b(new TestConnection(peer, pool.get()), "b");
  peer = nullptr;  // owned by b
  b->handler = [](Request* request) -> Response* {
    if (std::strcmp(request->getName(), "answer") == 0) {
      Values values;
      values.add(new Value(static_cast<unsigned long>(42)));
      return new Response(values);
    }
    if (std::strcmp(request->getName(), "fail") == 0) {
      Values values;
      values.add(new Value("detail"));
      throw ResponseException("bad request", values);
    }
    if (std::strcmp(request->getName(), "empty") == 0) return new Response();
    throw std::runtime_error("plain failure");
  };
  a->start();
  b->start();

  {
    ResponseExchangeRequest exchange(new ResponseExchange("answer"));
    Values none;
    Request request("answer", none);
    Response* response = a->sendRequest(exchange, request, 5000, false);
    ASSERT_EQ(response->getValues().count(), 1u);
    EXPECT_EQ(response->getValues()[0]->getInteger64(), 42u);
  }
  {
    ResponseExchangeRequest exchange(new ResponseExchange("empty"));
    Values none;
    Request request("empty", none);
    EXPECT_EQ(a->sendRequest(exchange, request, 5000, false)->getValues().count(), 0u);
  }
  const std::pair<const char*, const char*> failures[] = {{"fail", "bad request"}, {"other", "plain failure"}};
  for (const auto& [name, text] : failures) {
    ResponseExchangeRequest exchange(new ResponseExchange(name));
    Values none;
    Request request(name, none);
    try {
      a->sendRequest(exchange, request, 5000, false);
      ADD_FAILURE() << name;
    } catch (const ResponseException& e) {
      EXPECT_STREQ(e.what(), text);
      if (std::strcmp(name, "fail") == 0) {
        ASSERT_EQ(e.getValues().count(), 1u);
        EXPECT_STREQ(e.getValues()[0]->getString(), "detail");
      }
    }
  }
  // The failures left the connection open.
  EXPECT_FALSE(a->isClosed());
  a->close();
  a->waitForClose();
  b->waitForClose();
}

TEST_F(ConnectionTest, WaitingRequestsFailAndCallbacksRunLastTakenFirst) {
  std::vector<std::string> calls;
  std::atomic<int> deleted{0};
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  connection->addCallback("a", new RecordingCallback(calls, "a", &deleted));
  connection->addCallback("b", new RecordingCallback(calls, "fails", &deleted));
  connection->addCallback("c", new RecordingCallback(calls, "c", &deleted));
  connection->addCallback("c", new RecordingCallback(calls, "c2", &deleted));  // replaces and deletes "c"
  EXPECT_EQ(deleted.load(), 1);
  connection->start();

  std::vector<std::string> outcomes(3);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      ResponseExchangeRequest exchange(new ResponseExchange("wait"));
      Values none;
      Request request("wait", none);
      try {
        connection->sendRequest(exchange, request, 0, false);
      } catch (const ResponseException& e) {
        outcomes[i] = e.what();
      }
    });
  }
  for (int i = 0; i < 3; ++i) {
    Bytes head = readPeer(4);
    readPeer((uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3]);
  }
  peer->close("test closes");
  for (std::thread& caller : callers) caller.join();
  connection->waitForClose();
  // The callbacks run after the connection counts as closed; each is
  // deleted once it has run.
  for (int i = 0; i < 5000 && deleted.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(deleted.load(), 4);
  EXPECT_EQ(outcomes, (std::vector<std::string>(3, "Connection closed")));
  EXPECT_EQ(calls, (std::vector<std::string>{"c2", "fails", "a"}));
}

TEST_F(ConnectionTest, RequestsBeyondTheLimitAreRefused) {
  IntrusivePtr<TestConnection> a(new TestConnection(client, pool.get()), "a");
  IntrusivePtr<TestConnection> b(new TestConnection(peer, pool.get()), "b");
  peer = nullptr;
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> started{0};
  b->handler = [&](Request*) -> Response* {
    ++started;
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return release; });
    return new Response();
  };
  a->start();
  b->start();

  std::vector<std::unique_ptr<ResponseExchangeRequest>> exchanges;
  for (int i = 0; i <= Connection::kMaxRunningRequests; ++i) {
    exchanges.push_back(std::make_unique<ResponseExchangeRequest>(new ResponseExchange("hold")));
    Values none;
    Request request("hold", none);
    a->sendRequest(*exchanges.back(), request, 0, true);
  }
  try {
    exchanges.back()->waitOnResult(0);
    ADD_FAILURE() << "the request beyond the limit was run";
  } catch (const ResponseException& e) {
    EXPECT_STREQ(e.what(), "Too many requests in progress");
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  released.notify_all();
  for (int i = 0; i < Connection::kMaxRunningRequests; ++i) EXPECT_NE(exchanges[i]->waitOnResult(0), nullptr);
  EXPECT_EQ(started.load(), Connection::kMaxRunningRequests);
  a->close();
  a->waitForClose();
  b->waitForClose();
}

TEST_F(ConnectionTest, LastUserReferenceClosesSystemReferenceKeepsObject) {
  auto* connection = new TestConnection(client, pool.get());
  connection->incrSystemRefCount("test system");
  {
    IntrusivePtr<TestConnection> user(connection, "test user");
    EXPECT_EQ(connection->getUserCount(), 1);
    EXPECT_FALSE(connection->isClosed());
  }
  // Closed by the last user reference; the object is still there.
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(connection->getUserCount(), 0);
  char byte = 0;
  unsigned length = 1;
  EXPECT_THROW(peer->readBytes(&byte, length, 5000), SocketException);
  connection->decrSystemRefCount("test system");
}

TEST_F(ConnectionTest, RemoteAddressNamesHostAndPort) {
  IntrusivePtr<TestConnection> connection(new TestConnection(client, pool.get()), "test");
  EXPECT_EQ(connection->getRemoteHost(), "127.0.0.1");
  EXPECT_EQ(connection->getRemoteAddress(), "127.0.0.1:" + std::to_string(connection->getRemotePort()));
  EXPECT_FALSE(connection->isAccepted());
}

}  // namespace
}  // namespace com::veloq::transport
