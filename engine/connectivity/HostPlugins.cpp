#include "connectivity/EngineLoggingTree.h"
#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {
std::string pluginCategory(const std::string &name,
                           const std::string &chainId) {
  return "connectivity." + name + "." + chainId;
}
} // namespace

HostPluginBase::HostPluginBase(const std::string &name,
                               const std::string &chainId)
    : logger(pluginCategory(name, chainId), internal::engineLoggingTree(),
             pluginCategory(name, chainId)),
      chainId(chainId) {}

} // namespace com::tarnwell::connectivity10_11_1
