// The manager's configuration, status items and size metrics.
#include "HTTPServerManager.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <bit>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "ClientShares.h"
#include "ConnectionRefuser.h"
#include "FileCheck.h"
#include "HeadReader.h"
#include "HousekeeperThread.h"
#include "TlsContext.h"
#include "WholeOption.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/sdk/MapExtractor.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Deadline.h"

#ifndef VQ_WEBGATE_SOFTWARE_VERSION
#define VQ_WEBGATE_SOFTWARE_VERSION "Veloq"
#endif

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr char kPrefix[] = "HTTPServer manager";
// How long a server's pool task waits for a connection before it looks
// whether the server has stopped. A task handed to a pool thread just as the
// server stops starts after the stop's wake-up and waits this long once:
// shutdown, which waits for every task, is held no longer than this.
constexpr long kDispatcherIdleMs = 100;
// The bytes that the requests being read may hold together by default.
constexpr long kDefaultBufferedRequestBytes = 64L * 1048576;

const char* const kKpiSuffixes[] = {".eventsTowardsHost",
                                    ".failedRequests",
                                    ".staticFileRequests",
                                    ".authenticationFailures",
                                    ".requestSizeEWMAShortBytes",
                                    ".requestSizeEWMALongBytes",
                                    ".responseSizeEWMAShortBytes",
                                    ".responseSizeEWMALongBytes",
                                    ".requestSizeMaxInLastHourBytes",
                                    ".responseSizeMaxInLastHourBytes",
                                    ".numChains"};

std::string kpis(const std::string& name) {
  std::string text;
  for (const char* suffix : kKpiSuffixes) {
    if (!text.empty()) text += ",";
    text += name + suffix;
  }
  return text;
}

FileCheckTexts tlsTexts(const std::string& option) {
  std::string lead = kPrefix;
  lead.append(" configuration ").append(option).append(" - ");
  return {
      lead + "file does not exist: ", lead + "access error reading file: ", lead + "unknown I/O error reading file: ",
      [lead](const std::string& path) { return lead + "not a file: " + path; }};
}

}  // namespace

HTTPServerManager::HTTPServerManager(const chainmanagers::ChainManagerConstructorParameters& params)
    : AbstractChainManager(params), connectivity(params.connectivity) {
  const std::string& name = managerName;
  statusItem = std::make_unique<StatusReporter::StatusItem>(connectivity, name + ".status", "STARTING", 0);
  numChainsItem = statusReporter->createStatusItem(name + ".numChains", 0);
  eventsTowardsHostItem = statusReporter->createStatusItem(name + ".eventsTowardsHost", 0);
  staticFileRequestsItem = statusReporter->createStatusItem(name + ".staticFileRequests", 0);
  authenticationFailuresItem = statusReporter->createStatusItem(name + ".authenticationFailures", 0);
  failedRequestsItem = statusReporter->createStatusItem(name + ".failedRequests", 0);
  authenticationFailuresMarginalItem = statusReporter->createStatusItem(name + ".authenticationFailures.marginal", 1);
  failedRequestsMarginalItem = statusReporter->createStatusItem(name + ".failedRequests.marginal", 1);
  requestSizeEwmaShortItem = statusReporter->createStatusItem(name + ".requestSizeEWMAShortBytes", 0);
  requestSizeEwmaLongItem = statusReporter->createStatusItem(name + ".requestSizeEWMALongBytes", 0);
  responseSizeEwmaShortItem = statusReporter->createStatusItem(name + ".responseSizeEWMAShortBytes", 0);
  responseSizeEwmaLongItem = statusReporter->createStatusItem(name + ".responseSizeEWMALongBytes", 0);
  requestSizeMaxItem = statusReporter->createStatusItem(name + ".requestSizeMaxInLastHourBytes", 0);
  responseSizeMaxItem = statusReporter->createStatusItem(name + ".responseSizeMaxInLastHourBytes", 0);
  kpisItem = std::make_unique<StatusReporter::StatusItem>(connectivity, name + ".KPIs", kpis(name), 0);

  threadPool = std::make_unique<Poco::ThreadPool>("HTTPServer " + name, 2, 16, 10, 0);

  if (chainDefinitions.size() != 1) {
    throw std::runtime_error(
        "This manager only supports a single chain definition, but there was not exactly one specified.");
  }
  chainDefinition = chainDefinitions.begin()->second;

  refuseUnknownKeys(config, {kPrefix, ""},
                    {"port", "bindAddress", "staticFiles", "tls", "tlsKeyFile", "tlsCertificateFile",
                     "connectionTimeoutSecs", "requestHeadTimeoutSecs", "requestBodyTimeoutSecs", "maxConnections",
                     "maxConnectionsPerClient", "maxOpenConnections", "keepAliveTimeSecs", "maxBufferedRequestBytes",
                     "concurrentChains"});
  if (auto found = config.find(data_t("bindAddress")); found != config.end()) {
    parseBindAddress(found->second);
    config.erase(config.find(data_t("bindAddress")));
  }
  if (auto found = config.find(data_t("staticFiles")); found != config.end()) {
    readStaticFiles(found->second);
    config.erase(config.find(data_t("staticFiles")));
  }
  readOptions();
  if (tls) {
    if (tlsKeyFile.empty() || tlsCertificateFile.empty()) {
      throw std::runtime_error(std::string(kPrefix) +
                               " configuration tlsKeyFile and tlsCertificateFile must be specified when tls is true");
    }
    checkRegularFile(tlsKeyFile, tlsTexts("tlsKeyFile"));
    checkRegularFile(tlsCertificateFile, tlsTexts("tlsCertificateFile"));
  }
}

void HTTPServerManager::parseBindAddress(const data_t& value) {
  if (value.type() == trw_string || value.type() == trw_borrowed_string) {
    visitString(get<std::string>(value));
    return;
  }
  if (value.type() != trw_list) {
    throw std::runtime_error(std::string(kPrefix) +
                             " configuration bindAddress must be a string or a list of strings, not " +
                             shownValue(value));
  }
  for (const data_t& element : get<list_t>(value)) {
    visitString(element.apply_visitor(details::StringExtractor(
        "HTTPServer manager configuration bindAddress must be a string or a list of strings not a list of %s")));
  }
}

void HTTPServerManager::visitString(const std::string& text) {
  if (text.empty()) return;
  bindAddresses.push_back(hostPortOption(text, {kPrefix, "bindAddress"}));
}

void HTTPServerManager::readStaticFiles(const data_t& value) {
  map_t files = value.apply_visitor(
      details::ConstMapExtractor("HTTPServer manager configuration staticFiles must be a map not %s"));
  for (const auto& [key, element] : files) {
    std::string urlPath = get<std::string>(key);
    map_t options = element.apply_visitor(
        details::ConstMapExtractor("HTTPServer manager staticFiles elements must be maps not %s"));
    const char* elements = "HTTPServer manager staticFiles elements";
    const std::string file = textOption(options, "file", {elements, "file"}, std::nullopt);
    const std::string contentType = textOption(options, "contentType", {elements, "contentType"}, std::nullopt);
    const std::string charset = textOption(options, "charset", {elements, "charset"}, std::string());
    getConfigOptions<>(elements, options, {}, {}, {});
    checkRegularFile(file, {"HTTPServer manager staticFiles - file does not exist ",
                            "HTTPServer manager staticFiles - access error reading ",
                            "HTTPServer manager staticFiles - unknown I/O error reading ", [](const std::string& path) {
                              return "HTTPServer manager staticFiles - " + path + " is not a file";
                            }});
    staticFiles.emplace(urlPath, StaticFile{file, contentType, charset});
  }
}

void HTTPServerManager::readOptions() {
  const auto number = [this](const char* key, int64_t least, int64_t most, std::optional<int64_t> fallback) {
    return wholeOption(config, key, {kPrefix, key}, least, most, fallback);
  };
  port = number("port", 1, 65535, std::nullopt);
  tls = booleanOption(config, "tls", {kPrefix, "tls"}, false);
  connectionTimeoutSecs = number("connectionTimeoutSecs", 1, kNoMost, 60);
  requestHeadTimeoutSecs = number("requestHeadTimeoutSecs", 1, kNoMost, 10);
  requestBodyTimeoutSecs = number("requestBodyTimeoutSecs", 1, kNoMost, 0);
  // The workers' pool keeps 2 threads at least, so fewer cannot start: the
  // range says the minimum that works, for 0 and 1 alike. It counts its
  // threads in an int, which bounds the most.
  maxConnections = number("maxConnections", 2, std::numeric_limits<int>::max(), 16);
  maxConnectionsPerClient = number("maxConnectionsPerClient", 1, kNoMost, 0);
  maxOpenConnections = number("maxOpenConnections", 1, kNoMost, 0);
  keepAliveTimeSecs = number("keepAliveTimeSecs", 0, kNoMost, 0);
  maxBufferedRequestBytes = number("maxBufferedRequestBytes", 1, kNoMost, kDefaultBufferedRequestBytes);
  concurrentChains = booleanOption(config, "concurrentChains", {kPrefix, "concurrentChains"}, false);
  tlsKeyFile = textOption(config, "tlsKeyFile", {kPrefix, "tlsKeyFile"}, std::string());
  tlsCertificateFile = textOption(config, "tlsCertificateFile", {kPrefix, "tlsCertificateFile"}, std::string());
}

void HTTPServerManager::warnOfBoundsWithoutEffect(int64_t maxRequestBytes) const {
  const char* name = managerName.c_str();
  // A connection's time-out also ends the wait for its request's head, so
  // a longer head time-out never takes effect: said once, naming both.
  if (requestHeadTimeoutSecs > connectionTimeoutSecs) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer manager %s: requestHeadTimeoutSecs %ld is longer than connectionTimeoutSecs %ld, which ends the "
        "wait for a request's head first: heads are waited for %ld s",
        name, static_cast<long>(requestHeadTimeoutSecs), static_cast<long>(connectionTimeoutSecs),
        static_cast<long>(connectionTimeoutSecs));
  }
  // Fewer connections than workers leave workers without a request: taken,
  // and said once, naming both.
  if (maxOpenConnections > 0 && maxOpenConnections < maxConnections) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer manager %s: maxOpenConnections %ld is below maxConnections %ld: the servers hold at most %ld "
        "connections open, so %ld of the workers never have a request to serve",
        name, static_cast<long>(maxOpenConnections), static_cast<long>(maxConnections),
        static_cast<long>(maxOpenConnections), static_cast<long>(maxConnections - maxOpenConnections));
  }
  if (!tls && (!tlsKeyFile.empty() || !tlsCertificateFile.empty())) {
    const char* given = tlsKeyFile.empty()            ? "tlsCertificateFile is"
                        : tlsCertificateFile.empty() ? "tlsKeyFile is"
                                                      : "tlsKeyFile and tlsCertificateFile are";
    logger.log<TRW_LOG_WARN>("HTTPServer manager %s: %s given but tls is not true: the servers serve plain HTTP", name,
                             given);
  }
  // The bytes the requests being read hold together bound each request
  // too: below the shortest one every request is refused, and below
  // maxRequestBytes a body the transport would take is refused first.
  const size_t shortest = HeadReader::shortestRequestHeld();
  if (static_cast<uint64_t>(maxBufferedRequestBytes) < shortest) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer manager %s: maxBufferedRequestBytes %ld is below the %zu bytes the shortest request is read with: "
        "every request is answered 503",
        name, static_cast<long>(maxBufferedRequestBytes), shortest);
  } else if (maxBufferedRequestBytes <= maxRequestBytes) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer manager %s: maxBufferedRequestBytes %ld is not above maxRequestBytes %ld of its transport: a "
        "request whose bytes pass %ld is answered 503 before maxRequestBytes can refuse it with 413",
        name, static_cast<long>(maxBufferedRequestBytes), static_cast<long>(maxRequestBytes),
        static_cast<long>(maxBufferedRequestBytes));
  }
  // One address never reaches a share as large as every connection.
  if (maxOpenConnections > 0 && maxConnectionsPerClient >= maxOpenConnections) {
    logger.log<TRW_LOG_WARN>(
        "HTTPServer manager %s: maxConnectionsPerClient %ld is not below maxOpenConnections %ld: one address may hold "
        "every connection",
        name, static_cast<long>(maxConnectionsPerClient), static_cast<long>(maxOpenConnections));
  }
}

Poco::Net::HTTPServerParams* HTTPServerManager::configureHTTPServerParams() const {
  auto* params = new Poco::Net::HTTPServerParams;
  params->setKeepAlive(true);
  // A Timespan counts microseconds: seconds past its range are its longest.
  const auto span = [](int64_t seconds) {
    return Poco::Timespan(com::veloq::saturatingCast<std::chrono::microseconds>(std::chrono::seconds(seconds)).count());
  };
  if (keepAliveTimeSecs != 0) params->setKeepAliveTimeout(span(keepAliveTimeSecs));
  params->setSoftwareVersion(VQ_WEBGATE_SOFTWARE_VERSION);
  params->setTimeout(span(connectionTimeoutSecs));
  params->setThreadIdleTime(Poco::Timespan(0, kDispatcherIdleMs * 1000));
  return params;
}

void HTTPServerManager::ewmaStep(Ewma& average, double sample) {
  double seen = average.value.load();
  double next;
  do {
    // All bits zero: no sample yet, so the first one is taken whole.
    next = std::bit_cast<uint64_t>(seen) == 0 ? sample : seen * (1 - average.weight) + average.weight * sample;
  } while (!average.value.compare_exchange_weak(seen, next));
}

void HTTPServerManager::publishEwmas(const Ewma& shortAverage, const Ewma& longAverage,
                                     StatusReporter::StatusItem& shortItem, StatusReporter::StatusItem& longItem) {
  shortItem.setStatus(static_cast<int64_t>(shortAverage.value.load()));
  longItem.setStatus(static_cast<int64_t>(longAverage.value.load()));
}

void HTTPServerManager::maxStep(MaxInWindow& window, uint64_t bytes, StatusReporter::StatusItem& item) {
  int64_t now = static_cast<int64_t>(::Platform::sysTime());
  if (now > window.setAtMs + 3600000 || bytes > window.bytes) {
    window.bytes = bytes;
    window.setAtMs = now;
    item.setStatus(static_cast<int64_t>(bytes));
  }
}

void HTTPServerManager::updateRequestSizeEwmas(unsigned long bytes) {
  ewmaStep(requestSizeEwmaShort, static_cast<double>(bytes));
  ewmaStep(requestSizeEwmaLong, static_cast<double>(bytes));
  publishEwmas(requestSizeEwmaShort, requestSizeEwmaLong, *requestSizeEwmaShortItem, *requestSizeEwmaLongItem);
}

void HTTPServerManager::updateResponseSizeEwmas(unsigned long bytes) {
  ewmaStep(responseSizeEwmaShort, static_cast<double>(bytes));
  ewmaStep(responseSizeEwmaLong, static_cast<double>(bytes));
  publishEwmas(responseSizeEwmaShort, responseSizeEwmaLong, *responseSizeEwmaShortItem, *responseSizeEwmaLongItem);
}

void HTTPServerManager::updateRequestMetrics(unsigned long bytes) {
  com::veloq::AutoMutex lock(&requestUpdateMutex);
  updateRequestSizeEwmas(bytes);
  maxStep(requestSizeMaxInLastHour, bytes, *requestSizeMaxItem);
}

void HTTPServerManager::updateResponseMetrics(unsigned long bytes) {
  com::veloq::AutoMutex lock(&responseUpdateMutex);
  updateResponseSizeEwmas(bytes);
  maxStep(responseSizeMaxInLastHour, bytes, *responseSizeMaxItem);
}

bool HTTPServerManager::isFirstHostReady() {
  com::veloq::AutoMutex lock(&instanceCounterMutex);
  return !firstHostReady.exchange(true, std::memory_order_acq_rel);
}

void HTTPServerManager::setOnline() { statusItem->setStatus(std::string("ONLINE")); }
void HTTPServerManager::countEventTowardsHost() { eventsTowardsHostItem->increment(); }
void HTTPServerManager::countFailedRequest() { failedRequestsItem->increment(); }
void HTTPServerManager::countAuthenticationFailure() { authenticationFailuresItem->increment(); }

}  // namespace com::tarnwell::connectivity10_11_1::plugins
