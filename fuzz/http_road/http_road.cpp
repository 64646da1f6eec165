// A client's connection to the HTTP transport's own server, as the server
// reads it: an HTTPServerManager started on a loopback port, whose every
// connection goes through its admission (AdmissionFilter, ClientShares),
// its reader (HeadReader, HeadScanner, RequestScanner) and a worker
// (WebgateConnection, WebgateSession, WebgateRequest, ChunkedInputStream,
// LingeringClose) to the HTTPServer transport, which answers 202 at once.
// The bytes come in the pieces a client's writes would arrive in
// (FuzzInput::splitReads), so that heads, bodies, chunks and the requests
// that follow them on a connection kept alive or pipelined are read across
// every split; then the client ends its sending and reads what the server
// answers until it closes.
//
// Whatever the bytes, the server must answer with whole HTTP responses and
// end the connection once its client has ended its sending: a crash, an
// answer that is no response, or a connection still open after 10 s ends
// the run.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "HTTPServer.h"
#include "HTTPServerManager.h"
#include "SdkChainHost.h"

namespace cx = com::tarnwell::connectivity10_11_1;
namespace ts = com::veloq::zavuvivivu::testsupport;
using cx::plugins::HTTPServer;
using cx::plugins::HTTPServerManager;

namespace {

// The host end of the chain: what the transport sends towards the host is
// dropped (the automatic answer does not wait for it).
class DroppingHost : public cx::HostSide {
 public:
  void sendBatchTowardsHost(cx::Message*, cx::Message*) override {}
};

// A loopback port that nothing listens on now.
long unusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "cannot find a loopback port\n");
    std::abort();
  }
  ::close(s);
  return ntohs(address.sin_port);
}

// The server, started once for the run, with a small body limit so that
// bodies past it are read as often as whole ones, and short time-outs so
// that a request the input leaves unfinished ends soon.
uint16_t serverPort() {
  static const uint16_t port = [] {
    static auto* environment = new ts::StandInEnvironment();
    static auto* host = new ts::SdkChainHost(environment);
    static HTTPServer* made = nullptr;
    host->makeTransport = [](void* factory, const std::string& chainId, const cx::map_t& config,
                             const std::string& defaultChannel, const cx::list_t& subscribe, void* chain) -> void* {
      cx::chainmanagers::ManagedTransportConstructorParameters p("webgate", chainId, config, host, defaultChannel,
                                                                 subscribe, chain);
      HTTPServer* transport =
          (*static_cast<cx::chainmanagers::ChainManagerHost<HTTPServer>::TransportFactory*>(factory))(p);
      transport->setNextTowardsHost(std::make_unique<DroppingHost>());
      made = transport;
      return transport;
    };
    cx::map_t options;
    options[cx::data_t("port")] = cx::data_t(unusedPort());
    options[cx::data_t("requestHeadTimeoutSecs")] = cx::data_t(2L);
    options[cx::data_t("requestBodyTimeoutSecs")] = cx::data_t(2L);
    cx::map_t transportOptions;
    cx::list_t methods;
    for (const char* method : {"GET", "POST", "PUT", "HEAD", "DELETE"}) methods.push_back(cx::data_t(method));
    transportOptions[cx::data_t("allowedMethods")] = cx::data_t(std::move(methods));
    transportOptions[cx::data_t("automaticResponses")] = cx::data_t(true);
    transportOptions[cx::data_t("maxRequestBytes")] = cx::data_t(4096L);
    cx::list_t chain;
    chain.push_back(cx::data_t(cx::map_t{{cx::data_t("hostEnd"), cx::data_t(cx::map_t())}}));
    chain.push_back(cx::data_t(cx::map_t{{cx::data_t("webgate"), cx::data_t(std::move(transportOptions))}}));
    cx::map_t definitions{{cx::data_t("road"), cx::data_t(std::move(chain))}};
    auto* manager = new HTTPServerManager(
        cx::chainmanagers::ChainManagerConstructorParameters(options, "road", "webgate", host, definitions, nullptr));
    manager->start();
    // Stopped at exit, before the libraries' own statics go: its connection
    // threads use their memory pools.
    static HTTPServerManager* const running = manager;
    std::atexit([] { running->shutdown(); });
    made->hostReady();
    return manager->listeningPorts().at(0);
  }();
  return port;
}

// Whether answers is a run of whole responses, each a status line and a
// head, whatever bodies they carry (the refusals' and the 202s' are empty).
bool wholeResponses(const std::string& answers) {
  size_t at = 0;
  while (at < answers.size()) {
    if (answers.compare(at, 9, "HTTP/1.1 ") != 0 && answers.compare(at, 9, "HTTP/1.0 ") != 0) return false;
    const size_t end = answers.find("\r\n\r\n", at);
    if (end == std::string::npos) return false;
    const std::string head = answers.substr(at, end - at);
    size_t length = 0;
    const size_t field = head.find("\r\nContent-Length: ");
    if (field != std::string::npos) length = std::strtoul(head.c_str() + field + 18, nullptr, 10);
    at = end + 4 + length;
  }
  return at == answers.size();
}

void fail(const char* why, const std::string& answers) {
  std::fprintf(stderr, "%s: %zu bytes answered: %.400s\n", why, answers.size(), answers.c_str());
  std::abort();
}

// libFuzzer's watchdog interrupts this thread's system calls with SIGALRM
// every few seconds of a run (EINTR): that is no answer of the server, and
// each call is made again.

// Connects client to address; false, with errno, when refused.
bool connected(int client, const sockaddr_in& address) {
  if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR) return false;
  // The connection goes on being made: it is made once the socket is writable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd writable{client, POLLOUT, 0};
    const int ready = left <= 0 ? 0 : ::poll(&writable, 1, static_cast<int>(left));
    if (ready > 0) break;
    if (ready == 0) errno = ETIMEDOUT;
    if (ready == 0 || errno != EINTR) return false;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  errno = error;
  return error == 0;
}

// Sends piece whole; false once the server takes nothing more.
bool sent(int client, const std::string& piece) {
  size_t at = 0;
  while (at < piece.size()) {
    const ssize_t n = ::send(client, piece.data() + at, piece.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  serverPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answers of a longer input would not fit the loopback buffers.
  if (size > 65536) return -1;
  com::veloq::fuzz::FuzzInput input(data, size);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  const int noDelay = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  int buffer = 1 << 20;
  ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(serverPort());
  if (!connected(client, address)) fail(std::strerror(errno), "cannot connect");
  for (const std::string& piece : com::veloq::fuzz::FuzzInput::splitReads(input.rest())) {
    // A server that has closed (a refused head) takes nothing more.
    if (!sent(client, piece)) break;
  }
  ::shutdown(client, SHUT_WR);
  std::string answers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd readable{client, POLLIN, 0};
    const int ready = left <= 0 ? 0 : ::poll(&readable, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) fail("the connection did not end", answers);
    char block[65536];
    const ssize_t n = ::recv(client, block, sizeof block, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answers.append(block, static_cast<size_t>(n));
  }
  // Reset, not closed: a client that ended its sending first would keep
  // its port in TIME_WAIT, and a long run would use up the ports.
  const linger reset{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(client);
  if (!wholeResponses(answers)) fail("an answer that is no whole response", answers);
  return 0;
}
