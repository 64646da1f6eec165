// AdapterManagement: the adapter as a managed component, served on its own
// port by the generic management pages (/ping, /deepPing, /info,
// /logLevel, /shutdown, /connections), so that the management tool stops
// and watches an adapter as it does a server. The engine's own pages
// (status, metrics, injections) are not an adapter's.
//
// Identity: name and type "vqadapter", the adapter's component ids and
// port. Shutdown asks the program to stop as SIGTERM does (the signal is
// sent to the process, whose main thread takes it). The log level is the
// adapter log's. Connections are the engines connected to the adapter in
// either direction; disconnecting one closes it.
//
// Thread safety: called on the HTTP connection threads; every operation
// reads the process-wide adapter state through its own locks.
#ifndef VUD_ADAPTER_ADAPTERMANAGEMENT_H
#define VUD_ADAPTER_ADAPTERMANAGEMENT_H

#include <string>
#include <vector>

#include "AdapterLoggingService.h"
#include "management/GenericComponentManagementAdapter.h"

namespace vud {

class AdapterManagement : public com::veloq::generic_component::GenericComponentManagementAdapter {
 public:
  AdapterManagement(unsigned short port, unsigned long physicalId, unsigned long logicalId);

  // Registers the management pages with the HTTP server of the process's
  // port; once per process, before the port opens. The component lives as
  // long as the process serves.
  void serve();

  bool deepPing() override { return true; }
  // Once the process's HTTP server has begun closing its connections.
  bool isStopping() override;
  std::string shutdown(const char* reason) override;
  com::veloq::generic_component::GenericComponentLogLevel getLogLevel() override;
  void setLogLevel(com::veloq::generic_component::GenericComponentLogLevel level) override;
  // The adapter takes no named requests: each fails naming its type.
  std::string doRequest(const std::string& type, const std::vector<std::string>& args,
                        const std::string& source) override;
  // "" (the identity set) and "categories" (no others).
  com::veloq::generic_component::GenericComponentInfo* getInfo(const char* category, bool redact) override;
  com::veloq::generic_component::GenericComponentConnectionSet* getConnections() override;
  bool disconnectSenderByComponentId(com::veloq::generic_component::ComponentIDTuple id,
                                     const char* reason) override;
  bool disconnectReceiverByComponentId(com::veloq::generic_component::ComponentIDTuple id,
                                       const char* reason) override;
  com::veloq::logging::LoggingService* getLogger() override { return &log_; }

 private:
  AdapterLoggingService log_;
};

}  // namespace vud

#endif
