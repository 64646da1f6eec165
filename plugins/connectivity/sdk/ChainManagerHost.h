// The chain manager's side of the host, over the manager's transport class
// T.
//
// ChainManagerHost::createChainImpl asks the host for a chain built from a
// definition, under the id "<manager name>-<id>". The host builds it on the
// calling thread and, to make its transport, calls back into this library
// (trw_chainmanager_createTransport_), which runs the transport factory made
// here: new T(parameters, transportArgs...). The chain comes back as a
// Chain<T>, not yet started.
//
//   auto chain = host.createChainImpl("instance", "", channels, definition, map_t(), std::tuple<>());
//   chain->getTransport()->wireTo(this);
//   chain->startImpl();
//   ...
//   chain->destroy();
//
// addChannelLifecycleListener registers a listener for the channels under a
// prefix; the three static functions are the C callbacks the host calls it
// through.
//
// Errors (std::runtime_error): "An error occurred while creating chain
// <id> for manager "<m>"" (the host has logged why), the starting and
// destroying forms of it, "destroy() already called on Chain", "Cannot call
// getTransport after chain has been destroyed", the null-listener and
// adding-listener texts.
//
// Thread safety: no locks and no shared state; any thread may create and
// destroy chains. A Chain is not synchronised: a manager that shares one
// keeps destroy apart from every other use of it.
#ifndef VQ_CONNECTIVITY_SDK_CHAINMANAGERHOST_H
#define VQ_CONNECTIVITY_SDK_CHAINMANAGERHOST_H

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "ChainDefinition.h"
#include "ChainManagerParameters.h"
#include "ChannelLifecycleListener.h"
#include "connectivity/trw_chain.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers {

template <typename T>
class AbstractChainManager;

namespace chainmanager_details {
// trw_create_chain with the definition's list form; the transport's handle.
void* createChain(void* connectivity, const std::string& chainId, const std::string& defaultChannel,
                  const std::string& managerName, const list_t& subscribeChannels, const ChainDefinition& definition,
                  const map_t& substitutions, void* factory);
void startChain(void* connectivity, void* transport, const std::string& chainId, const std::string& managerName);
void destroyChain(void* connectivity, void* transport, const std::string& chainId, const std::string& managerName);
[[noreturn]] void transportGone();
[[noreturn]] void destroyedTwice();
void addListener(const std::string& category, void* connectivity, ChannelLifecycleListener* listener,
                 const std::string& channelPrefix, const std::string& managerName);
trw_error_t callListener(const char* category, trw_plugin_t listener, const char* channel, bool towardsTransport,
                         bool created) noexcept;
}  // namespace chainmanager_details

template <typename T>
class Chain {
 public:
  Chain(T* transport, void* connectivity, std::string chainId, std::string managerName)
      : transport(transport), connectivity(connectivity), chainId(std::move(chainId)), managerName(std::move(managerName)) {}

  const std::string& getChainId() const noexcept { return chainId; }

  void startImpl() const { chainmanager_details::startChain(connectivity, transport, chainId, managerName); }
  // The chain counts as destroyed from the first call on, whatever the host
  // answers.
  void destroy() {
    if (transport == nullptr) chainmanager_details::destroyedTwice();
    T* gone = transport;
    transport = nullptr;
    chainmanager_details::destroyChain(connectivity, gone, chainId, managerName);
  }
  T* getTransport() const {
    if (transport == nullptr) chainmanager_details::transportGone();
    return transport;
  }

 private:
  T* transport;
  void* const connectivity;
  const std::string chainId;
  const std::string managerName;
};

template <typename T>
class ChainManagerHost {
 public:
  // What the host runs, through the library's entry point, to make a chain's
  // transport.
  using TransportFactory = std::function<T*(const ManagedTransportConstructorParameters&)>;

  ChainManagerHost(void* connectivity, AbstractChainManager<T>* manager) : connectivity(connectivity), manager(manager) {}

  // transportArgs: a std::tuple of the transport constructor's arguments
  // after the parameters; referred to, not copied, while the chain is made.
  template <typename Tuple>
  std::shared_ptr<Chain<T>> createChainImpl(const std::string& id, const std::string& defaultChannel,
                                            const list_t& subscribeChannels, const ChainDefinition& definition,
                                            const map_t& substitutions, const Tuple& transportArgs) const {
    const std::string& managerName = manager->getManagerName();
    std::string chainId = managerName + "-" + id;
    TransportFactory factory = [&transportArgs](const ManagedTransportConstructorParameters& params) -> T* {
      return std::apply([&params](const auto&... args) { return new T(params, args...); }, transportArgs);
    };
    void* made = chainmanager_details::createChain(connectivity, chainId, defaultChannel, managerName,
                                                   subscribeChannels, definition, substitutions, &factory);
    return std::make_shared<Chain<T>>(static_cast<T*>(made), connectivity, chainId, managerName);
  }

  void addChannelLifecycleListener(ChannelLifecycleListener* listener, const std::string& channelPrefix) const {
    chainmanager_details::addListener(manager->getLogger().getCategory(), connectivity, listener, channelPrefix,
                                      manager->getManagerName());
  }

  // The listener stays the manager's: nothing to do.
  static trw_error_t deleteChannelLifecycleListener(trw_plugin_t) { return 0; }
  static trw_error_t callOnChannelCreated(const char* loggerCategory, trw_plugin_t listener, const char* channel,
                                          bool towardsTransport) {
    return chainmanager_details::callListener(loggerCategory, listener, channel, towardsTransport, true);
  }
  static trw_error_t callOnChannelDestroyed(const char* loggerCategory, trw_plugin_t listener, const char* channel,
                                            bool towardsTransport) {
    return chainmanager_details::callListener(loggerCategory, listener, channel, towardsTransport, false);
  }

 private:
  void* const connectivity;
  AbstractChainManager<T>* const manager;
};

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers

#endif
