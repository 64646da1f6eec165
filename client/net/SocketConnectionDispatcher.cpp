#include "net/SocketConnectionDispatcher.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigFileEntries.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "net/TCPSocket.h"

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

std::mutex singletonMutex;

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
}

}  // namespace com::veloq
