// The "ping" round trip of a control connection (request frame out, reader
// thread matches the response to the waiting caller) against a hand-written
// blocking request and response of the same frame bytes over plain sockets.
//
// RoundTrip: one caller. EightCallers: eight threads on one connection; the
// blocking baseline can only serve them one after another.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "transport/ControlConnection.h"

namespace {

using com::veloq::IntrusivePtr;
using com::veloq::SocketReadBuffer;
using com::veloq::SocketWriteBuffer;
using com::veloq::TCPListeningSocket;
using com::veloq::TCPSocket;
using com::veloq::transport::ControlConnection;
using com::veloq::transport::ControlConnectionHandler;

// A control connection to an accepted one served in this process.
class PingPair {
 public:
  PingPair() {
    ControlConnection::Init();
    TCPListeningSocket listener(0);
    m_server = std::thread([&listener] {
      TCPSocket* socket = listener.accept();
      ControlConnectionHandler handler;
      handler.handle(new SocketReadBuffer(socket, 131072), new SocketWriteBuffer(socket, 131072), socket);
    });
    client = ControlConnection::getConnection("127.0.0.1", listener.getPort(), "ping_bench", "bench");
  }
  IntrusivePtr<ControlConnection> client;

 private:
  std::thread m_server;
};

PingPair& pingPair() {
  static PingPair* pair = new PingPair();  // kept for the whole run
  return *pair;
}

// --- Baseline: blocking frames over plain sockets ------------------------

void sendAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
}

bool recvAll(int fd, unsigned char* data, size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, data, n, 0);
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void put64(unsigned char* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

// The ping request frame: length, kind 0, id, "ping", no values.
std::vector<unsigned char> requestFrame(uint64_t id) {
  std::vector<unsigned char> frame = {0, 0, 0, 21, 0, 0};
  frame.resize(14);
  put64(frame.data() + 6, id);
  const unsigned char name[] = {0, 4, 'p', 'i', 'n', 'g', 0, 0, 0, 0, 0};
  frame.insert(frame.end(), name, name + sizeof name);
  return frame;
}

// Answers every request frame with a response frame carrying one Integer64.
void answerLoop(int fd) {
  unsigned char head[4];
  std::vector<unsigned char> body;
  while (recvAll(fd, head, 4)) {
    const uint32_t length = (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    body.resize(length);
    if (!recvAll(fd, body.data(), length)) return;
    unsigned char answer[4 + 2 + 8 + 4 + 1 + 8] = {0, 0, 0, 23, 0, 1};
    std::memcpy(answer + 6, body.data() + 2, 8);
    answer[17] = 1;  // one value
    answer[18] = 2;  // Integer64
    put64(answer + 19, 4711);
    sendAll(fd, answer, sizeof answer);
  }
}

class BlockingPair {
 public:
  BlockingPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int on = 1;
    ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    int server = ::accept(listener, nullptr, nullptr);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::close(listener);
    std::thread(answerLoop, server).detach();
  }
  // One blocking round trip; callers take turns.
  void roundTrip(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<unsigned char> frame = requestFrame(id);
    sendAll(m_client, frame.data(), frame.size());
    unsigned char head[4];
    recvAll(m_client, head, 4);
    const uint32_t length = (uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    unsigned char body[64];
    recvAll(m_client, body, length);
  }

 private:
  int m_client = -1;
  std::mutex m_mutex;
};

BlockingPair& blockingPair() {
  static BlockingPair* pair = new BlockingPair();  // kept for the whole run
  return *pair;
}

void BM_Ping_RoundTrip(benchmark::State& state) {
  ControlConnection* client = pingPair().client.get();
  for (auto _ : state) client->ping();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ping_RoundTrip)->UseRealTime();

void BM_Baseline_RoundTrip(benchmark::State& state) {
  BlockingPair& pair = blockingPair();
  uint64_t id = 0;
  for (auto _ : state) pair.roundTrip(id++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_RoundTrip)->UseRealTime();

void BM_Ping_EightCallers(benchmark::State& state) {
  ControlConnection* client = pingPair().client.get();
  for (auto _ : state) client->ping();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ping_EightCallers)->Threads(8)->UseRealTime();

void BM_Baseline_EightCallers(benchmark::State& state) {
  BlockingPair& pair = blockingPair();
  uint64_t id = static_cast<uint64_t>(state.thread_index()) << 32;
  for (auto _ : state) pair.roundTrip(id++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_EightCallers)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
