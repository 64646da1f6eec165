// TransportC: a chain's transport from a C/C++ plug-in library (see
// CPlugin). It also answers the chain C interface's question for the
// transport's plug-in object (TransportCMarker), the handle a chain manager
// knows the chain by.
//
// Errors: construction throws std::runtime_error (library, version, entry
// points) or CPluginBase::PluginInvocationException (creation refused); a
// failing set-next throws PluginInvocationException; a failing send is
// logged at WARN "Sending batch of events failed." and the batch dropped.
//
// Thread safety: as CPlugin; batches may come from any thread.
#ifndef VQENGINE_CONNECTIVITY_TRANSPORTC_H
#define VQENGINE_CONNECTIVITY_TRANSPORTC_H

#include <memory>
#include <string>

#include "connectivity/CPlugin.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace internal {
class ChainManager;
// The chain manager a managed transport keeps alive; a base listed first,
// so that the manager outlives the transport's own plug-in object.
struct ManagedBy {
  std::shared_ptr<ChainManager> manager;
};
}  // namespace internal

class TransportC : private internal::ManagedBy,
                   public CPlugin<TransportC, internal::Transport>,
                   public TransportCMarker {
 public:
  // A transport that a chain definition names: opens libraryPath for
  // pluginName, binds className and makes its object for chain with
  // configuration (a map).
  TransportC(const std::string& pluginName, const std::string& chainId, const std::string& className,
             const std::string& libraryPath, const data_t& configuration, const std::shared_ptr<Chain>& chain);

  // A transport that its chain manager makes: manager (a ChainManagerC;
  // another kind throws std::runtime_error) lends its library, of which the
  // transport takes a use of its own, and its create-transport entry point
  // makes the object from the chain's channels and transportFactory, which
  // is passed on unchanged.
  TransportC(const std::string& pluginName, const std::shared_ptr<internal::ChainManager>& manager,
             const std::string& chainId, const std::string& className, const data_t& configuration,
             const std::string& defaultChannel, const list_t& subscribeChannels, const std::shared_ptr<Chain>& chain,
             void* transportFactory);

  void setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) override;
  void sendBatchTowardsTransport(Message* first, Message* last) override;
  void* pluginObject() const override { return pluginInstance; }

 private:
  trw_plugin_set_next_t setNextTowardsHost_;
  trw_plugin_send_batch_t sendBatchTowardsTransport_;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
