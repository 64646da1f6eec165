// The manager's configuration, status items and size metrics.
#include "HTTPServerManager.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <bit>
#include <cstdio>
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
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/sdk/MapExtractor.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "threads/AutoMutex.h"

#ifndef VQ_WEBGATE_SOFTWARE_VERSION
#define VQ_WEBGATE_SOFTWARE_VERSION "Veloq"
#endif

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

constexpr char kPrefix[] = "HTTPServer manager";
constexpr long kLongMax = std::numeric_limits<long>::max();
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

// An integer option of config read whole, as the server's own settings are:
// an integer, or text that is one integer from end to end (blanks around it
// allowed), within [least, most]; fallback when absent (none: required).
// The key is taken out of config. Anything else fails "HTTPServer manager
// configuration <key> must be <expected>, not <the value as written>".
int64_t wholeOption(map_t& config, const char* key, int64_t least, int64_t most, const std::string& expected,
                    std::optional<int64_t> fallback) {
  auto found = config.find(data_t(key));
  if (found == config.end()) {
    if (fallback) return *fallback;
    throw std::runtime_error(std::string(kPrefix) + " missing required configuration element " + key);
  }
  const data_t& value = found->second;
  std::optional<long long> number;
  std::string shown;
  if (value.type() == trw_integer) {
    const long held = get<long>(value);
    if (held >= least && held <= most) number = held;
    shown = std::to_string(held);
  } else if (value.type() == trw_string || value.type() == trw_borrowed_string) {
    const char* text = get<const char*>(value);
    number = com::veloq::wholeInteger(text, least, most);
    shown = std::string("\"") + text + "\"";
  } else if (value.type() == trw_float) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", get<double>(value));
    shown = text;
  } else {
    shown = value.type() == trw_empty ? std::string("null") : to_string(value);
  }
  if (!number) {
    throw std::runtime_error(std::string(kPrefix) + " configuration " + key + " must be " + expected + ", not " +
                             shown);
  }
  config.erase(found);
  return *number;
}

// "an integer of at least <least>", or "a positive integer" for 1.
std::string atLeast(int64_t least) {
  return least == 1 ? std::string("a positive integer") : "an integer of at least " + std::to_string(least);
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
    throw std::runtime_error(std::string(kPrefix) + " configuration bindAddress must be a string or a list of strings");
  }
  for (const data_t& element : get<list_t>(value)) {
    visitString(element.apply_visitor(details::StringExtractor(
        "HTTPServer manager configuration bindAddress must be a string or a list of strings not a list of %s")));
  }
}

void HTTPServerManager::visitString(const std::string& text) {
  if (text.empty()) return;
  size_t colon = text.find(':');
  if (colon == std::string::npos) {
    bindAddresses.emplace_back(text, -1);
    return;
  }
  std::string portText = text.substr(colon + 1);
  size_t digits = !portText.empty() && (portText[0] == '+' || portText[0] == '-') ? 1 : 0;
  bool numeric = portText.size() > digits && portText.size() - digits <= 6 &&
                 portText.find_first_not_of("0123456789", digits) == std::string::npos;
  long number = numeric ? std::stol(portText) : 0;
  if (!numeric || number < 1 || number > 65535) {
    throw std::runtime_error(std::string(kPrefix) +
                             " configuration bindAddress port numbers must be in the range 1...65535");
  }
  bindAddresses.emplace_back(text.substr(0, colon), number);
}

void HTTPServerManager::readStaticFiles(const data_t& value) {
  map_t files = value.apply_visitor(
      details::ConstMapExtractor("HTTPServer manager configuration staticFiles must be a map not %s"));
  for (const auto& [key, element] : files) {
    std::string urlPath = get<std::string>(key);
    map_t options = element.apply_visitor(
        details::ConstMapExtractor("HTTPServer manager staticFiles elements must be maps not %s"));
    auto [file, contentType, charset] = getConfigOptions<std::string, std::string, std::string>(
        "HTTPServer manager staticFiles elements", options, {"file", "contentType", "charset"}, {true, true, false},
        {"", "", ""});
    checkRegularFile(file, {"HTTPServer manager staticFiles - file does not exist ",
                            "HTTPServer manager staticFiles - access error reading ",
                            "HTTPServer manager staticFiles - unknown I/O error reading ", [](const std::string& path) {
                              return "HTTPServer manager staticFiles - " + path + " is not a file";
                            }});
    staticFiles.emplace(urlPath, StaticFile{file, contentType, charset});
  }
}

void HTTPServerManager::readOptions() {
  port = wholeOption(config, "port", 1, 65535, "an integer between 1 and 65535", std::nullopt);
  connectionTimeoutSecs = wholeOption(config, "connectionTimeoutSecs", 1, kLongMax, atLeast(1), 60);
  requestHeadTimeoutSecs = wholeOption(config, "requestHeadTimeoutSecs", 1, kLongMax, atLeast(1), 10);
  requestBodyTimeoutSecs = wholeOption(config, "requestBodyTimeoutSecs", 1, kLongMax, atLeast(1), 0);
  // The workers' pool keeps 2 threads at least, so fewer cannot start: the
  // range says the minimum that works, for 0 and 1 alike.
  maxConnections = wholeOption(config, "maxConnections", 2, kLongMax, atLeast(2), 16);
  maxConnectionsPerClient = wholeOption(config, "maxConnectionsPerClient", 1, kLongMax, atLeast(1), 0);
  maxOpenConnections = wholeOption(config, "maxOpenConnections", 1, kLongMax, atLeast(1), 0);
  keepAliveTimeSecs = wholeOption(config, "keepAliveTimeSecs", 0, kLongMax, atLeast(0), 0);
  maxBufferedRequestBytes =
      wholeOption(config, "maxBufferedRequestBytes", 1, kLongMax, atLeast(1), kDefaultBufferedRequestBytes);
  std::tie(tls, tlsKeyFile, tlsCertificateFile, concurrentChains) =
      getConfigOptions<bool, std::string, std::string, bool>(
          kPrefix, config, {"tls", "tlsKeyFile", "tlsCertificateFile", "concurrentChains"},
          {false, false, false, false}, {false, "", "", false});
}

Poco::Net::HTTPServerParams* HTTPServerManager::configureHTTPServerParams() const {
  auto* params = new Poco::Net::HTTPServerParams;
  params->setKeepAlive(true);
  if (keepAliveTimeSecs != 0) params->setKeepAliveTimeout(Poco::Timespan(keepAliveTimeSecs, 0));
  params->setSoftwareVersion(VQ_WEBGATE_SOFTWARE_VERSION);
  params->setTimeout(Poco::Timespan(connectionTimeoutSecs, 0));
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
