// The connectivity configuration's chain definitions past the YAML parser,
// as the host reads them before it builds a chain: each definition (a list
// under "startChains" or "dynamicChains") has its "@{name}" tags
// substituted from the chain's values (the map "substitutions"), keys
// included and nested, then each entry split into its plug-in name and its
// configuration (configVisitor, GetStringOrKey), and each plug-in entry of
// "chainLinkPlugins" read for its class and library (pluginClassName,
// pluginLibraryPath). The input is the YAML text. A bad definition must end
// in the host's std::runtime_error for it, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzLog.h"
#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/ChainDefinitions.h"
#include "connectivity/get.h"

namespace cx = com::tarnwell::connectivity10_11_1;

namespace {

const cx::map_t* mapAt(const cx::map_t& map, const char* key) {
  auto found = map.find(cx::data_t(key));
  if (found == map.end() || found->second.type() != trw_map) return nullptr;
  return &cx::get<const cx::map_t&>(found->second);
}

// A chain's or plug-in's name as the host shows it (names are texts).
std::string nameOf(const cx::data_t& key) {
  if (key.type() == trw_string || key.type() == trw_borrowed_string) return cx::get<std::string>(key);
  return "?";
}

void readChain(const std::string& name, const cx::data_t& definition, const cx::map_t* substitutions) {
  try {
    cx::data_t chain = definition.copy();
    cx::map_t properties = substitutions != nullptr ? substitutions->copy() : cx::map_t();
    cx::replaceTags(properties, chain, name);
    if (chain.type() != trw_list) return;
    for (const cx::data_t& entry : cx::get<const cx::list_t&>(chain)) {
      std::string plugin;
      cx::map_t configuration;
      entry.apply_visitor(cx::configVisitor{plugin, configuration});
      (void)entry.apply_visitor(cx::GetStringOrKey());
    }
  } catch (const std::exception&) {
    // The chain's error: it is not built.
  }
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cx::data_t parsed;
  try {
    com::veloq::ConfigLogger logger(nullptr);
    parsed = com::veloq::YAMLParser::parseString(text, logger);
  } catch (const std::exception&) {
    return 0;  // the YAML parser's own error, which the yaml target covers
  }
  if (parsed.type() != trw_map) return 0;
  const cx::map_t& config = cx::get<const cx::map_t&>(parsed);
  const cx::map_t* substitutions = mapAt(config, "substitutions");
  for (const char* section : {"startChains", "dynamicChains"}) {
    const cx::map_t* chains = mapAt(config, section);
    if (chains == nullptr) continue;
    for (const auto& [name, definition] : *chains) {
      readChain(nameOf(name), definition, substitutions);
    }
  }
  if (const cx::map_t* plugins = mapAt(config, "chainLinkPlugins")) {
    for (const auto& [name, entry] : *plugins) {
      if (entry.type() != trw_map) continue;
      try {
        const std::string plugin = nameOf(name);
        cx::pluginClassName(cx::get<const cx::map_t&>(entry), plugin);
        cx::pluginLibraryPath(cx::get<const cx::map_t&>(entry), plugin);
      } catch (const std::exception&) {
        // The plug-in's declaration error: the host refuses it.
      }
    }
  }
  return 0;
}
