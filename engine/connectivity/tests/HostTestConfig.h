// HostTestConfig: what the connectivity host's tests share — a host
// configuration written as YAML text, the process's host, and whether the
// host holds a chain of a given id.
//
//   auto config = hosttest::yamlMap("dynamicChainManagers: {}");
//   EXPECT_TRUE(testsupport::eventually([] { return hosttest::hasChain("m-ToX[a]"); }));
//
// An empty text is an empty map; other errors are the YAML parser's, or
// the typed access's when the text is not a map.
//
// Thread safety: hasChain takes the host's mutex; the others share no state.
#ifndef VQENGINE_CONNECTIVITY_TESTS_HOSTTESTCONFIG_H
#define VQENGINE_CONNECTIVITY_TESTS_HOSTTESTCONFIG_H

#include <memory>
#include <string>
#include <utility>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/get.h"
#include "threads/AutoMutex.h"

namespace com::tarnwell::connectivity10_11_1::hosttest {

inline map_t yamlMap(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  data_t parsed = com::veloq::YAMLParser::parseString(text, logger);
  if (parsed.empty()) return map_t();
  return std::move(get<map_t&>(parsed));
}

// The process's host, made when absent.
inline std::shared_ptr<ConnectivityManager> host() { return ConnectivityManager::getSingleton(true); }

inline bool hasChain(const std::string& id) {
  auto manager = host();
  com::veloq::AutoMutex held(&manager->mutex);
  return manager->chainsById.count(id) > 0;
}

}  // namespace com::tarnwell::connectivity10_11_1::hosttest

#endif
