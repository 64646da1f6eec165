// AbstractChainManager: the base of a chain manager over its transport class
// T. The host makes one manager per configured manager, with its
// configuration and the chain definitions that belong to it; the manager
// decides when a chain is needed and asks for it through host
// (ChainManagerHost<T>), typically from a ChannelLifecycleListener it
// registers there.
//
//   class MyManager : public AbstractChainManager<MyTransport> {
//    public:
//     explicit MyManager(const ChainManagerConstructorParameters& p) : AbstractChainManager(p) {}
//     void shutdown() override { ...destroy the chains made... }
//   };
//
// It logs under "connectivity.<manager>.<transport>" ("manager" in place of
// the transport when the two names are equal). The base keeps no list of
// chains: the subclass destroys its chains in shutdown.
//
// Errors: the chain definitions' conversion errors leave the constructor.
//
// Thread safety: no locks; the host calls start, shutdown and the destructor
// one at a time. A manager is neither copied nor moved (host holds its
// address).
#ifndef VQ_CONNECTIVITY_SDK_ABSTRACTCHAINMANAGER_H
#define VQ_CONNECTIVITY_SDK_ABSTRACTCHAINMANAGER_H

#include <memory>
#include <string>
#include <unordered_map>

#include "ChainDefinition.h"
#include "ChainManagerHost.h"
#include "ChainManagerParameters.h"
#include "StatusReporter.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {

namespace chainmanager_details {
std::string managerCategory(const std::string& managerName, const std::string& transportName);
}  // namespace chainmanager_details

template <typename T>
class AbstractChainManager {
 public:
  using transport_type = T;

  explicit AbstractChainManager(const ChainManagerConstructorParameters& params)
      : logger(chainmanager_details::managerCategory(params.managerName, params.transportName)),
        managerName(params.managerName),
        transportName(params.transportName),
        chainDefinitions(converters_impl::convertChainDefinitions(params.chainDefinitions)),
        host(params.connectivity, this),
        config(params.config.copy()),
        statusReporter(std::make_unique<StatusReporter>(params.connectivity)) {}
  virtual ~AbstractChainManager() = default;
  AbstractChainManager(const AbstractChainManager&) = delete;
  AbstractChainManager& operator=(const AbstractChainManager&) = delete;

  virtual void start() {}
  virtual void shutdown() {}

  const Logger& getLogger() const noexcept { return logger; }
  const std::string& getManagerName() const noexcept { return managerName; }
  const std::string& getTransportName() const noexcept { return transportName; }

 protected:
  const Logger logger;
  const std::string managerName;
  const std::string transportName;
  const std::unordered_map<std::string, ChainDefinition> chainDefinitions;
  const ChainManagerHost<T> host;
  map_t config;
  std::unique_ptr<StatusReporter> statusReporter;
};

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers

#endif
