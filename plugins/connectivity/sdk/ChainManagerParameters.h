// The constructor bundles of the chain-manager layer.
//
// ChainManagerConstructorParameters: what a manager's constructor gets: its
// name, the name of the transport it serves, its configuration, the chain
// definitions given to it (their map form, ChainDefinition.h) and the host
// handle. It refers to the two maps, so it lives no longer than the entry
// point that builds it.
//
// ManagedTransportConstructorParameters: what the constructor of a transport
// that a manager creates gets: the usual plug-in bundle (whose plug-in name
// is the manager's transport name), then the default channel the manager
// asked for (empty for none) and a copy of the channels it subscribes to.
#ifndef VQ_CONNECTIVITY_SDK_CHAINMANAGERPARAMETERS_H
#define VQ_CONNECTIVITY_SDK_CHAINMANAGERPARAMETERS_H

#include <string>

#include "Plugin.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {

struct ChainManagerConstructorParameters {
  ChainManagerConstructorParameters(const map_t& config, const std::string& managerName,
                                    const std::string& transportName, void* connectivity,
                                    const map_t& chainDefinitions, void* reserved)
      : managerName(managerName),
        transportName(transportName),
        config(config),
        chainDefinitions(chainDefinitions),
        connectivity(connectivity),
        reserved(reserved) {}

  std::string managerName;
  std::string transportName;
  const map_t& config;
  const map_t& chainDefinitions;
  void* connectivity;
  void* reserved;  // null from the host; nothing reads it
};

struct ManagedTransportConstructorParameters : PluginConstructorParameters {
  // config and subscribeChannels are copied.
  ManagedTransportConstructorParameters(const std::string& pluginName, const std::string& chainId,
                                        const map_t& config, void* connectivity, const std::string& defaultChannel,
                                        const list_t& subscribeChannels, void* chain)
      : PluginConstructorParameters(pluginName, chainId, config, connectivity, chain),
        defaultChannel(defaultChannel),
        subscribeChannels(subscribeChannels.copy()) {}

  std::string defaultChannel;
  list_t subscribeChannels;
};

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers

#endif
