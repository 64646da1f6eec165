// GenericComponentManagementAdapter: the part of component management that
// depends only on the process: identity fields given at construction,
// process id and memory figures, uptime, host, user and directory, the
// identity information set (fillInfo) and the OpenAPI description from the
// embedded files. A component derives from it and adds its own health,
// shutdown, log level, requests, information sets and connections.
//
// Thread safety: the fields are set at construction and only read after, so
// every operation may run on several threads at once; the process-wide host
// name cache of fillInfo is filled once under a once-only guard.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTADAPTER_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTADAPTER_H

#include <cstdint>
#include <string>

#include "logging/LoggingService.h"
#include "management/GenericComponentManagement.h"

namespace com::veloq::generic_component {

class GenericComponentManagementAdapter : public GenericComponentManagement {
 public:
  // Copies every text. openApiResourceName names the embedded OpenAPI
  // document of this kind of component.
  GenericComponentManagementAdapter(const char* name, const char* type, unsigned long physicalId,
                                    unsigned long logicalId, const char* version, const char* buildNumber,
                                    unsigned short port, const char* openApiResourceName);
  ~GenericComponentManagementAdapter() override;

  GenericComponentManagementAdapter(const GenericComponentManagementAdapter&) = delete;
  GenericComponentManagementAdapter& operator=(const GenericComponentManagementAdapter&) = delete;

  void ping() override {}
  int getPID() override;
  // Bytes.
  double getVMemory() override;
  // The machine's physical memory in MiB, or the control group's limit when lower.
  double getPMemory() override;
  unsigned long getUptime() override;
  const char* getName() override { return name_.c_str(); }
  const char* getType() override { return type_.c_str(); }
  unsigned long getPhysicalId() override { return physicalId_; }
  unsigned long getLogicalId() override { return logicalId_; }
  const char* getComponentVersion() override { return version_.c_str(); }
  const char* getProductVersion() override { return version_.c_str(); }
  const char* getBuildNumber() override { return buildNumber_.c_str(); }
  // "amd64-rhel8".
  const char* getBuildPlatform() override;
  // Fails "hostname not available".
  std::string getHostname() override;
  // May be null.
  const char* getUsername() override { return username_; }
  // Fails "current directory not available".
  const char* getCurrentDirectory() override;
  unsigned short getPort() override { return port_; }
  // The embedded OpenAPI document with "@VERSION@" (the product version as
  // major.minor) and "@HOST@" (host) replaced; validateHTTPHostName(host)
  // first. "Error, no swagger definition found\n" when there is none.
  std::string getSwaggerDescription(const std::string& host) override;

  // Appends the identity tuples, through the virtual getters, and finishes
  // the set.
  virtual void fillInfo(GenericComponentInfoImplementation* info);
  virtual logging::LoggingService* getLogger() = 0;
  // Throws a std::exception explaining the refusal when host is not
  // acceptable in an HTTP Host header; the adapter accepts every host.
  virtual void validateHTTPHostName(const std::string& host);

  // 0..8 give level + 1; anything else UNKNOWN.
  static GenericComponentLogLevel cppToGenericLogLevel(logging::LoggingService::LogLevel level);
  // 1..9 give level - 1; UNKNOWN and values above 9 fail.
  static logging::LoggingService::LogLevel genericToCppLogLevel(GenericComponentLogLevel level);

 private:
  std::string name_;
  std::string type_;
  uint64_t startTime_;
  uint64_t physicalId_;
  uint64_t logicalId_;
  std::string version_;
  std::string buildNumber_;
  unsigned short port_;
  char* username_;
  char* currentDirectory_;
  std::string openApiResourceName_;
};

// bytes in MiB as the information sets write it: "%.*g" with 17 digits.
std::string mebibytesText(double bytes);

}  // namespace com::veloq::generic_component

#endif
