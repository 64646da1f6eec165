// The manager at run time: its servers, the chain pool, request dispatch,
// static files, housekeeping and shutdown.
#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerDispatcher.h>
#include <Poco/ThreadLocal.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "AcceptFailures.h"
#include "BodyStreams.h"
#include "Charsets.h"
#include "ConnectionRefuser.h"
#include "ExceptionText.h"
#include "HeadReader.h"
#include "FileCheck.h"
#include "HTTPServerManager.h"
#include "HousekeeperThread.h"
#include "LingeringClose.h"
#include "ListeningSocket.h"
#include "TlsContext.h"
#include "WebgateConnection.h"
#include "connectivity/trw_chain.h"
#include "net/HostPort.h"
#include "platform/DescriptorShare.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Deadline.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

// A worker thread's lease; the chain goes back to the pool when the thread's
// task ends.
struct HTTPServerManager::ChainHandle {
  std::shared_ptr<ServerChain> chain;
  uint64_t id = 0;
  HTTPServerManager* manager = nullptr;
  ~ChainHandle() {
    if (chain) manager->releaseChain(id);
  }
};

namespace {

// The lease of each pooled worker thread. Every manager has its own pool,
// so a thread only ever holds a chain of its own manager.
Poco::ThreadLocal<HTTPServerManager::ChainHandle> threadLocalChain;

constexpr int kBacklog = 64;
// Unless configured, the servers of one manager hold open at most this part
// of the descriptors beyond the process's reserve: the store, the log, the
// component port and other managers keep theirs.
constexpr size_t kDescriptorParts = 4;
// The most of a static GET's body that is read and dropped.
constexpr int64_t kStaticDrainLimit = 1048576;

bool isLoopback(const Poco::Net::SocketAddress& address) { return address.host().isLoopback(); }

// A socket listening on host:port, with TLS when context is given, its
// accepts paced by failures; a failure names the address and the system's
// reason.
std::unique_ptr<Poco::Net::ServerSocket> listenOn(const Logger& logger, const std::string& managerName,
                                                  const std::string& host, long port, const TlsContext* context,
                                                  AcceptFailures& failures) {
  const std::string where = com::veloq::withPort(host, port);
  std::string bound;  // the address as the socket calls name it
  try {
    Poco::Net::SocketAddress address(host, static_cast<Poco::UInt16>(port));
    bound = address.toString();
    if (!context && !isLoopback(address)) {
      logger.log<TRW_LOG_WARN>("HTTPServer manager %s listens on %s without TLS", managerName.c_str(), where.c_str());
    }
    auto socket = std::make_unique<ListeningSocket>(context, failures);
    // Poco's address constructors also set SO_REUSEPORT, with which this
    // server would share a port that another program holds instead of being
    // refused it.
    socket->bind(address, true, false);
    socket->listen(kBacklog);
    return socket;
  } catch (const Poco::Exception& e) {
    // Before a socket call, the address itself was refused: its text is the
    // address alone.
    if (bound.empty()) {
      throw std::runtime_error("cannot listen on " + where + ": " + host +
                               " is neither an address nor a name this host resolves (" + e.name() + ")");
    }
    // A socket call's text ends with the address, which leads here already.
    std::string reason = e.message();
    const std::string suffix = ": " + bound;
    if (!bound.empty() && reason.size() > suffix.size() &&
        reason.compare(reason.size() - suffix.size(), suffix.size(), suffix) == 0) {
      reason.resize(reason.size() - suffix.size());
    }
    throw std::runtime_error("cannot listen on " + where + ": " + (reason.empty() ? e.displayText() : reason));
  }
}

}  // namespace

class HTTPServerManager::RequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  // Counted in the manager from the caller's admitHandler until destroyed.
  RequestHandler(HTTPServerManager& manager, std::shared_ptr<ServerChain> chain)
      : manager(manager),
        chain(std::move(chain)),
        transport(this->chain->getTransport()),
        staticFiles(&manager.staticFiles) {}
  ~RequestHandler() override { manager.handlerDone(); }

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

 private:
  void serveStaticFile(const StaticFile& entry, Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response);

  HTTPServerManager& manager;
  std::shared_ptr<ServerChain> chain;
  HTTPServer* transport;
  const std::map<std::string, StaticFile>* staticFiles;
};

class HTTPServerManager::RequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit RequestHandlerFactory(HTTPServerManager& manager) : manager(manager) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    manager.admitHandler();
    try {
      return new RequestHandler(manager, manager.getChain());
    } catch (...) {
      manager.handlerDone();
      throw;
    }
  }

 private:
  HTTPServerManager& manager;
};

HTTPServerManager::~HTTPServerManager() {
  // The servers hand the pool no more tasks, and the tasks handed end, before
  // the pool goes: a pool that ends drops a task its thread has not begun,
  // and with it the task's hold on its server. The pool's threads end before
  // the servers and containers: the last of their leases come back while
  // the pool's containers still exist.
  for (auto& server : servers) server->stop();
  acceptFailures.reset();
  if (headReader) headReader->stop();
  for (auto& dispatcher : dispatchers) dispatcher->stop();
  threadPool->joinAll();
  // Its thread counts its answers in the status items, which go first.
  if (refuser) refuser->stop();
  threadPool.reset();
  servers.clear();
  dispatchers.clear();
}

void HTTPServerManager::RequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                                      Poco::Net::HTTPServerResponse& response) {
  // Methods are case-sensitive: "post" is not POST, and is refused as any
  // method outside allowedMethods is.
  const std::string& method = request.getMethod();
  const std::string host = request.clientAddress().host().toString();
  const Logger& log = transport->getLogger();
  // Parsed once here for the whole request: the transport takes it as is.
  Poco::URI uri;
  try {
    uri = Poco::URI(request.getURI());
    uri.normalize();
  } catch (const Poco::SyntaxException&) {
    log.log<TRW_LOG_WARN>("Malformed %s request URI from host %s refused", method.c_str(), host.c_str());
    manager.countFailedRequest();
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
    response.setKeepAlive(false);
    response.setContentLength(0);
    std::ostream& sent = response.send();
    if (bodyLeftUnread(request)) closeLingering(request, sent);
    return;
  }
  const std::string path = uri.getPath();
  log.log<TRW_LOG_DEBUG>("Handling %s request for URI %s from host %s", method.c_str(), path.c_str(), host.c_str());
  bool newHost;
  {
    com::veloq::AutoMutex lock(&manager.connectingHostsMutex);
    newHost = manager.connectingHosts.insertOrUpdate(host);
  }
  if (newHost) log.log<TRW_LOG_INFO>("Started receiving messages from host %s", host.c_str());
  try {
    auto file = staticFiles->find(path);
    if (method == "GET" && file != staticFiles->end()) {
      serveStaticFile(file->second, request, response);
    } else {
      transport->handleRequest(request, uri, host, response);
    }
  } catch (const std::exception& e) {
    log.log<TRW_LOG_ERROR>("Exception in handling request %s for URI %s: %s", method.c_str(), path.c_str(),
                           exceptionText(e).c_str());
    manager.countFailedRequest();
    throw;
  }
}

void HTTPServerManager::RequestHandler::serveStaticFile(const StaticFile& entry, Poco::Net::HTTPServerRequest& request,
                                                        Poco::Net::HTTPServerResponse& response) {
  // What is left of an oversized body must not be read as the next request.
  if ((request.getChunkedTransferEncoding() || request.hasContentLength()) &&
      !drain(request.stream(), kStaticDrainLimit)) {
    response.setKeepAlive(false);
  }
  Poco::Net::MediaType media(convertToISO88591(entry.contentType).get());
  if (!entry.charset.empty()) media.setParameter("charset", convertToISO88591(entry.charset).get());

  if (transport->isResponseCompressionRequested()) {
    std::string encoding = transport->getContentEncoding(request.get("Accept-Encoding", "identity"));
    SupportedMediaType type = mediaTypes().at(encoding);
    if (type == MEDIA_GZIP || type == MEDIA_DEFLATE) {
      response.add("Content-Encoding", encoding);
      response.add("Content-Type", media.toString());
      Poco::FileInputStream file(entry.file, std::ios::in | std::ios::binary);
      buffer_t compressed = getCompressedPayload(file, type);
      response.setContentLength64(static_cast<Poco::Int64>(compressed.size()));
      response.sendBuffer(compressed.data(), compressed.size());
      return;
    }
  }
  transport->getLogger().log<TRW_LOG_TRACE>("GET request handled by local file %s with content type %s and charset %s",
                                            entry.file.c_str(), entry.contentType.c_str(), entry.charset.c_str());
  response.sendFile(nativePath(entry.file), media.toString());
  manager.staticFileRequestsItem->increment();
}

void HTTPServerManager::start() {
  // Refused before anything is made.
  if (maxConnections < 2) {
    throw std::runtime_error("HTTPServer manager configuration maxConnections of " + std::to_string(maxConnections) +
                             " is below the server pool's minimum of 2 threads");
  }
  auto first = createChain(false);
  if (concurrentChains) {
    {
      com::veloq::AutoMutex lock(&instanceCounterMutex);
      idleChains.push_back(first.first);
    }
    housekeeper = com::veloq::IntrusivePtr<HousekeeperThread>(
        new HousekeeperThread(*this, "Housekeeper." + managerName), "IPtrHK");
    housekeeper->start();
  } else {
    singleChain = first.first;
  }
  threadPool->addCapacity(static_cast<int>(maxConnections) - threadPool->capacity());
  warnOfBoundsWithoutEffect(first.first->getTransport()->requestBytesLimit());

  std::vector<std::unique_ptr<Poco::Net::ServerSocket>> sockets;
  // Without a bind address only this machine can connect; "0.0.0.0" must be
  // asked for to listen on every interface.
  std::vector<std::pair<std::string, int64_t>> addresses = bindAddresses;
  if (addresses.empty()) addresses.emplace_back("127.0.0.1", port);
  if (tls) tlsContext = std::make_unique<TlsContext>(tlsKeyFile, tlsCertificateFile);
  acceptPacing = std::make_unique<AcceptFailures>(logger);
  for (auto& [host, entryPort] : addresses) {
    long bindPort = entryPort < 0 ? static_cast<long>(port) : static_cast<long>(entryPort);
    const std::string bindHost = host.empty() ? std::string("127.0.0.1") : host;
    if (tls) {
      logger.log<TRW_LOG_INFO>("Binding to https://%s using key file %s and certificate file %s",
                               com::veloq::withPort(bindHost, bindPort).c_str(), tlsKeyFile.c_str(),
                               tlsCertificateFile.c_str());
    } else {
      logger.log<TRW_LOG_INFO>("Binding to http://%s", com::veloq::withPort(bindHost, bindPort).c_str());
    }
    sockets.push_back(listenOn(logger, managerName, bindHost, bindPort, tlsContext.get(), *acceptPacing));
  }
  Poco::Net::HTTPServerParams::Ptr shared(configureHTTPServerParams());
  // Every server's queue holds as many as the library's bound; the shares
  // queue no more than that for all of them together, so no queue is ever
  // full and each connection past the bound gets its answer.
  clientShares = std::make_unique<ClientShares>(
      static_cast<size_t>(maxConnectionsPerClient > 0 ? maxConnectionsPerClient : maxConnections - 1),
      maxOpenConnections > 0
          ? static_cast<size_t>(maxOpenConnections)
          : com::veloq::descriptorShare(kDescriptorParts, static_cast<size_t>(maxConnections)),
      static_cast<size_t>(shared->getMaxQueued()));
  // Every refusal the transport answers is a failed request, whichever part
  // of it answered.
  const auto countRefusal = [this] { countFailedRequest(); };
  refuser = std::make_unique<ConnectionRefuser>(*clientShares, std::chrono::seconds(connectionTimeoutSecs), logger,
                                                countRefusal);
  refuser->start();
  const HeadReader::Limits limits{
      std::chrono::seconds(std::min(requestHeadTimeoutSecs, connectionTimeoutSecs)),
      std::chrono::seconds(requestBodyTimeoutSecs > 0 ? requestBodyTimeoutSecs : connectionTimeoutSecs),
      static_cast<uint64_t>(first.first->getTransport()->requestBytesLimit()) + 1,
      static_cast<size_t>(maxBufferedRequestBytes)};
  headReader = std::make_unique<HeadReader>(*clientShares, *refuser, limits, logger);
  headReader->start();
  for (auto& socket : sockets) {
    Poco::Net::HTTPServerParams::Ptr params(configureHTTPServerParams());
    auto* factory = new WebgateConnectionFactory(params, new RequestHandlerFactory(*this), *clientShares,
                                                 *headReader, logger, countRefusal);
    Poco::Net::TCPServerConnectionFactory::Ptr owned(factory);
    connectionFactories.push_back(factory);
    dispatchers.emplace_back(new Poco::Net::TCPServerDispatcher(owned, *threadPool, params));
    factory->setDispatcher(dispatchers.back().get());
    servers.push_back(std::make_unique<Poco::Net::TCPServer>(owned, *threadPool, *socket, params));
    servers.back()->setConnectionFilter(new AdmissionFilter(
        *clientShares, *headReader, *factory,
        com::veloq::saturatingCast<std::chrono::milliseconds>(std::chrono::seconds(connectionTimeoutSecs))));
  }
  acceptFailures = std::make_unique<AcceptFailures::Holder>();
  for (auto& server : servers) server->start();
}

void HTTPServerManager::DispatcherRelease::operator()(Poco::Net::TCPServerDispatcher* dispatcher) const {
  dispatcher->release();
}

size_t HTTPServerManager::openConnections() const { return clientShares ? clientShares->held() : 0; }

size_t HTTPServerManager::idleConnections() const { return headReader ? headReader->idleConnections() : 0; }

size_t HTTPServerManager::queuedConnections() const { return clientShares ? clientShares->queued() : 0; }

void HTTPServerManager::admitHandler() {
  com::veloq::AutoMutex lock(&handlersMutex);
  if (stopping) throw std::runtime_error("HTTPServer manager " + managerName + " is shutting down");
  ++activeHandlers;
}

void HTTPServerManager::handlerDone() {
  com::veloq::AutoMutex lock(&handlersMutex);
  if (--activeHandlers == 0) handlersGone.signal();
}

std::vector<uint16_t> HTTPServerManager::listeningPorts() const {
  std::vector<uint16_t> ports;
  for (const auto& server : servers) ports.push_back(server->port());
  return ports;
}

std::pair<std::shared_ptr<HTTPServerManager::ServerChain>, uint64_t> HTTPServerManager::createChain(bool inUse) {
  com::veloq::AutoMutex lock(&instanceCounterMutex);
  uint64_t id = inUse ? ++instanceCounter : instanceCounter;
  if (!idleChains.empty()) {
    std::shared_ptr<ServerChain> chain = idleChains.back();
    idleChains.pop_back();
    chainsInUse[id] = chain;
    return {chain, id};
  }
  ++chainCount;
  std::string channel = "httpServer_" + managerName + "_" + std::to_string(::Platform::sysTime());
  std::string instance = "instance";
  if (concurrentChains) {
    channel += "_" + std::to_string(chainCount);
    instance += "_" + std::to_string(chainCount);
  }
  list_t subscriptions;
  subscriptions.push_back(data_t(channel));
  map_t substitutions{{data_t("httpServer.responseChannel"), data_t(channel)}};
  std::shared_ptr<ServerChain> chain =
      host.createChainImpl(instance, "", subscriptions, chainDefinition, substitutions, std::tuple<>());
  numChainsItem->increment();
  chain->getTransport()->setManager(this);
  chain->startImpl();
  if (inUse) chainsInUse[id] = chain;
  return {chain, id};
}

std::shared_ptr<HTTPServerManager::ServerChain> HTTPServerManager::getChain() {
  if (!concurrentChains) return singleChain;
  ChainHandle& handle = threadLocalChain.get();
  if (handle.chain) return handle.chain;
  auto [chain, id] = createChain(true);
  handle.chain = chain;
  handle.id = id;
  handle.manager = this;
  return chain;
}

void HTTPServerManager::releaseChain(uint64_t id) {
  com::veloq::AutoMutex lock(&instanceCounterMutex);
  auto found = chainsInUse.find(id);
  if (found == chainsInUse.end()) return;
  idleChains.push_back(found->second);
  chainsInUse.erase(found);
}

std::pair<size_t, size_t> HTTPServerManager::chainCounts() {
  com::veloq::AutoMutex lock(&instanceCounterMutex);
  return {chainsInUse.size(), idleChains.size()};
}

void HTTPServerManager::destroyQuietly(ServerChain& chain) {
  try {
    chain.destroy();
  } catch (...) {
    logger.log<TRW_LOG_ERROR>(
        "HTTP interface: Failed to disconnect all publishers/subscribers from channels in session");
  }
}

void HTTPServerManager::collectIdleChains() {
  threadPool->collect();
  // Read before the pool lock is taken: a pool thread ending its task holds
  // the server pool's locks while its lease comes back (releaseChain).
  const size_t allocated = static_cast<size_t>(threadPool->allocated());
  std::vector<std::shared_ptr<ServerChain>> surplus;
  {
    com::veloq::AutoMutex lock(&instanceCounterMutex);
    size_t inUse = chainsInUse.size();
    size_t idle = idleChains.size();
    if (inUse > allocated) {
      logger.log<TRW_LOG_DEBUG>("Warning: Current allocated threads in pool is smaller than active chains");
      return;
    }
    if (inUse + idle <= allocated) return;
    for (size_t n = inUse + idle - allocated; n > 0; --n) {
      surplus.push_back(idleChains.back());
      idleChains.pop_back();
    }
  }
  for (auto& chain : surplus) destroyQuietly(*chain);
  numChainsItem->increment(-static_cast<int64_t>(surplus.size()));
}

void HTTPServerManager::abandonReplies() {
  com::veloq::AutoMutex lock(&instanceCounterMutex);
  if (singleChain) singleChain->getTransport()->abandonReplies();
  for (auto& [id, chain] : chainsInUse) chain->getTransport()->abandonReplies();
  for (auto& chain : idleChains) chain->getTransport()->abandonReplies();
}

void HTTPServerManager::shutdown() {
  if (housekeeper) {
    housekeeper->stop();
    housekeeper = nullptr;
  }
  for (auto& server : servers) {
    server->stop();
    // A client that connects as the servers stop is refused at once, not
    // held in the listening queue to the grace's end.
    server->socket().impl()->close();
  }
  acceptFailures.reset();
  // Open connections end, and every handler with them, before the chains
  // go: no request reaches a transport being destroyed. Those waiting for a
  // request close first, and no head reaches a worker any more.
  if (headReader) headReader->stop();
  for (auto& dispatcher : dispatchers) dispatcher->stop();
  // No worker takes a request any more: those that wait for one are
  // answered 503 now rather than closed unanswered at the grace's end.
  if (refuser) refuser->refuseWaiting();
  // A request handed on is answered before its connection closes: the
  // served connections read nothing more and no handler starts, but each
  // writes its answer and ends by itself; only those still served after
  // the grace (a client that does not take its answer) are shut down.
  for (WebgateConnectionFactory* factory : connectionFactories) factory->stopAll();
  {
    com::veloq::AutoMutex lock(&handlersMutex);
    stopping = true;
  }
  // A reply still awaited at the end of the grace is no longer waited for
  // (up to responseTimeoutMs, it would hold the stop): its request is
  // answered 503 with "Connection: close", as one refused at the stop is,
  // before the connections still served (a client that does not take its
  // answer) are shut down.
  // The grace and the 503s after it end within what the host's stop has
  // left, less what its own steps after this one need (the last snapshot
  // among them): a client that does not take its answers never costs the
  // store its last snapshot.
  const auto now = std::chrono::steady_clock::now();
  auto stopEnd = std::chrono::steady_clock::time_point::max();
  if (const int64_t left = trw_host_stop_millis_left(); left >= 0) {
    stopEnd = now + std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(left) - kStopReserve);
  }
  const auto graceEnd = std::min(now + kAnswerGrace, std::max(now, stopEnd - kAbandonedAnswerTime));
  if (clientShares && !clientShares->awaitNoneServed(graceEnd)) {
    abandonReplies();
    clientShares->awaitNoneServed(std::min(std::chrono::steady_clock::now() + kAbandonedAnswerTime, stopEnd));
  }
  abandonReplies();
  if (clientShares) clientShares->shutdownAll();
  handlersMutex.lock();
  while (activeHandlers != 0) handlersGone.timedwaitRelative(100);
  handlersMutex.unlock();
  // A connection accepted as the servers stopped may have handed a pool
  // thread a task that starts only now: it ends within the servers' idle
  // time, and must run, not be dropped with the pool.
  threadPool->joinAll();
  if (refuser) refuser->stop();
  {
    com::veloq::AutoMutex lock(&instanceCounterMutex);
    for (auto& [id, chain] : chainsInUse) destroyQuietly(*chain);
    for (auto& chain : idleChains) destroyQuietly(*chain);
    chainsInUse.clear();
    idleChains.clear();
    if (singleChain) {
      destroyQuietly(*singleChain);
      singleChain.reset();
    }
    numChainsItem->setStatus(static_cast<int64_t>(0));
  }
  servers.clear();
  dispatchers.clear();
  connectionFactories.clear();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
