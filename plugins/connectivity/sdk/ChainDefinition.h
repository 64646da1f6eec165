// Chain definitions: the plug-ins of a chain in chain order (host end
// first, transport last), each with its configuration. The host hands a
// chain manager its definitions as one map (definition name to a list of
// one-entry maps, plug-in name to configuration); the manager converts them
// once, at construction, and hands one back as such a list when it asks the
// host for a chain.
//
// Errors (std::runtime_error): "expected exactly one map entry for a plugin
// (the key, value would be the name and config of the plugin)", "expected at
// least two plugins in a chain definition", and the typed access's texts
// for values of the wrong kind.
//
// Thread safety: the conversions work on their arguments only.
#ifndef VQ_CONNECTIVITY_SDK_CHAINDEFINITION_H
#define VQ_CONNECTIVITY_SDK_CHAINDEFINITION_H

#include <string>
#include <unordered_map>
#include <vector>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {

// Copies are deep.
struct PluginConfiguration {
  PluginConfiguration(std::string pluginName, map_t&& config) : pluginName(std::move(pluginName)), config(std::move(config)) {}
  PluginConfiguration(const PluginConfiguration& other) : pluginName(other.pluginName), config(other.config.copy()) {}
  PluginConfiguration& operator=(const PluginConfiguration& other) {
    if (this != &other) {
      pluginName = other.pluginName;
      config = other.config.copy();
    }
    return *this;
  }
  PluginConfiguration(PluginConfiguration&&) noexcept = default;
  PluginConfiguration& operator=(PluginConfiguration&&) noexcept = default;

  std::string pluginName;
  map_t config;
};

struct ChainDefinition {
  std::vector<PluginConfiguration> plugins;
};

namespace converters_impl {

std::unordered_map<std::string, ChainDefinition> convertChainDefinitions(const map_t& definitions);
// The list form, which the caller owns.
list_t convertChainDefinition(const ChainDefinition& definition);

}  // namespace converters_impl

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers

#endif
