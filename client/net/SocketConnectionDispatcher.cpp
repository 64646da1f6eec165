#include "net/SocketConnectionDispatcher.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/ConfigFileEntries.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/PendingConnections.h"
#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "net/TCPListeningSocket.h"
#include "net/TCPSocket.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Semaphore.h"
#include "threads/Thread.h"
#include "threads/ThreadPoolBase.h"
#include "transport/Endpoint.h"
#include "transport/ShutdownHook.h"
#include "transport/TimeoutHelper.h"

namespace com::veloq {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;

SocketConnectionDispatcher* SocketConnectionDispatcher::singleton = nullptr;
logging::LoggingService* SocketConnectionDispatcher::logger = nullptr;
std::vector<transport::CIDR> SocketConnectionDispatcher::allowCIDRs;
std::vector<sockaddr_in> SocketConnectionDispatcher::bindAddresses;

namespace {

constexpr unsigned long kResolveTimeoutMs = 10000;
constexpr long kMaxPort = 65535;
constexpr uint32_t kDefaultMaxConnections = 1024;
constexpr uint32_t kDefaultMaxPendingPerAddress = 256;
constexpr unsigned kBufferSize = 131072;
constexpr unsigned long kTokenLimit = 64;
constexpr int kMaxIdleWorkers = 6;
constexpr size_t kWorkerStack = 1048576;
constexpr unsigned long kAcceptPauseMs = 1000;

std::mutex singletonMutex;

// Written before start, read afterwards without a lock.
std::unordered_map<std::string, SocketConnectionHandler*> handlerLookup;
// Set by configuration or setMaxConnections; 0 while neither has set it.
uint32_t configuredMaxConnections = 0;
// Set by configuration or setMaxPendingPerAddress; 0 while neither has set it.
uint32_t configuredMaxPendingPerAddress = 0;
// The limits of the running accept loop, fixed by start.
uint32_t activeMaxConnections = kDefaultMaxConnections;
uint32_t activeMaxPendingPerAddress = kDefaultMaxPendingPerAddress;

TCPListeningSocket* serverSocket = nullptr;
std::atomic<unsigned short> listeningPort{0};
ThreadPoolBase<>* pool = nullptr;
std::atomic<bool> shuttingDown{false};
Semaphore shutdownSignal(0);

// Never destroyed: a process may exit with connections open, and their
// threads then close their sockets while the static destructors run.
Mutex& liveSocketsMutex = *new Mutex("SocketConnectionDispatcher::liveSocketsMutex");
// Guarded by liveSocketsMutex. The pending connections are live ones that
// have not sent their first token; a live connection closed to make room
// leaves both at once, before its thread has finished with it.
std::unordered_set<AbstractSocket*>& liveSockets = *new std::unordered_set<AbstractSocket*>;
PendingConnections& pendingSockets = *new PendingConnections;

void dispatcherShutdownHook() {
  transport::Endpoint::shutdownConnections();
  SocketConnectionDispatcher::getSingleton();
  SocketConnectionDispatcher::stop();
}

// While full() holds, closes the oldest pending connection that oldest()
// gives (null: none left), with reason. One whose first bytes have arrived
// only waits for its thread to read them: it has spoken, and stops counting
// as pending instead. Under liveSocketsMutex.
template <typename Full, typename Oldest>
void makeRoomLocked(Full full, Oldest oldest, const char* reason) {
  while (full()) {
    TCPSocket* candidate = oldest();
    if (candidate == nullptr) return;
    if (candidate->hasBytesWaiting()) {
      pendingSockets.remove(candidate);
      continue;
    }
    // Its thread, blocked in the peek, fails and tidies up; until then the
    // socket stays valid, as that thread deletes it only after taking the
    // live-socket mutex to forget it.
    candidate->close(reason);
    liveSockets.erase(candidate);
    pendingSockets.remove(candidate);
  }
}

// What happens to a connection that no handler keeps: forgotten, closed and
// freed with its buffers.
void releaseSocket(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer, AbstractSocket* socket) {
  SocketConnectionDispatcher::finishedWithSocket(socket);
  delete socket;
  delete readBuffer;
  delete writeBuffer;
}

std::string dottedAddress(TCPSocket* socket) {
  try {
    return socket->getRemoteHost();
  } catch (const SocketException&) {
    return "unknown";
  }
}

bool admitsEveryClient() {
  for (const transport::CIDR& range : SocketConnectionDispatcher::getAllowCIDRs())
    if (range.mask() == 0) return true;
  return false;
}

// Listening beyond the loopback interface while admitting every client
// opens the component to anyone on the network: say so.
void warnIfExposed(const std::vector<sockaddr_in>& listenOn, logging::LoggingService* log) {
  if (log == nullptr || !admitsEveryClient()) return;
  for (const sockaddr_in& address : listenOn) {
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    char dotted[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    log->logWarn(
        "Listening on %s:%u beyond the loopback interface and admitting every client: anyone who reaches this port "
        "can manage this component; restrict the clients with allowClient",
        dotted, static_cast<unsigned>(ntohs(address.sin_port)));
  }
}

bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

const char* typeName(const data_t& value) {
  unsigned type = value.type();
  return type < std::size(data_t::type_names) ? data_t::type_names[type] : "Unknown";
}

// The texts of a "<key>" setting of the server section: one string or a
// list of strings. Throws the setting's type error for anything else.
std::vector<std::string> stringOrListOfStrings(const data_t& value, const char* key) {
  const std::string error = std::string("server configuration ") + key + " must be a string or a list of string not ";
  if (isString(value)) return {get<const char*>(value)};
  if (value.type() != trw_list) throw std::runtime_error(error + typeName(value));
  std::vector<std::string> texts;
  for (const data_t& element : get<list_t>(value)) {
    if (!isString(element)) throw std::runtime_error(error + "a list of " + typeName(element));
    texts.emplace_back(get<const char*>(element));
  }
  return texts;
}

// The limit that the server section's "<key>" (a positive integer, or its
// decimal text) sets, removing the key; 0 when the key is absent. Throws
// "server configuration <key> must be a positive integer".
uint32_t configuredLimit(tarnwell::connectivity::map_t& server, const char* key) {
  auto limit = server.find(data_t(key));
  if (limit == server.end()) return 0;
  const data_t& value = limit->second;
  long long number = 0;
  if (value.type() == trw_integer) {
    number = get<int64_t>(value);
  } else if (isString(value)) {
    const char* text = get<const char*>(value);
    char* end = nullptr;
    errno = 0;
    number = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) number = 0;
  }
  if (number <= 0 || number > UINT32_MAX)
    throw std::runtime_error(std::string("server configuration ") + key + " must be a positive integer");
  server.erase(limit);
  return static_cast<uint32_t>(number);
}

// The limit of the environment variable name (a positive decimal number),
// else fallback; another value is ignored with the warning "Ignoring
// <name>=<value>: not a positive number; using <fallback>".
uint32_t limitFromEnvironment(const char* name, uint32_t fallback, logging::LoggingService* log) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || number == 0 || number > UINT32_MAX) {
    if (log != nullptr) log->logWarn("Ignoring %s=%s: not a positive number; using %u", name, text, fallback);
    return fallback;
  }
  return static_cast<uint32_t>(number);
}

// Applies the "<key>" setting of the server section through apply and
// removes it; nothing when the key is absent.
void applySetting(tarnwell::connectivity::map_t& server, const char* key, void (*apply)(const char*)) {
  auto position = server.find(data_t(key));
  if (position == server.end()) return;
  for (const std::string& text : stringOrListOfStrings(position->second, key)) apply(text.c_str());
  server.erase(position);
}

}  // namespace

SocketConnectionDispatcher::SocketConnectionDispatcher() = default;

SocketConnectionDispatcher* SocketConnectionDispatcher::getSingleton() {
  std::lock_guard<std::mutex> held(singletonMutex);
  if (singleton == nullptr) {
    logger = transport::logger;
    singleton = new SocketConnectionDispatcher();
    singleton->incrRefCount("SocketConnectionDispatcher::singleton");
  }
  return singleton;
}

void SocketConnectionDispatcher::configure(VQ_ConfigFile* file, map_t& configuration) {
  forEachConfigFileEntry(file, "Server", [](const char* entry) {
    if (const char* address = configFileEntryValue(entry, "BindAddress")) {
      configureBindAddr(address);
    } else if (const char* range = configFileEntryValue(entry, "AllowClient")) {
      configureAllowCIDRs(range);
    }
  });

  auto section = configuration.find(data_t("server"));
  if (section == configuration.end()) return;
  map_t& server = section->second.apply_visitor(
      tarnwell::connectivity::details::MapExtractor("Configuration error: server must be a map not %s"));
  applySetting(server, "bindAddress", configureBindAddr);
  applySetting(server, "allowClient", configureAllowCIDRs);
  if (uint32_t limit = configuredLimit(server, "maxConnections")) configuredMaxConnections = limit;
  if (uint32_t limit = configuredLimit(server, "maxPendingPerAddress")) configuredMaxPendingPerAddress = limit;
}

void SocketConnectionDispatcher::configureBindAddr(const char* text) {
  std::string host(text);
  if (host.empty()) return;
  in_port_t port = 0;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    // The host is the text before the colon even when no port follows it.
    const char* digits = host.c_str() + colon + 1;
    errno = 0;
    long number = std::strtol(digits, nullptr, 10);
    if (number > kMaxPort || (errno == ERANGE && number > 0)) {
      if (logger != nullptr)
        logger->logWarn("Unable to use bind address %s: Port number must be between 1 and 65535", text);
      return;
    }
    if (number > 0) port = htons(static_cast<in_port_t>(number));
    host.resize(colon);
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port;
  unsigned int numeric = 0;
  if (TCPSocket::stringToAddress(host.c_str(), numeric)) {
    address.sin_addr.s_addr = numeric;
  } else {
    try {
      SocketUtil::getHostByNameWithTimeout(&address, host.c_str(), kResolveTimeoutMs);
    } catch (const SocketException& e) {
      if (logger != nullptr) logger->logWarn("Unable to resolve address %s: %s", host.c_str(), e.what());
      return;
    }
  }
  bindAddresses.push_back(address);
}

void SocketConnectionDispatcher::configureAllowCIDRs(const char* text) {
  try {
    allowCIDRs.emplace_back(text);
  } catch (const SocketException& e) {
    allowCIDRs.emplace_back(false);
    if (logger != nullptr) logger->logWarn("Unable to parse AllowClient entry in config file: %s", e.what());
  }
}

void SocketConnectionDispatcher::allowLocalOnly() {
  bindAddresses.clear();
  allowCIDRs.clear();
  allowCIDRs.emplace_back("127.0.0.1");
}

const std::vector<sockaddr_in>& SocketConnectionDispatcher::getBindAddresses() { return bindAddresses; }

const std::vector<transport::CIDR>& SocketConnectionDispatcher::getAllowCIDRs() { return allowCIDRs; }

bool SocketConnectionDispatcher::isAllowedClient(uint32_t address) {
  if (allowCIDRs.empty()) return true;
  for (const transport::CIDR& range : allowCIDRs) {
    if (range.match(address)) return true;
  }
  return false;
}

void SocketConnectionDispatcher::resetConfiguration() {
  bindAddresses.clear();
  allowCIDRs.clear();
  configuredMaxConnections = 0;
  configuredMaxPendingPerAddress = 0;
}

void SocketConnectionDispatcher::setMaxConnections(uint32_t limit) { configuredMaxConnections = limit; }

uint32_t SocketConnectionDispatcher::getMaxConnections() {
  if (configuredMaxConnections != 0) return configuredMaxConnections;
  return limitFromEnvironment("VQ_MAX_CONNECTIONS", kDefaultMaxConnections, logger);
}

void SocketConnectionDispatcher::setMaxPendingPerAddress(uint32_t limit) { configuredMaxPendingPerAddress = limit; }

uint32_t SocketConnectionDispatcher::getMaxPendingPerAddress() {
  if (configuredMaxPendingPerAddress != 0) return configuredMaxPendingPerAddress;
  return limitFromEnvironment("VQ_MAX_PENDING_PER_ADDRESS", kDefaultMaxPendingPerAddress, logger);
}

void SocketConnectionDispatcher::registerHandler(const char* token, SocketConnectionHandler* handler) {
  handlerLookup.emplace(token, handler);
}

SocketConnectionHandler* SocketConnectionDispatcher::findHandler(const char* token) {
  auto position = handlerLookup.find(token);
  return position != handlerLookup.end() ? position->second : nullptr;
}

// ---------------------------------------------------------------------------
// Serving the port

class SocketConnectionDispatcher::SocketConnectionJob : public Job {
 public:
  SocketConnectionJob(SocketConnectionDispatcher* dispatcher, TCPSocket* socket)
      : m_dispatcher(dispatcher, "SocketConnectionJob"), m_socket(socket) {}
  void runJob() override { m_dispatcher->serve(m_socket); }
  const char* jobName() override { return "SocketConnectionJob"; }

 private:
  IntrusivePtr<SocketConnectionDispatcher> m_dispatcher;
  TCPSocket* m_socket;
};

void SocketConnectionHandler::tidyUp(SocketReadBuffer* readBuffer, SocketWriteBuffer* writeBuffer,
                                     AbstractSocket* socket) {
  releaseSocket(readBuffer, writeBuffer, socket);
}

void SocketConnectionDispatcher::start(unsigned short port) {
  // A second listener would leak the first and run two accept loops.
  if (serverSocket != nullptr) throw SocketException("SocketConnectionDispatcher is already listening");
  if (pool == nullptr) pool = new ThreadPoolBase<>("ConnectionDispatcherPool", kMaxIdleWorkers, kWorkerStack);
  shuttingDown.store(false);
  if (allowCIDRs.empty()) allowCIDRs.emplace_back(true);
  if (bindAddresses.empty()) {
    if (port == 0) throw SocketException("Port number must be between 1 and 65535");
  } else {
    for (sockaddr_in& address : bindAddresses) {
      if (address.sin_port != 0) continue;
      if (port == 0) throw SocketException("Port number must be between 1 and 65535");
      address.sin_port = htons(port);
    }
  }
  // Unless told otherwise the port is reachable from this host only: it has
  // no authentication, and whoever reaches it can inject code or shut down.
  std::vector<sockaddr_in> listenOn = bindAddresses;
  if (listenOn.empty()) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(port);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listenOn.push_back(loopback);
  }
  try {
    serverSocket = new TCPListeningSocket(listenOn);
  } catch (const SocketException&) {
    if (logger != nullptr)
      logger->logItem(logging::LoggingService::ERROR,
                      "SocketConnectionDispatcher: Hint: Check that the listener port specified is not already in use");
    throw;
  }
  warnIfExposed(listenOn, logger);
  activeMaxConnections = getMaxConnections();
  activeMaxPendingPerAddress = getMaxPendingPerAddress();
  listeningPort.store(serverSocket->getPort());
  pool->runJob(this);
  engine::addShutdownHook(dispatcherShutdownHook);
}

unsigned short SocketConnectionDispatcher::getListeningPort() { return listeningPort.load(); }

void SocketConnectionDispatcher::runJob() {
  for (;;) {
    TCPSocket* socket = nullptr;
    try {
      socket = serverSocket->accept();
    } catch (const SocketException& e) {
      if (shuttingDown.load()) {
        shutdownSignal.post();
        return;
      }
      if (logger != nullptr)
        logger->logItem(logging::LoggingService::CRIT, "Error accepting socket: %s. Pausing listening for new connections",
                        e.what());
      Thread::sleep(kAcceptPauseMs);
      continue;
    }
    if (!isAllowedClient(socket->getRemoteAddress())) {
      if (logger != nullptr)
        logger->logWarn("Connection attempt from disallowed client address %s. Disconnecting",
                        dottedAddress(socket).c_str());
      delete socket;
      continue;
    }
    {
      // Each connection holds a pool thread for its life: past the limit a
      // client is refused rather than given one more thread. Connections
      // that have not spoken yet give way first, oldest first, so that
      // silent ones (which would wait out the first-token time-out) never
      // keep out a client that speaks: one address may hold only so many of
      // them, and a full port closes the oldest of all.
      AutoMutex lock(&liveSocketsMutex);
      const uint32_t address = socket->getRemoteAddress();
      makeRoomLocked([&] { return pendingSockets.count(address) >= activeMaxPendingPerAddress; },
                     [&] { return pendingSockets.oldest(address); },
                     "Too many connections from this address waiting for their first token");
      makeRoomLocked([] { return liveSockets.size() >= activeMaxConnections; }, [] { return pendingSockets.oldest(); },
                     "Too many connections, closing the oldest waiting for its first token");
      if (liveSockets.size() >= activeMaxConnections) {
        lock.release();
        if (logger != nullptr)
          logger->logWarn("Too many connections, refusing client %s", dottedAddress(socket).c_str());
        delete socket;
        continue;
      }
      liveSockets.insert(socket);
      pendingSockets.add(socket, address);
    }
    pool->runJob(new SocketConnectionJob(this, socket));
  }
}

void SocketConnectionDispatcher::serve(TCPSocket* socket) {
  auto* readBuffer = new SocketReadBuffer(socket, kBufferSize);
  auto* writeBuffer = new SocketWriteBuffer(socket, kBufferSize);
  const std::string host = dottedAddress(socket);
  const int port = socket->getRemotePort();
  char* token = nullptr;
  try {
    const long timeout = transport::TimeoutHelper::getTimeoutInMillis(transport::TimeoutHelper::TIMEOUT_DEFAULT);
    // The blank must lie within the first kTokenLimit bytes. A line end
    // ends the token too: an HTTP request line without a blank is then
    // refused by the HTTP server at once, not left waiting for a blank.
    token = readBuffer->peek(" \r\n", kTokenLimit - 1, static_cast<unsigned>(timeout > 0 ? timeout : 0));
  } catch (const std::exception& e) {
    if (logger != nullptr)
      logger->logWarn(
          "Unable to find connection type for client from %s:%d [ expected HTTP request or Veloq client connection ]: "
          "%s",
          host.c_str(), port, e.what());
    releaseSocket(readBuffer, writeBuffer, socket);
    return;
  }
  {
    AutoMutex lock(&liveSocketsMutex);
    pendingSockets.remove(socket);
  }
  SocketConnectionHandler* handler = findHandler(token);
  if (handler == nullptr) {
    if (logger != nullptr)
      logger->logWarn(
          "Unable to find handler for connection type %s [ client connection from %s:%d, is this an Veloq client of "
          "the correct version? ]",
          token, host.c_str(), port);
    std::free(token);
    releaseSocket(readBuffer, writeBuffer, socket);
    return;
  }
  std::free(token);
  try {
    handler->handle(readBuffer, writeBuffer, socket);
  } catch (const std::exception& e) {
    if (logger != nullptr) logger->logWarn("Connection from %s:%d ended with an error: %s", host.c_str(), port, e.what());
  } catch (...) {
    if (logger != nullptr) logger->logWarn("Connection from %s:%d ended with an unknown error", host.c_str(), port);
  }
  handler->tidyUp(readBuffer, writeBuffer, socket);
}

void SocketConnectionDispatcher::finishedWithSocket(AbstractSocket* socket) {
  AutoMutex lock(&liveSocketsMutex);
  liveSockets.erase(socket);
  pendingSockets.remove(socket);
}

size_t SocketConnectionDispatcher::liveSocketCount() {
  AutoMutex lock(&liveSocketsMutex);
  return liveSockets.size();
}

void SocketConnectionDispatcher::stop() {
  shuttingDown.store(true);
  if (serverSocket != nullptr) {
    serverSocket->cancel();
    shutdownSignal.wait();
    delete serverSocket;
    serverSocket = nullptr;
    listeningPort.store(0);
  }
  {
    AutoMutex lock(&liveSocketsMutex);
    for (AbstractSocket* socket : liveSockets) socket->close("Dispatcher stop");
    liveSockets.clear();
    pendingSockets.clear();
  }
  delete pool;
  pool = nullptr;
  std::lock_guard<std::mutex> held(singletonMutex);
  if (singleton != nullptr) {
    singleton->decrRefCount("SocketConnectionDispatcher::singleton");
    singleton = nullptr;
  }
}

}  // namespace com::veloq
