// ZavuvivivuGenericComponentManagementImplementation: the engine's answers
// to generic component management (GenericComponentManagement of
// libvqclient): health, shutdown, log level (also handed to Java), named
// requests, the information categories "categories", "argv", "envp" and
// "stats" besides the identity set, connections and disconnection. The
// server creates the one instance at start-up and registers it with the
// generic HTTP handlers.
//
// Secrets: with the hiding flag of getInfo, an environment value whose name
// looks secret (isSecretName) shows "<redacted>", and so does the value of a
// "-D<name>=" argument (also inside "-J") whose name looks secret.
//
// ZavuvivivuStatusGenericComponentInfoAppender writes the engine's status
// record into an information set: integers in plain decimal, doubles with 17
// significant digits.
//
// Thread safety: called from HTTP and management threads at once; the
// members are set at construction and only read after, but for the running
// mark, which is atomic. The argument
// vector, the logging tree and the engine are not owned and outlive the
// object.
#ifndef VQENGINE_SERVER_ZAVUVIVIVUGENERICCOMPONENTMANAGEMENTIMPLEMENTATION_H
#define VQENGINE_SERVER_ZAVUVIVIVUGENERICCOMPONENTMANAGEMENTIMPLEMENTATION_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "logging/TreeLoggingService.h"
#include "management/GenericComponentManagementAdapter.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuInterface;

class ZavuvivivuStatusGenericComponentInfoAppender {
 public:
  explicit ZavuvivivuStatusGenericComponentInfoAppender(generic_component::GenericComponentInfoImplementation* info)
      : info_(info) {}

  void appendProperty(const char* name, uint64_t value);
  void appendProperty(const char* name, uint32_t value);
  void appendProperty(const char* name, int64_t value);
  // Always 17 significant digits; the precision that the HTTP pages use is
  // not applied here.
  void appendProperty(const char* name, double value, int precision = 0);
  void appendProperty(const char* name, const char* value);

 private:
  generic_component::GenericComponentInfoImplementation* info_;
};

class ZavuvivivuGenericComponentManagementImplementation
    : public generic_component::GenericComponentManagementAdapter {
 public:
  // name, type, ids and port as the adapter takes them; productVersion and
  // buildId are the build's (answered as component and product version and
  // as build number). argv is the process's null-terminated argument vector
  // in UTF-8, tree the process's logging tree, engine the engine core.
  ZavuvivivuGenericComponentManagementImplementation(const char* name, const char* type, uint64_t physicalId,
                                                     uint64_t logicalId, unsigned short port, char** argv,
                                                     logging::TreeLoggingService* tree, ZavuvivivuInterface* engine,
                                                     const char* productVersion, const char* buildId);
  ~ZavuvivivuGenericComponentManagementImplementation() override;

  // True once the server is running (markRunning); before, while it still
  // reads its initialization list, throws RefusedForNowException "the
  // server is still reading its initialization list", to be tried again
  // after a second: a readiness check waits, rather than taking a start
  // that may still fail for one that is done. False once its stop has
  // begun (isStopping).
  bool deepPing() override;
  // The server is running: its port is open and its initialization list in.
  void markRunning() { running_.store(true); }
  // The server's stop has begun, however it was asked for (a signal, a
  // request of this component's or of the engine's). Async-signal-safe.
  void markStopping() noexcept { stopping_.store(true); }
  // Since markStopping or this component's shutdown.
  bool isStopping() override;
  // Logs reason at FORCE, then asks the process to shut down with status 0.
  // A request during a stop is logged at WARN and answered that the stop
  // under way goes on, with the reason of the first request when it was
  // this component's.
  std::string shutdown(const char* reason) override;
  generic_component::GenericComponentLogLevel getLogLevel() override;
  // The tree's threshold, then the Java side's when Java runs. An unknown
  // level fails before anything changes.
  void setLogLevel(generic_component::GenericComponentLogLevel level) override;
  // The engine's request; its failures as GenericComponentManagementException.
  std::string doRequest(const std::string& type, const std::vector<std::string>& args,
                        const std::string& source) override;
  // Throws GenericComponentManagementException "Unimplemented category: "
  // + category for a category other than "", "categories", "argv", "envp"
  // and "stats".
  generic_component::GenericComponentInfo* getInfo(const char* category, bool hide) override;
  // The server environment's connections (an empty set without one).
  generic_component::GenericComponentConnectionSet* getConnections() override;
  bool disconnectSenderByComponentId(generic_component::ComponentIDTuple id, const char* reason) override;
  bool disconnectReceiverByComponentId(generic_component::ComponentIDTuple id, const char* reason) override;
  ZavuvivivuImplementation* getZavuvivivu() override;
  logging::LoggingService* getLogger() override { return tree_; }
  // Throws "Invalid host header: " + host unless host is a permitted name.
  void validateHTTPHostName(const std::string& host) override;

 private:
  void fillArgv(generic_component::GenericComponentInfoImplementation& info, bool hide);
  void fillEnvironment(generic_component::GenericComponentInfoImplementation& info, bool hide);
  void fillStats(generic_component::GenericComponentInfoImplementation& info);

  char** argv_;
  logging::TreeLoggingService* tree_;
  ZavuvivivuInterface* engine_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  // The reason of the first shutdown request, once one came.
  std::mutex stopMutex_;
  std::optional<std::string> stopReason_;
};

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_SERVER_ZAVUVIVIVUGENERICCOMPONENTMANAGEMENTIMPLEMENTATION_H
