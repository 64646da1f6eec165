// The HTTP server transport's costs against their baselines, in one run:
// - POSTs answered through a chain (the host end reflecting each request's
//   body as its reply) against a minimal POCO HTTP server whose handler
//   sends the same bytes back, each with 1 and 8 keep-alive clients on
//   127.0.0.1 (BM_Webgate_Post / BM_PocoHandler_Post), and the same POSTs
//   to the transport once it holds 2,000 idle connections of 250 addresses
//   beside them (BM_Webgate_PostBesideIdle / BM_Webgate_Post);
// - new connections a second, each with one POST answered 202, over TLS
//   (its handshake made with a 2048-bit RSA key) against the plain port of
//   the same manager configuration, with 1 and 8 clients
//   (BM_Webgate_TlsConnect / BM_Webgate_PlainConnect);
// - UserRecord::checkPassword of a remembered password against one SHA-256
//   of it (BM_UserRecord_CheckPasswordRemembered / BM_SHA256_Password), and
//   a bcrypt miss at the cost htpasswd -B writes (5) for scale;
// - MRUTimeBoundedList::insertOrUpdate of 1M visits over 10,000 hosts
//   against a std::unordered_map plus std::list LRU
//   (BM_MRUTimeBoundedList_Visits / BM_UnorderedMapList_Visits).
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <benchmark/benchmark.h>
#include <crypt.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "../HTTPBenchPeers.h"
#include "MRUTimeBoundedList.h"
#include "UserRecord.h"
#include "WebgateHarness.h"

namespace {

namespace wg = com::tarnwell::connectivity10_11_1::plugins;

const std::string kBody = "{\"order\":42,\"side\":\"buy\",\"qty\":100}";

std::string postRequest() {
  return "POST /orders HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

// A manager answering every POST 202, over TLS or plain HTTP. Only one
// manager of a name may hold its status items at a time: each run of a
// connecting benchmark makes its own (on its first thread, before the
// threads start together) and ends it, and these runs come before those
// of the managers that last for the whole run.
std::unique_ptr<wg::testing::WebgateHarness> connectingServer(bool tls) {
  // The clients are all of one address, and the connections they have
  // closed are counted until the server has seen them go.
  std::string managerYaml = "maxConnections: 16, maxConnectionsPerClient: 1000";
  if (tls) {
    static auto* folder = new wg::testing::TempFolder;
    static const auto files = wg::testing::selfSigned(*folder);
    managerYaml += ", tls: true, tlsKeyFile: " + files.first + ", tlsCertificateFile: " + files.second;
  }
  managerYaml = "{" + managerYaml + "}";
  auto h = std::make_unique<wg::testing::WebgateHarness>(managerYaml, "{allowedMethods: POST, automaticResponses: true}",
                                                         TRW_LOG_WARN);
  h->keepMessages = false;
  h->start();
  h->ready();
  return h;
}

// One client connection: connected, over TLS its handshake made (through
// context, shared by every connection as a client's would be), request
// sent, the answer's head read, closed.
void connectOnce(uint16_t port, SSL_CTX* context, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("client cannot connect");
  }
  vqbench::noDelay(fd);
  SSL* ssl = context != nullptr ? SSL_new(context) : nullptr;
  if (ssl != nullptr && (SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1)) {
    SSL_free(ssl);
    ::close(fd);
    throw std::runtime_error("TLS handshake failed");
  }
  const int size = static_cast<int>(request.size());
  const bool sent = ssl != nullptr ? SSL_write(ssl, request.data(), size) == size
                                   : ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == size;
  std::string answer;
  char block[4096];
  while (sent && answer.find("\r\n\r\n") == std::string::npos) {
    const int got = ssl != nullptr ? SSL_read(ssl, block, sizeof block)
                                   : static_cast<int>(::recv(fd, block, sizeof block, 0));
    if (got <= 0) break;
    answer.append(block, static_cast<size_t>(got));
  }
  SSL_free(ssl);
  ::close(fd);
  if (answer.rfind("HTTP/1.1 202", 0) != 0) throw std::runtime_error("not answered 202: " + answer);
}

void connectLoop(benchmark::State& state, bool tls) {
  static std::unique_ptr<wg::testing::WebgateHarness> server;
  static std::atomic<uint16_t> port{0};
  static SSL_CTX* const client = SSL_CTX_new(TLS_client_method());
  if (state.thread_index() == 0) {
    server = connectingServer(tls);
    port = server->port();
  }
  const std::string request = postRequest();
  for (auto _ : state) connectOnce(port.load(), tls ? client : nullptr, request);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) server.reset();
}

void BM_Webgate_TlsConnect(benchmark::State& state) { connectLoop(state, true); }
BENCHMARK(BM_Webgate_TlsConnect)->Threads(1)->Threads(8)->UseRealTime();

void BM_Webgate_PlainConnect(benchmark::State& state) { connectLoop(state, false); }
BENCHMARK(BM_Webgate_PlainConnect)->Threads(1)->Threads(8)->UseRealTime();

// The transport on a started manager whose host end reflects every body.
wg::testing::WebgateHarness& webgate() {
  static auto* harness = [] {
    auto* h = new wg::testing::WebgateHarness(
        "maxConnections: 16", "{allowedMethods: POST, automaticResponses: false, responseTimeoutMs: 5000}",
        TRW_LOG_WARN);
    h->keepMessages = false;
    h->setReplier(wg::testing::WebgateHarness::reflect(200));
    h->start();
    h->ready();
    return h;
  }();
  return *harness;
}

// 2,000 connections of 250 loopback addresses to the transport that opened
// and say nothing, from the first call as long as the run lasts (after the
// runs of BM_Webgate_Post, which come first).
uint16_t webgateBesideIdle() {
  static uint16_t port = [] {
    constexpr rlim_t kFiles = 2 * 2000 + 512;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kFiles && limit.rlim_max >= kFiles) {
      limit.rlim_cur = kFiles;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const uint16_t served = webgate().port();
    auto* idle = new std::vector<std::unique_ptr<wg::testing::LoopbackClient>>;
    for (int a = 1; a <= 250; ++a) {
      const std::string from = "127.0.3." + std::to_string(a);
      for (int k = 0; k < 8; ++k) idle->push_back(std::make_unique<wg::testing::LoopbackClient>(served, from.c_str()));
    }
    return served;
  }();
  return port;
}

class ReflectingHandler : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    std::string body;
    Poco::StreamCopier::copyToString(request.stream(), body);
    response.setContentType("application/json");
    response.setContentLength64(static_cast<Poco::Int64>(body.size()));
    response.sendBuffer(body.data(), body.size());
  }
};

class ReflectingFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new ReflectingHandler;
  }
};

// A minimal POCO server with the same pool size and keep-alive.
uint16_t pocoServer() {
  static auto* server = [] {
    auto* params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setMaxThreads(16);
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64);
    auto* s = new Poco::Net::HTTPServer(new ReflectingFactory, socket, params);
    s->start();
    return s;
  }();
  return server->port();
}

void postLoop(benchmark::State& state, uint16_t port) {
  vqbench::MinimalClient client(port);
  const std::string request = postRequest();
  for (auto _ : state) {
    std::string answer = client.roundTrip(request);
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Webgate_Post(benchmark::State& state) {
  static uint16_t port = webgate().port();
  postLoop(state, port);
}
BENCHMARK(BM_Webgate_Post)->Threads(1)->Threads(8)->UseRealTime();

void BM_Webgate_PostBesideIdle(benchmark::State& state) {
  static uint16_t port = webgateBesideIdle();
  postLoop(state, port);
}
BENCHMARK(BM_Webgate_PostBesideIdle)->Threads(1)->Threads(8)->UseRealTime();

void BM_PocoHandler_Post(benchmark::State& state) {
  static uint16_t port = pocoServer();
  postLoop(state, port);
}
BENCHMARK(BM_PocoHandler_Post)->Threads(1)->Threads(8)->UseRealTime();

std::string bcryptHash(const std::string& password, int cost) {
  std::string setting = crypt_gensalt("$2y$", cost, nullptr, 0);
  return crypt(password.c_str(), setting.c_str());
}

void BM_UserRecord_CheckPasswordRemembered(benchmark::State& state) {
  wg::UserRecord record("bob", bcryptHash("correct horse battery", 5), true);
  record.checkPassword("correct horse battery");
  for (auto _ : state) benchmark::DoNotOptimize(record.checkPassword("correct horse battery"));
}
BENCHMARK(BM_UserRecord_CheckPasswordRemembered);

void BM_SHA256_Password(benchmark::State& state) {
  const std::string password = "correct horse battery";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_SHA256_Password);

// What a password not remembered costs: one bcrypt of the stored hash.
void BM_UserRecord_CheckPasswordBcrypt(benchmark::State& state) {
  const int cost = static_cast<int>(state.range(0));
  wg::UserRecord record("bob", bcryptHash("correct horse battery", cost), true);
  for (auto _ : state) benchmark::DoNotOptimize(record.checkPassword("wrong horse battery"));
}
BENCHMARK(BM_UserRecord_CheckPasswordBcrypt)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// 1M visits over 10,000 hosts, the same sequence for both.
const std::vector<const std::string*>& visits() {
  static std::vector<std::string> hosts = [] {
    std::vector<std::string> h;
    for (int i = 0; i < 10000; ++i) h.push_back("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".7");
    return h;
  }();
  static std::vector<const std::string*> sequence = [] {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, hosts.size() - 1);
    std::vector<const std::string*> s;
    for (int i = 0; i < 1000000; ++i) s.push_back(&hosts[pick(random)]);
    return s;
  }();
  return sequence;
}

void BM_MRUTimeBoundedList_Visits(benchmark::State& state) {
  const auto& sequence = visits();
  for (auto _ : state) {
    wg::MRUTimeBoundedList<std::string> list(3600);
    size_t fresh = 0;
    int64_t now = 1700000000;
    for (const std::string* host : sequence) fresh += list.insertOrUpdate(*host, now);
    benchmark::DoNotOptimize(fresh);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sequence.size()));
}
BENCHMARK(BM_MRUTimeBoundedList_Visits)->Unit(benchmark::kMillisecond);

// The same work with the standard library: a list in recency order, a map
// from key to list position, expiry from the old end.
void BM_UnorderedMapList_Visits(benchmark::State& state) {
  const auto& sequence = visits();
  struct Entry {
    std::string key;
    int64_t lastSeen;
  };
  for (auto _ : state) {
    std::list<Entry> order;
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    size_t fresh = 0;
    int64_t now = 1700000000;
    for (const std::string* host : sequence) {
      auto found = index.find(*host);
      if (found == index.end()) {
        order.push_front(Entry{*host, now});
        index.emplace(*host, order.begin());
        ++fresh;
      } else {
        found->second->lastSeen = now;
        order.splice(order.begin(), order, found->second);
      }
      while (!order.empty() && now - order.back().lastSeen > 3600) {
        index.erase(order.back().key);
        order.pop_back();
      }
    }
    benchmark::DoNotOptimize(fresh);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sequence.size()));
}
BENCHMARK(BM_UnorderedMapList_Visits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
