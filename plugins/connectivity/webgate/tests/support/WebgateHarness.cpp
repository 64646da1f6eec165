#include "WebgateHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"
#include "testsupport/ports/FreePort.h"

extern char** environ;

namespace com::tarnwell::connectivity10_11_1::plugins::testing {

map_t yaml(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  data_t parsed = com::veloq::YAMLParser::parseString(text.empty() ? "{}" : text, logger);
  return std::move(get<map_t&>(parsed));
}

class WebgateHarness::HostEnd : public HostSide {
 public:
  HostEnd(WebgateHarness& harness, HTTPServer* transport) : harness(harness), transport(transport) {}
  void sendBatchTowardsHost(Message* start, Message* end) override {
    for (Message* m = start; m != end; ++m) {
      if (harness.keepMessages) {
        {
          std::lock_guard<std::mutex> lock(harness.mutex);
          harness.messages.push_back(m->copy());
        }
        harness.arrived.notify_all();
      }
      Replier replier;
      {
        std::lock_guard<std::mutex> lock(harness.mutex);
        replier = harness.replier;
      }
      if (!replier) continue;
      std::optional<Message> reply = replier(*m);
      if (reply) transport->sendBatchTowardsTransport(&*reply, &*reply + 1);
    }
  }

 private:
  WebgateHarness& harness;
  HTTPServer* transport;
};

WebgateHarness::WebgateHarness(const std::string& managerYaml, const std::string& transportYaml, trw_log_level_t level)
    : WebgateHarness(yaml(managerYaml), yaml(transportYaml), level) {}

WebgateHarness::WebgateHarness(map_t config, map_t transportConfig, trw_log_level_t level) : log(level) {
  host.makeTransport = [this](void* factory, const std::string& chainId, const map_t& config,
                              const std::string& defaultChannel, const list_t& subscribe, void* chain) -> void* {
    chainmanagers::ManagedTransportConstructorParameters p("webgate", chainId, config, &host, defaultChannel, subscribe,
                                                           chain);
    HTTPServer* transport = (*static_cast<chainmanagers::ChainManagerHost<HTTPServer>::TransportFactory*>(factory))(p);
    transport->setNextTowardsHost(std::make_unique<HostEnd>(*this, transport));
    std::lock_guard<std::mutex> lock(mutex);
    made.push_back(transport);
    return transport;
  };
  host.onDestroy = [this](void* transport) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::erase(made, static_cast<HTTPServer*>(transport));
    }
    delete static_cast<HTTPServer*>(transport);
  };
  if (config.find(data_t("port")) == config.end()) config[data_t("port")] = data_t(static_cast<long>(ts::freePort()));
  list_t chain;
  chain.push_back(data_t(map_t{{data_t("hostEnd"), data_t(map_t())}}));
  chain.push_back(data_t(map_t{{data_t("webgate"), data_t(std::move(transportConfig))}}));
  map_t definitions{{data_t("web"), data_t(std::move(chain))}};
  manager = std::make_unique<HTTPServerManager>(
      chainmanagers::ChainManagerConstructorParameters(config, "web", "webgate", &host, definitions, nullptr));
}

// Also after a failed start: whatever it made goes.
WebgateHarness::~WebgateHarness() {
  if (!shutDown) shutdown();
  manager.reset();
}

void WebgateHarness::setReplier(Replier next) {
  std::lock_guard<std::mutex> lock(mutex);
  replier = std::move(next);
}

void WebgateHarness::start() { manager->start(); }

void WebgateHarness::shutdown() {
  shutDown = true;
  manager->shutdown();
}

void WebgateHarness::ready() {
  auto all = transports();
  if (all.empty()) throw std::logic_error("no transport to make ready");
  all.front()->hostReady();
}

uint16_t WebgateHarness::port() const { return manager->listeningPorts().at(0); }

std::string WebgateHarness::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<Message> WebgateHarness::received() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Message> copies;
  for (const Message& m : messages) copies.push_back(m.copy());
  return copies;
}

bool WebgateHarness::waitForReceived(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  return arrived.wait_for(lock, timeout, [&] { return messages.size() >= count; });
}

void WebgateHarness::replyFrom(size_t chainIndex, Message&& reply) {
  HTTPServer* transport = transports().at(chainIndex);
  transport->sendBatchTowardsTransport(&reply, &reply + 1);
}

std::vector<HTTPServer*> WebgateHarness::transports() {
  std::lock_guard<std::mutex> lock(mutex);
  return made;
}

std::string WebgateHarness::status(const std::string& suffix) {
  auto all = environment.statuses();
  auto found = all.find("user-web" + suffix);
  return found == all.end() ? std::string("<absent>") : found->second;
}

std::string WebgateHarness::awaitStatus(const std::string& suffix, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string value = status(suffix);
  while (value != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    value = status(suffix);
  }
  return value;
}

Message WebgateHarness::replyTo(const Message& request, map_t http, const std::string& body) {
  map_t metadata;
  const data_t& id = request.getMetadataMap().find(data_t("requestId"))->second;
  metadata[data_t("requestId")] = id.copy();
  metadata[data_t("http")] = data_t(std::move(http));
  return Message(data_t(buffer_t(body.data(), body.size())), std::move(metadata));
}

WebgateHarness::Replier WebgateHarness::reflect(int64_t status) {
  return [status](const Message& request) -> std::optional<Message> {
    const data_t& payload = request.getPayload();
    std::string body;
    if (payload.type() == trw_buffer) {
      const buffer_t& b = get<buffer_t>(payload);
      body.assign(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return replyTo(request, map_t{{data_t("statusCode"), data_t(status)}}, body);
  };
}

namespace {
// Without std::regex: the tests parse answers on several threads at once.
bool startsWithStatusLine(const std::string& text, size_t at) { return text.compare(at, 5, "HTTP/") == 0; }

int statusAt(const std::string& text, size_t at) {
  size_t blank = text.find(' ', at);
  if (blank == std::string::npos || blank + 4 > text.size()) return -1;
  const std::string code = text.substr(blank + 1, 3);
  return code.find_first_not_of("0123456789") == std::string::npos ? std::stoi(code) : -1;
}

bool sameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The value of field name in the header block head (its lines after the
// first), or nothing.
std::optional<std::string> fieldOf(const std::string& head, const std::string& name) {
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    size_t start = at + 2;
    size_t colon = head.find(':', start);
    size_t end = head.find("\r\n", start);
    if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
    if (!sameLetters(head.substr(start, colon - start), name)) continue;
    size_t value = head.find_first_not_of(' ', colon + 1);
    return head.substr(value, (end == std::string::npos ? head.size() : end) - value);
  }
  return std::nullopt;
}
}  // namespace

std::vector<int> CurlResult::statuses() const {
  std::vector<int> codes;
  size_t at = 0;
  while (at < output.size()) {
    if (startsWithStatusLine(output, at)) codes.push_back(statusAt(output, at));
    size_t next = output.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return codes;
}

std::string CurlResult::body() const {
  size_t last = output.rfind("HTTP/");
  if (last == std::string::npos) return output;
  size_t end = output.find("\r\n\r\n", last);
  return end == std::string::npos ? std::string() : output.substr(end + 4);
}

std::string CurlResult::header(const std::string& name) const {
  size_t last = output.rfind("HTTP/");
  if (last == std::string::npos) return {};
  return fieldOf(output.substr(last, output.find("\r\n\r\n", last) - last), name).value_or("");
}

CurlResult curl(const std::vector<std::string>& arguments) {
  // Straight to the loopback server, whatever proxy the environment names.
  std::vector<std::string> all{"curl", "-s", "-S", "--max-time", "30", "--noproxy", "*"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("curl could not be started");
  }
  CurlResult result{0, {}};
  char block[65536];
  ssize_t got;
  while ((got = read(out[0], block, sizeof(block))) > 0) result.output.append(block, static_cast<size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {

// Bounds the socket's blocking reads, which a TLS read makes beneath poll.
void receiveTimeout(int fd, std::chrono::milliseconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

}  // namespace

struct LoopbackClient::Tls {
  struct Free {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  explicit Tls(int fd) : context(SSL_CTX_new(TLS_client_method())) {
    ::signal(SIGPIPE, SIG_IGN);
    if (context) ssl.reset(SSL_new(context.get()));
    receiveTimeout(fd, std::chrono::seconds(10));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_connect(ssl.get()) != 1) {
      throw std::runtime_error("TLS handshake failed");
    }
  }
  std::unique_ptr<SSL_CTX, Free> context;
  std::unique_ptr<SSL, Free> ssl;
};

LoopbackClient::LoopbackClient(uint16_t port, const char* from, bool overTls, std::chrono::milliseconds lag)
    : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (from != nullptr && fd >= 0) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0) {
      ::close(fd);
      throw std::runtime_error(std::string("cannot bind to ") + from);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // Whether the socket or the connect failed, and why: a test that takes
    // descriptors away fails here when something else took the last one.
    const std::string cause = std::string(fd < 0 ? "no socket: " : "") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + " (" + cause + ")");
  }
  if (lag.count() > 0) std::this_thread::sleep_for(lag);
  try {
    if (overTls) tls = std::make_unique<Tls>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

LoopbackClient::~LoopbackClient() {
  tls.reset();
  ::close(fd);
}

void LoopbackClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t left = bytes.size() - sent;
    ssize_t n = tls ? SSL_write(tls->ssl.get(), bytes.data() + sent, static_cast<int>(std::min<size_t>(left, 1 << 30)))
                    : ::send(fd, bytes.data() + sent, left, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<size_t>(n);
  }
}

bool LoopbackClient::fill(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) throw std::runtime_error("no answer in time");
  pollfd p{fd, POLLIN, 0};
  // Bytes that TLS has decrypted already are not the socket's to show.
  const bool buffered = tls && SSL_pending(tls->ssl.get()) > 0;
  if (!buffered && ::poll(&p, 1, static_cast<int>(left.count())) <= 0) throw std::runtime_error("no answer in time");
  char block[65536];
  if (tls) {
    // What the socket showed may be TLS records of no data (a session
    // ticket): the read then waits for data, up to the deadline.
    receiveTimeout(fd, std::max(left, std::chrono::milliseconds(1)));
    const int n = SSL_read(tls->ssl.get(), block, sizeof(block));
    if (n > 0) {
      pending.append(block, static_cast<size_t>(n));
      return true;
    }
    const int error = SSL_get_error(tls->ssl.get(), n);
    if (error == SSL_ERROR_WANT_READ || (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK))) {
      throw std::runtime_error("no answer in time");
    }
    return false;
  }
  ssize_t n = ::recv(fd, block, sizeof(block), 0);
  if (n <= 0) return false;
  pending.append(block, static_cast<size_t>(n));
  return true;
}

std::string LoopbackClient::response(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t headEnd;
  while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return {};
  }
  std::optional<std::string> declared = fieldOf(pending.substr(0, headEnd), "Content-Length");
  size_t length = declared ? std::stoul(*declared) : 0;
  while (pending.size() < headEnd + 4 + length) {
    if (!fill(deadline)) break;
  }
  std::string one = pending.substr(0, std::min(pending.size(), headEnd + 4 + length));
  pending.erase(0, one.size());
  return one;
}

void LoopbackClient::shutdownSending() { ::shutdown(fd, SHUT_WR); }

bool LoopbackClient::closedByServer(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    while (fill(deadline)) pending.clear();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

SlowClients::SlowClients(uint16_t port, int count, std::chrono::milliseconds interval,
                         const std::vector<std::string>& from, const std::string& start, bool tls) {
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    const char* source = at < from.size() && !from[at].empty() ? from[at].c_str() : nullptr;
    clients.push_back(std::make_unique<LoopbackClient>(port, source, tls));
    clients.back()->send(start);
  }
  trickler = std::thread([this, interval] {
    while (!stopping.load()) {
      for (auto& client : clients) {
        try {
          client->send("s");
        } catch (const std::runtime_error&) {
          // Closed by the server.
        }
      }
      for (auto waited = std::chrono::milliseconds(0); waited < interval && !stopping.load();
           waited += std::chrono::milliseconds(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

SlowClients::~SlowClients() { stop(); }

void SlowClients::stop() {
  stopping = true;
  if (trickler.joinable()) trickler.join();
}

size_t SlowClients::closed(std::chrono::milliseconds wait) {
  size_t count = 0;
  for (auto& client : clients) count += client->closedByServer(wait) ? 1 : 0;
  return count;
}

int statusOf(const std::string& response) { return startsWithStatusLine(response, 0) ? statusAt(response, 0) : -1; }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool runCommand(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

std::pair<std::string, std::string> selfSigned(const TempFolder& folder) {
  std::string key = folder.path() + "/key.pem";
  std::string certificate = folder.path() + "/cert.pem";
  if (!runCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + certificate +
                  " -days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 2>/dev/null")) {
    throw std::runtime_error("openssl could not make a self-signed certificate");
  }
  return {key, certificate};
}

TempFolder::TempFolder() {
  char pattern[] = "/tmp/webgate-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  folder = made;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& contents) const {
  std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

UsersFile::UsersFile(const std::vector<std::pair<std::string, std::string>>& users) {
  char pattern[] = "/tmp/webgate-users-XXXXXX";
  int made = ::mkstemp(pattern);
  if (made < 0) throw std::runtime_error("mkstemp failed");
  ::close(made);
  file = pattern;
  bool first = true;
  for (const auto& [user, password] : users) {
    std::string line = std::string("htpasswd -b -B -C 4 ") + (first ? "-c " : "") + file + " '" + user + "' '" +
                       password + "' 2>/dev/null";
    if (!runCommand(line)) throw std::runtime_error("htpasswd failed: is apache2-utils installed?");
    first = false;
  }
}

UsersFile::~UsersFile() { ::unlink(file.c_str()); }

}  // namespace com::tarnwell::connectivity10_11_1::plugins::testing
