// The process-level answers of component management.
#include "management/GenericComponentManagementAdapter.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <stdexcept>
#include <vector>

#include "http/StaticData.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::generic_component {

namespace {

struct FreeText {
  void operator()(char* text) const { free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

// The local host's official name; empty when unknown.
std::string lookUpHostname() {
  std::vector<char> buffer;
  hostent* host = Platform::getLocalhostAddrinfo(buffer);
  if (host == nullptr || host->h_name == nullptr) return "";
  return host->h_name;
}

// The host name of fillInfo, looked up once per process and kept for its life.
const std::string& cachedHostname() {
  static std::once_flag once;
  static const std::string* hostname = nullptr;
  std::call_once(once, [] {
    std::string found = lookUpHostname();
    hostname = new std::string(found.empty() ? "unknown" : found);
  });
  return *hostname;
}

std::string decimal(unsigned long value) { return std::to_string(value); }

std::string knownOr(char* text) {
  OwnedText owned(text);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown");
}

// "major.minor" of a version text such as "10.11.1": the text up to its
// second point.
std::string majorMinor(const std::string& version) {
  size_t first = version.find('.');
  if (first == std::string::npos) return version;
  size_t second = version.find('.', first + 1);
  return second == std::string::npos ? version : version.substr(0, second);
}

// Every placeholder in text replaced by value, scanning forward only, so
// that an inserted value is never searched again.
std::string replaceAll(const std::string& text, const std::string& placeholder, const std::string& value) {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
    result.append(text, from, at - from).append(value);
  }
  return result.append(text, from, std::string::npos);
}

}  // namespace

GenericComponentManagementAdapter::GenericComponentManagementAdapter(const char* name, const char* type,
                                                                     unsigned long physicalId,
                                                                     unsigned long logicalId, const char* version,
                                                                     const char* buildNumber, unsigned short port,
                                                                     const char* openApiResourceName)
    : name_(name != nullptr ? name : ""),
      type_(type != nullptr ? type : ""),
      startTime_(Platform::sysTime()),
      physicalId_(physicalId),
      logicalId_(logicalId),
      version_(version != nullptr ? version : ""),
      buildNumber_(buildNumber != nullptr ? buildNumber : ""),
      port_(port),
      username_(vq_getUTF8UserName()),
      currentDirectory_(vq_getUTF8CurrentDirectory()),
      openApiResourceName_(openApiResourceName != nullptr ? openApiResourceName : "") {}

GenericComponentManagementAdapter::~GenericComponentManagementAdapter() {
  free(username_);
  free(currentDirectory_);
}

int GenericComponentManagementAdapter::getPID() { return static_cast<int>(getpid()); }

double GenericComponentManagementAdapter::getVMemory() { return vq_vmSize(); }

double GenericComponentManagementAdapter::getPMemory() { return vq_physicalMemory(); }

unsigned long GenericComponentManagementAdapter::getUptime() { return Platform::sysTime() - startTime_; }

const char* GenericComponentManagementAdapter::getBuildPlatform() { return "amd64-rhel8"; }

std::string GenericComponentManagementAdapter::getHostname() {
  std::string name = lookUpHostname();
  if (name.empty()) throw GenericComponentManagementException("hostname not available");
  return name;
}

const char* GenericComponentManagementAdapter::getCurrentDirectory() {
  if (currentDirectory_ == nullptr || *currentDirectory_ == '\0') {
    throw GenericComponentManagementException("current directory not available");
  }
  return currentDirectory_;
}

std::string GenericComponentManagementAdapter::getSwaggerDescription(const std::string& host) {
  validateHTTPHostName(host);
  const HTTPFileObject* file = findStaticFile(openApiResourceName_.c_str());
  if (file == nullptr) return "Error, no swagger definition found\n";
  std::string text(reinterpret_cast<const char*>(file->content), file->length);
  return replaceAll(replaceAll(text, "@VERSION@", majorMinor(getProductVersion())), "@HOST@", host);
}

void GenericComponentManagementAdapter::fillInfo(GenericComponentInfoImplementation* info) {
  info->appendTuple("name", getName());
  info->appendTuple("type", getType());
  info->appendTuple("componentVersion", getComponentVersion());
  info->appendTuple("productVersion", getProductVersion());
  info->appendTuple("buildNumber", getBuildNumber());
  info->appendTuple("buildPlatform", getBuildPlatform());
  info->appendTuple("hostname", cachedHostname());
  info->appendTuple("username", knownOr(vq_getUTF8UserName()));
  info->appendTuple("pid", std::to_string(getPID()));
  info->appendTuple("vmemory", mebibytesText(vq_vmSize()));
  info->appendTuple("pmemory", mebibytesText(vq_residentSetSize()));
  info->appendTuple("port", decimal(getPort()));
  info->appendTuple("physicalId", decimal(getPhysicalId()));
  info->appendTuple("logicalId", decimal(getLogicalId()));
  info->appendTuple("currentDirectory", knownOr(vq_getUTF8CurrentDirectory()));
  info->appendTuple("uptime", decimal(getUptime()));
  std::string logfile = getLogger()->getFilename();
  if (strcasecmp(logfile.c_str(), "stdout") == 0 || strcasecmp(logfile.c_str(), "stderr") == 0) {
    info->appendTuple("logfile", logfile);
  } else {
    const char* absolute = Platform::getAbsolutePathUTF8(logfile.c_str());
    if (absolute == nullptr) throw std::runtime_error("Failed to allocate memory");
    OwnedText owned(const_cast<char*>(absolute));
    info->appendTuple("logfile", absolute);
  }
  info->finished();
}

void GenericComponentManagementAdapter::validateHTTPHostName(const std::string&) {}

GenericComponentLogLevel GenericComponentManagementAdapter::cppToGenericLogLevel(
    logging::LoggingService::LogLevel level) {
  int value = static_cast<int>(level);
  return value >= 0 && value <= 8 ? static_cast<GenericComponentLogLevel>(value + 1) : LOGLEVEL_UNKNOWN;
}

logging::LoggingService::LogLevel GenericComponentManagementAdapter::genericToCppLogLevel(
    GenericComponentLogLevel level) {
  int value = static_cast<int>(level);
  if (value == 0) throw GenericComponentManagementException("Cannot set component log level to LOGLEVEL_UNKNOWN");
  if (value < 0 || value > 9) {
    throw GenericComponentManagementException("Cannot set component log level to unknown log level");
  }
  return static_cast<logging::LoggingService::LogLevel>(value - 1);
}

std::string mebibytesText(double bytes) {
  char text[64];
  snprintf(text, sizeof text, "%.*g", 17, bytes / 1048576.0);
  return text;
}

const char* const GenericComponentLogLevelNames[11] = {"UNKNOWN", "OFF",  "FORCE", "CRIT",  "FATAL",  "ERROR",
                                                       "WARN",    "INFO", "DEBUG", "TRACE", nullptr};

GenericComponentLogLevel stringToLogLevel(const char* name) {
  if (name == nullptr) return LOGLEVEL_UNKNOWN;
  for (int i = 0; GenericComponentLogLevelNames[i] != nullptr; ++i) {
    if (strcmp(GenericComponentLogLevelNames[i], name) == 0) return static_cast<GenericComponentLogLevel>(i);
  }
  return LOGLEVEL_UNKNOWN;
}

const char* logLevelToString(GenericComponentLogLevel level) {
  int value = static_cast<int>(level);
  return value >= 0 && value <= 9 ? GenericComponentLogLevelNames[value] : GenericComponentLogLevelNames[0];
}

}  // namespace com::veloq::generic_component
