#include "ChainManagerHost.h"

#include <exception>
#include <stdexcept>

#include "AbstractChainManager.h"
#include "connectivity/sdk/Logger.h"

namespace com::tarnwell::connectivity10_11_1::chainmanagers::chainmanager_details {

namespace {
// " for manager "<name>"", the end of every chain error.
std::string forManager(const std::string& managerName) { return " for manager \"" + managerName + "\""; }
std::string quoted(const std::string& text) { return "\"" + text + "\""; }
}  // namespace

std::string managerCategory(const std::string& managerName, const std::string& transportName) {
  return "connectivity." + managerName + "." + (managerName == transportName ? std::string("manager") : transportName);
}

void* createChain(void* connectivity, const std::string& chainId, const std::string& defaultChannel,
                  const std::string& managerName, const list_t& subscribeChannels, const ChainDefinition& definition,
                  const map_t& substitutions, void* factory) {
  list_t plugins = converters_impl::convertChainDefinition(definition);
  void* made = trw_create_chain(connectivity, chainId.c_str(), defaultChannel.c_str(), managerName.c_str(),
                                subscribeChannels.raw(), plugins.raw(), substitutions.raw(), factory);
  if (made == nullptr) {
    throw std::runtime_error("An error occurred while creating chain " + chainId + forManager(managerName));
  }
  return made;
}

void startChain(void* connectivity, void* transport, const std::string& chainId, const std::string& managerName) {
  if (transport != nullptr && trw_start_chain(connectivity, transport) == 0) return;
  throw std::runtime_error("An error occurred while starting chain " + quoted(chainId) + forManager(managerName));
}

void destroyChain(void* connectivity, void* transport, const std::string& chainId, const std::string& managerName) {
  if (trw_destroy_chain(connectivity, transport) != 0) {
    throw std::runtime_error("An error occurred while destroying chain " + quoted(chainId) + forManager(managerName));
  }
}

void transportGone() { throw std::runtime_error("Cannot call getTransport after chain has been destroyed"); }

void destroyedTwice() { throw std::runtime_error("destroy() already called on Chain"); }

void addListener(const std::string& category, void* connectivity, ChannelLifecycleListener* listener,
                 const std::string& channelPrefix, const std::string& managerName) {
  using Host = ChainManagerHost<void>;
  if (listener == nullptr) {
    throw std::runtime_error("Null ChannelLifecycleListener passed to addChannelLifecycleListener for chain manager " +
                             quoted(managerName));
  }
  if (trw_add_channel_listener(category.c_str(), connectivity, listener, channelPrefix.c_str(),
                               &Host::deleteChannelLifecycleListener, &Host::callOnChannelCreated,
                               &Host::callOnChannelDestroyed) != 0) {
    throw std::runtime_error("An error occurred while adding channel listener for manager " + quoted(managerName));
  }
}

trw_error_t callListener(const char* category, trw_plugin_t listener, const char* channel, bool towardsTransport,
                         bool created) noexcept {
  const char* method = created ? "onChannelCreated" : "onChannelDestroyed";
  try {
    try {
      if (listener == nullptr || channel == nullptr) throw std::runtime_error("null listener or channel");
      std::string name(channel);
      Direction direction = towardsTransport ? TOWARDS_TRANSPORT : TOWARDS_HOST;
      auto* target = static_cast<ChannelLifecycleListener*>(listener);
      if (created) {
        target->onChannelCreated(name, direction);
      } else {
        target->onChannelDestroyed(name, direction);
      }
      return 0;
    } catch (const std::exception& e) {
      Logger(category != nullptr ? category : "")
          .log<TRW_LOG_ERROR>("Exception while calling %s method on ChannelLifecycleListener: %s", method, e.what());
    } catch (...) {
      Logger(category != nullptr ? category : "")
          .log<TRW_LOG_ERROR>("Exception while calling %s method on ChannelLifecycleListener: Unknown exception",
                              method);
    }
  } catch (...) {
    // Logging failed (memory): the code still tells the host.
  }
  return 1;
}

}  // namespace com::tarnwell::connectivity10_11_1::chainmanagers::chainmanager_details
