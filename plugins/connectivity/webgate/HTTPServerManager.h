// HTTPServerManager: the chain manager of the webgate-transport library. It
// runs one HTTP or HTTPS server per bind address, all on one worker pool of
// maxConnections threads ("HTTPServer <manager>"), and carries every
// request that is not a configured static file to the host through the
// HTTPServer transport of a chain: one chain shared by all requests, or
// with concurrentChains a pool in which each worker thread holds a chain of
// its own (created on demand, returned when the thread's task ends, trimmed
// to the pool's thread count every 10 seconds by "Housekeeper.<manager>").
//
// Configuration (managerConfig): port (required), bindAddress (a host, or
// host:port, or [IPv6 address]:port, or a list of them; without one the servers listen on
// 127.0.0.1 only, "0.0.0.0" listens on every interface), tls with
// tlsKeyFile and tlsCertificateFile (TlsContext: a key that cannot be read
// or does not belong to the certificate stops the start), connectionTimeoutSecs (the time that a
// new connection may wait for its first byte, and a request for a worker),
// requestHeadTimeoutSecs (the time in which a request head, over TLS with
// its handshake, must arrive from its first byte, else 408, at most
// connectionTimeoutSecs: HeadReader), requestBodyTimeoutSecs (the time in
// which a body must arrive once its head has, else 408; by default
// connectionTimeoutSecs), maxBufferedRequestBytes (the bytes that the
// requests being read hold together, 64 MiB by default; a connection past
// it is answered 503), maxConnections (workers: the requests served at
// once, each once it has arrived whole; at most 2147483647, as the worker
// pool counts its threads in an int), maxConnectionsPerClient (the connections that one client
// address may hold, by default maxConnections - 1: ClientShares; the others
// are answered 503 by ConnectionRefuser), maxOpenConnections (the
// connections all the servers hold open together, by default a quarter of
// the descriptors the process may open beyond its reserve, at least
// maxConnections: DescriptorShare.h; past it an idle connection gives way
// to a new one, else the new one is answered 503 too: HeadReader),
// keepAliveTimeSecs (a time-out too long for the clock's deadlines waits
// for practical purposes for ever: Deadline.h),
// concurrentChains and staticFiles (URL path -> {file, contentType,
// charset}). Exactly one chain definition. Numbers are read whole
// (WholeNumber.h). maxOpenConnections below maxConnections is taken and
// warned of at start.
// Errors are std::runtime_error whose texts begin "HTTPServer manager"
// (for a number, naming the option, what it must be and the value as
// written); they end the construction.
//
// Status items (behind the manager's name): ".status", ".numChains",
// ".eventsTowardsHost", ".staticFileRequests", ".authenticationFailures",
// ".failedRequests", their two ".marginal" items, the short and long
// moving averages and hour maxima of request and response sizes, and
// ".KPIs" naming the eleven worth charting.
//
// shutdown stops the servers, closes the connections waiting for a request
// (HeadReader), stops reading the served ones, which answer what they took
// and end (after kAnswerGrace the requests still waiting for a reply stop
// waiting and are answered 503 with "Connection: close"; the connections
// still served kAbandonedAnswerTime after that are shut down; both end
// kStopReserve before the host's stop time-out, when it has one), waits for
// the request handlers and then for every task of the worker pool (a task handed
// over as the servers stopped ends within 100 ms), stops the refusals
// (closing the connections still waiting for a worker), and only then
// destroys the chains.
//
// Thread safety: the host calls start, shutdown and the destructor one at a
// time. Server workers lease chains and update metrics concurrently:
// instanceCounterMutex guards the chain pool and firstHostReady,
// connectingHostsMutex the client-host list, one mutex per direction the
// hour maxima; the averages change by compare-and-swap.
#ifndef VQ_WEBGATE_HTTPSERVERMANAGER_H
#define VQ_WEBGATE_HTTPSERVERMANAGER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AcceptFailures.h"
#include "HTTPServer.h"
#include "MRUTimeBoundedList.h"
#include "connectivity/sdk/AbstractChainManager.h"
#include "platform/IntrusivePtr.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServerParams;
class TCPServer;
class TCPServerDispatcher;
}  // namespace Net
}  // namespace Poco

namespace com::tarnwell::connectivity10_11_1::plugins {

class ClientShares;
class ConnectionRefuser;
class HeadReader;
class TlsContext;
class WebgateConnectionFactory;

class HTTPServerManager : public chainmanagers::AbstractChainManager<HTTPServer> {
 public:
  using ServerChain = chainmanagers::Chain<HTTPServer>;
  // How long a stop lets the served connections answer the requests they
  // took (a reply awaited from the host within the default
  // responseTimeoutMs) before it shuts them down.
  static constexpr std::chrono::seconds kAnswerGrace{5};
  // How long after the grace the requests whose replies are no longer
  // waited for have to write their 503 before their connections are shut
  // down: an answer without a body that the socket takes at once.
  static constexpr std::chrono::milliseconds kAbandonedAnswerTime{1000};
  // What a stop keeps of the host's time-out for the host's steps after the
  // managers' (trw_host_stop_millis_left): the grace and the 503s after it
  // end that much before the time-out.
  static constexpr std::chrono::milliseconds kStopReserve{2000};

  struct StaticFile {
    std::string file;
    std::string contentType;
    std::string charset;
  };

  explicit HTTPServerManager(const chainmanagers::ChainManagerConstructorParameters& params);
  ~HTTPServerManager() override;

  void start() override;
  void shutdown() override;

  // What the transports report and read.
  void updateRequestMetrics(unsigned long bytes);
  void updateResponseMetrics(unsigned long bytes);
  bool isFirstHostReady();
  bool hostIsReady() const noexcept { return firstHostReady.load(std::memory_order_acquire); }
  void setOnline();
  void countEventTowardsHost();
  void countFailedRequest();
  void countAuthenticationFailure();

  // The configuration as read (tests, logging).
  const std::vector<std::pair<std::string, int64_t>>& getBindAddresses() const noexcept { return bindAddresses; }
  const std::map<std::string, StaticFile>& getStaticFiles() const noexcept { return staticFiles; }
  // The ports the servers listen on, in binding order (after start, until
  // the stop closes them).
  std::vector<uint16_t> listeningPorts() const;
  // The client connections open now, served or not (after start).
  size_t openConnections() const;
  // Those of them waiting idle for a request (after start; tests).
  size_t idleConnections() const;
  // Those of them whose request waits for a worker (after start; tests).
  size_t queuedConnections() const;

  // Each request handler is admitted before it takes a chain and done when
  // it ends; after shutdown began admitHandler throws std::runtime_error.
  void admitHandler();
  void handlerDone();

  // A chain for the calling worker (the shared one, or the thread's lease).
  std::shared_ptr<ServerChain> getChain();
  // Housekeeping: ends idle pool threads and destroys chains beyond the
  // pool's thread count, most recently released first.
  void collectIdleChains();
  // With instanceCounterMutex: lent and idle chains.
  std::pair<size_t, size_t> chainCounts();

  class RequestHandler;
  class RequestHandlerFactory;
  class HousekeeperThread;
  struct ChainHandle;

 private:
  struct Ewma {
    explicit Ewma(double weight) : weight(weight) {}
    const double weight;
    std::atomic<double> value{0.0};
  };
  struct MaxInWindow {
    uint64_t bytes = 0;
    int64_t setAtMs = 0;
  };
  using Item = std::unique_ptr<StatusReporter::StatusItem>;

  // bindAddress: one text or a list of texts (parseBindAddress), each
  // "host", "host:port" or "[IPv6 address]:port", read whole (visitString:
  // hostPortOption).
  void parseBindAddress(const data_t& value);
  void visitString(const std::string& text);
  void readStaticFiles(const data_t& value);
  void readOptions();
  // Warns at the start of each bound that cannot take effect, or that makes
  // every request fail, beside the others; maxRequestBytes is the
  // transport's.
  void warnOfBoundsWithoutEffect(int64_t maxRequestBytes) const;
  void checkTlsFile(const std::string& option, const std::string& path) const;
  Poco::Net::HTTPServerParams* configureHTTPServerParams() const;
  std::pair<std::shared_ptr<ServerChain>, uint64_t> createChain(bool inUse);
  void releaseChain(uint64_t id);
  void destroyQuietly(ServerChain& chain);
  // Every chain's transport stops waiting for replies (the stop, past its
  // grace).
  void abandonReplies();
  // Both size averages of one direction stepped and published (the
  // caller holds that direction's update mutex).
  void updateRequestSizeEwmas(unsigned long bytes);
  void updateResponseSizeEwmas(unsigned long bytes);
  static void ewmaStep(Ewma& average, double sample);
  static void publishEwmas(const Ewma& shortAverage, const Ewma& longAverage, StatusReporter::StatusItem& shortItem,
                           StatusReporter::StatusItem& longItem);
  static void maxStep(MaxInWindow& window, uint64_t bytes, StatusReporter::StatusItem& item);

  // Released at the end: a task running on the pool holds one of its own.
  struct DispatcherRelease {
    void operator()(Poco::Net::TCPServerDispatcher* dispatcher) const;
  };

  // What the servers' listening sockets and connections use: made before
  // the servers, gone after them.
  std::unique_ptr<TlsContext> tlsContext;
  std::unique_ptr<AcceptFailures> acceptPacing;
  std::vector<std::unique_ptr<Poco::Net::TCPServer>> servers;
  // The servers' factories, which their servers and dispatchers own.
  std::vector<WebgateConnectionFactory*> connectionFactories;
  // What runs each server's connections on the pool, in server order.
  std::vector<std::unique_ptr<Poco::Net::TCPServerDispatcher, DispatcherRelease>> dispatchers;
  std::unique_ptr<ClientShares> clientShares;
  // Lets the accepts that find no descriptor pass quietly once paced,
  // while the servers run.
  std::unique_ptr<AcceptFailures::Holder> acceptFailures;
  // Answers the connections that are not served; goes before the shares.
  std::unique_ptr<ConnectionRefuser> refuser;
  // Holds the connections waiting for a request; goes before the refuser.
  std::unique_ptr<HeadReader> headReader;
  chainmanagers::ChainDefinition chainDefinition;
  int64_t port = -1;
  std::vector<std::pair<std::string, int64_t>> bindAddresses;
  int64_t connectionTimeoutSecs = 60;
  int64_t requestHeadTimeoutSecs = 10;
  // 0: connectionTimeoutSecs.
  int64_t requestBodyTimeoutSecs = 0;
  int64_t maxBufferedRequestBytes = 0;
  int64_t maxConnections = 16;
  // 0: maxConnections - 1.
  int64_t maxConnectionsPerClient = 0;
  // 0: a quarter of the descriptors beyond the process's reserve, at least
  // maxConnections.
  int64_t maxOpenConnections = 0;
  int64_t keepAliveTimeSecs = 0;
  bool concurrentChains = false;
  bool tls = false;
  std::string tlsKeyFile;
  std::string tlsCertificateFile;
  std::map<std::string, StaticFile> staticFiles;
  MRUTimeBoundedList<std::string> connectingHosts{3600};
  com::veloq::Mutex connectingHostsMutex{"connectingHosts_HSM"};
  com::veloq::Mutex instanceCounterMutex{"instanceCounter_HSM"};
  uint64_t chainCount = 0;
  uint64_t instanceCounter = 0;
  std::map<uint64_t, std::shared_ptr<ServerChain>> chainsInUse;
  std::vector<std::shared_ptr<ServerChain>> idleChains;
  std::shared_ptr<ServerChain> singleChain;
  com::veloq::IntrusivePtr<HousekeeperThread> housekeeper;
  com::veloq::Mutex handlersMutex{"handlers_HSM"};
  com::veloq::Condition handlersGone{handlersMutex};
  int64_t activeHandlers = 0;
  bool stopping = false;
  void* const connectivity;

  Item statusItem;
  Item numChainsItem;
  Item eventsTowardsHostItem;
  Item staticFileRequestsItem;
  Item authenticationFailuresItem;
  Item failedRequestsItem;
  Item authenticationFailuresMarginalItem;
  Item failedRequestsMarginalItem;
  Item requestSizeEwmaShortItem;
  Item requestSizeEwmaLongItem;
  Item responseSizeEwmaShortItem;
  Item responseSizeEwmaLongItem;
  Item requestSizeMaxItem;
  Item responseSizeMaxItem;
  Item kpisItem;

  Ewma requestSizeEwmaShort{0.5};
  Ewma requestSizeEwmaLong{0.1};
  Ewma responseSizeEwmaShort{0.5};
  Ewma responseSizeEwmaLong{0.1};
  com::veloq::Mutex requestUpdateMutex{"request_update_HSM"};
  com::veloq::Mutex responseUpdateMutex{"response_update_HSM"};
  std::atomic<bool> firstHostReady{false};
  MaxInWindow requestSizeMaxInLastHour;
  MaxInWindow responseSizeMaxInLastHour;
  std::unique_ptr<Poco::ThreadPool> threadPool;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
