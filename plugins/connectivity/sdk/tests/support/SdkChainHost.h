// SdkChainHost: the stand-in connectivity host (StandInConnectivityHost.h)
// made to build a chain manager's chains as the engine will: within
// createChain it makes the chain's transport through makeTransport, given
// the factory the manager passed, the chain id, the configuration of the
// definition's last plug-in, the default channel, the subscribed channels
// and the host's chain; starting and destroying a chain hand its transport
// to onStart and onDestroy.
//
//   SdkChainHost host(&environment);
//   host.makeTransport = [](void* factory, ...) { return runFactory(factory, ...); };
//
// Thread safety: as the stand-in; the hooks are set before the calls.
#ifndef VQ_SDK_TESTSUPPORT_SDKCHAINHOST_H
#define VQ_SDK_TESTSUPPORT_SDKCHAINHOST_H

#include <functional>
#include <memory>
#include <string>

#include "StandInConnectivityHost.h"

namespace com::veloq::zavuvivivu::testsupport {

class SdkChainHost : public StandInConnectivityManager {
 public:
  using TransportMaker = std::function<void*(void* factory, const std::string& chainId, const cx::map_t& config,
                                             const std::string& defaultChannel, const cx::list_t& subscribeChannels,
                                             void* chain)>;

  explicit SdkChainHost(ZavuvivivuEnvironment* environment) : StandInConnectivityManager(environment) {}

  std::shared_ptr<cx::Chain> createChain(const std::string& chainId, std::string managerName,
                                         std::string defaultChannel, const cx::list_t& subscribeChannels,
                                         const cx::list_t& definition, const cx::map_t& substitutions, bool isStatic,
                                         void* transportFactory) override;
  void startChainImpl(const std::shared_ptr<cx::Chain>& chain) override;
  void destroyChainImpl(const std::shared_ptr<cx::Chain>& chain, bool clean, const char* reason,
                        bool checkManaged) override;
  using StandInConnectivityManager::destroyChainImpl;

  TransportMaker makeTransport;
  std::function<void(void* transport)> onStart;
  std::function<void(void* transport)> onDestroy;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
