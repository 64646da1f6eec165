#include "connectivity/CPlugin.h"

#include "connectivity/EngineLoggingTree.h"

namespace com::tarnwell::connectivity10_11_1::internal {

com::veloq::logging::CustomLogger pluginLogger(const std::string& pluginName, const std::string& chainId) {
  const std::string category = "connectivity." + pluginName + "." + chainId;
  return com::veloq::logging::CustomLogger(category, engineLoggingTree(), category);
}

}  // namespace com::tarnwell::connectivity10_11_1::internal
