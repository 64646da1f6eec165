#include "ChainDefinition.h"

#include <stdexcept>

#include "connectivity/get.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers::converters_impl {

std::unordered_map<std::string, ChainDefinition> convertChainDefinitions(const map_t& definitions) {
  std::unordered_map<std::string, ChainDefinition> result;
  for (const auto& entry : definitions) {
    ChainDefinition definition;
    for (const data_t& element : get<list_t>(entry.second)) {
      const map_t& plugin = get<map_t>(element);
      if (plugin.size() != 1) {
        throw std::runtime_error(
            "expected exactly one map entry for a plugin (the key, value would be the name and config of the plugin)");
      }
      const auto& only = *plugin.begin();
      definition.plugins.emplace_back(get<std::string>(only.first), get<map_t>(only.second).copy());
    }
    if (definition.plugins.size() < 2) throw std::runtime_error("expected at least two plugins in a chain definition");
    result[get<std::string>(entry.first)] = std::move(definition);
  }
  return result;
}

list_t convertChainDefinition(const ChainDefinition& definition) {
  list_t list;
  for (const PluginConfiguration& plugin : definition.plugins) {
    map_t one;
    one.maybe_insert(std::pair<data_t, data_t>(data_t(plugin.pluginName), data_t(plugin.config.copy())));
    list.push_back(data_t(std::move(one)));
  }
  return list;
}

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers::converters_impl
