#include "SdkChainHost.h"

#include <stdexcept>

#include "connectivity/get.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
void* transportObject(const std::shared_ptr<cx::Chain>& chain) {
  // Yields null both for a chain without a transport and for a transport of another class.
  auto* transport = dynamic_cast<cx::TransportCMarker*>(chain->getTransport().get());
  return transport != nullptr ? transport->pluginObject() : nullptr;
}
}  // namespace

std::shared_ptr<cx::Chain> SdkChainHost::createChain(const std::string& chainId, std::string managerName,
                                                     std::string defaultChannel, const cx::list_t& subscribeChannels,
                                                     const cx::list_t& definition, const cx::map_t& substitutions,
                                                     bool isStatic, void* transportFactory) {
  std::shared_ptr<cx::Chain> chain = StandInConnectivityManager::createChain(
      chainId, managerName, defaultChannel, subscribeChannels, definition, substitutions, isStatic, transportFactory);
  if (!makeTransport) return chain;
  if (definition.empty()) throw std::runtime_error("A chain definition without plug-ins");
  // The last entry must be a map from plug-in name to configuration: for [a, {t: {x: 1}}] the hook
  // gets {x: 1}.
  const cx::map_t& last = cx::get<cx::map_t>(definition[definition.size() - 1]);
  const cx::map_t& config = cx::get<cx::map_t>(last.begin()->second);
  void* made = makeTransport(transportFactory, chainId, config, defaultChannel, subscribeChannels, chain.get());
  if (made == nullptr) {
    // The base has already made the chain, so it is destroyed before the throw; the qualified call
    // bypasses onDestroy, as there is no transport to hand over.
    StandInConnectivityManager::destroyChainImpl(chain, true, "no transport", false);
    throw std::runtime_error("The chain's transport could not be made");
  }
  chain->transport = std::make_shared<StandInTransportC>(made);
  return chain;
}

void SdkChainHost::startChainImpl(const std::shared_ptr<cx::Chain>& chain) {
  StandInConnectivityManager::startChainImpl(chain);
  // Runs after the base's start and may receive null, unlike onDestroy.
  if (onStart) onStart(transportObject(chain));
}

void SdkChainHost::destroyChainImpl(const std::shared_ptr<cx::Chain>& chain, bool clean, const char* reason,
                                    bool checkManaged) {
  // Fetched before the base destroys the chain, so that the hook still sees its transport.
  void* transport = chain->getTransport() ? transportObject(chain) : nullptr;
  if (onDestroy && transport != nullptr) onDestroy(transport);
  StandInConnectivityManager::destroyChainImpl(chain, clean, reason, checkManaged);
}

}  // namespace com::veloq::zavuvivivu::testsupport
