// TCPSocket on loopback against plain blocking send/recv on sockets with the
// same options (TCP_NODELAY, 256 KiB buffers) and the same buffer sizes.
//
// PingPong: one request of range(0) bytes and its echo per iteration.
// Stream: range(0) bytes written per iteration to a peer that reads them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "net/SocketException.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"

namespace {

using com::veloq::SocketException;
using com::veloq::TCPListeningSocket;
using com::veloq::TCPSocket;

constexpr unsigned kTimeoutMs = 10000;

// A connected pair of TCPSockets on loopback.
struct VqPair {
  // Connects from a second thread while this one accepts. The join must come before the
  // constructor returns, since the thread uses the local listener and sets client.
  VqPair() {
    TCPListeningSocket listener(0);
    std::thread connector([&] { client.reset(new TCPSocket("127.0.0.1", listener.getPort(), kTimeoutMs)); });
    server.reset(listener.accept());
    connector.join();
  }
  void send(std::unique_ptr<TCPSocket>& s, const char* data, unsigned n) { s->writeBytes(data, n, kTimeoutMs); }
  // Never returns false: a failed read leaves as a SocketException, which ends the loops in
  // pingPong and stream where RawPair would return false.
  bool recv(std::unique_ptr<TCPSocket>& s, char* data, unsigned n) {
    s->readBytesAll(data, n, kTimeoutMs);
    return true;
  }
  void closeClient() { client.reset(); }
  std::unique_ptr<TCPSocket> client;
  std::unique_ptr<TCPSocket> server;
};

void setOptions(int fd) {
  int one = 1;
  int bytes = 262144;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// The baseline: blocking descriptors, plain send and recv.
struct RawPair {
  RawPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, so bind picks a free one; getsockname then writes it into address for
    // the connect below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Buffer sizes are set before listen and connect because TCP settles its window scaling during
    // the handshake.
    setOptions(listener);
    listen(listener, 1);
    client = socket(AF_INET, SOCK_STREAM, 0);
    setOptions(client);
    // One thread is enough here: the kernel completes the handshake through the listen queue
    // before accept is called.
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server = accept(listener, nullptr, nullptr);
    setOptions(server);
    close(listener);
  }
  ~RawPair() {
    if (client >= 0) close(client);
    close(server);
  }
  void send(int fd, const char* data, unsigned n) {
    while (n > 0) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error return instead of a SIGPIPE that would end the process.
      ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
      if (sent <= 0) return;
      data += sent;
      n -= static_cast<unsigned>(sent);
    }
  }
  // False once the peer has gone.
  bool recv(int fd, char* data, unsigned n) {
    // TCP keeps no message boundaries, so a 4096-byte request may arrive in several pieces; this
    // gathers them until n reaches zero.
    while (n > 0) {
      ssize_t got = ::recv(fd, data, n, 0);
      if (got <= 0) return false;
      data += got;
      n -= static_cast<unsigned>(got);
    }
    return true;
  }
  void closeClient() {
    close(client);
    // Tells the destructor that the descriptor is already closed, so it is not closed twice.
    client = -1;
  }
  int client;
  int server;
};

// The calling thread plays the client and the echo thread the server. The pair must outlive the
// echo thread, so the client is closed and the thread joined before the function returns.
template <typename Pair>
void pingPong(benchmark::State& state) {
  Pair pair;
  auto size = static_cast<unsigned>(state.range(0));
  std::thread echo([&] {
    std::vector<char> buf(size);
    // The catch has to be inside the thread: an exception that left the thread function would
    // terminate the program.
    try {
      while (pair.recv(pair.server, buf.data(), size)) pair.send(pair.server, buf.data(), size);
    } catch (const SocketException&) {
    }
  });
  std::vector<char> out(size, 'p'), in(size);
  for (auto _ : state) {
    pair.send(pair.client, out.data(), size);
    pair.recv(pair.client, in.data(), size);
  }
  // The echo thread ends when it sees the client go.
  pair.closeClient();
  echo.join();
  // Counted twice because the bytes travel both ways: 64 bytes make 128 per iteration.
  state.SetBytesProcessed(state.iterations() * size * 2);
}

// No reply is awaited, so an iteration times the write alone. The reader slows it only when the
// socket buffers between them are full.
template <typename Pair>
void stream(benchmark::State& state) {
  Pair pair;
  auto size = static_cast<unsigned>(state.range(0));
  std::thread reader([&] {
    std::vector<char> buf(size);
    try {
      while (pair.recv(pair.server, buf.data(), size)) {
      }
    } catch (const SocketException&) {
    }
  });
  std::vector<char> out(size, 's');
  for (auto _ : state) pair.send(pair.client, out.data(), size);
  // Closing lets the reader take what is still in flight and then see the end. Both this and the
  // join fall outside the timed loop.
  pair.closeClient();
  reader.join();
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_TCPSocket_PingPong(benchmark::State& state) { pingPong<VqPair>(state); }
void BM_RawSocket_PingPong(benchmark::State& state) { pingPong<RawPair>(state); }
void BM_TCPSocket_Stream(benchmark::State& state) { stream<VqPair>(state); }
void BM_RawSocket_Stream(benchmark::State& state) { stream<RawPair>(state); }

// Real time is reported because half of the work is done on the other thread and the client spends
// much of its time waiting.
BENCHMARK(BM_TCPSocket_PingPong)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RawSocket_PingPong)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_TCPSocket_Stream)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK(BM_RawSocket_Stream)->Arg(4096)->Arg(65536)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
