/*
 * Forwards the chain's transport calls to the entry points of a plug-in library. Both constructors
 * open the library while initialising the CPlugin base and only then look up the set-next and send
 * entry points, as the lookups need the open library. The managed form goes on to have the
 * manager's library create the plug-in object and gives it to adopt. The two forwarding methods
 * then pass their stored entry point to inherited helpers.
 */
#include "connectivity/TransportC.h"

#include "connectivity/ChainManagers.h"
#include "connectivity/CShims.h"

namespace com::tarnwell::connectivity10_11_1 {

TransportC::TransportC(const std::string& pluginName, const std::string& chainId, const std::string& className,
                       const std::string& libraryPath, const data_t& configuration,
                       const std::shared_ptr<Chain>& chain)
    : CPlugin(pluginName, chainId, className, CPluginBase::openDll(libraryPath, pluginName), configuration,
              chain.get(), false),
      setNextTowardsHost_(entry<trw_plugin_set_next_t>(TRW_ENTRY_SET_NEXT_TOWARDS_HOST, className)),
      sendBatchTowardsTransport_(entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_TRANSPORT, className)) {}

namespace {

// The cast yields null for a null manager as well as for one of another kind, so either ends in
// the exception. The managed constructor calls this while preparing its CPlugin base, so a wrong
// manager is refused before the library is opened.
const ChainManagerC& libraryManager(const std::shared_ptr<internal::ChainManager>& manager) {
  const auto* library = dynamic_cast<const ChainManagerC*>(manager.get());
  if (library == nullptr) {
    throw std::runtime_error("A C++ transport can only be managed by a chain manager of its own library");
  }
  return *library;
}

}  // namespace

TransportC::TransportC(const std::string& pluginName, const std::shared_ptr<internal::ChainManager>& manager,
                       const std::string& chainId, const std::string& className, const data_t& configuration,
                       const std::string& defaultChannel, const list_t& subscribeChannels,
                       const std::shared_ptr<Chain>& chain, void* transportFactory)
    : ManagedBy{manager},
      // The wrapper gives back one use of the library when it goes: it takes
      // its own, the manager keeps the manager's.
      CPlugin(pluginName, chainId, className,
              CPluginBase::openDll(libraryManager(manager).getLibraryPath(), pluginName), configuration,
              chain.get(), true),
      setNextTowardsHost_(entry<trw_plugin_set_next_t>(TRW_ENTRY_SET_NEXT_TOWARDS_HOST, className)),
      sendBatchTowardsTransport_(entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_TRANSPORT, className)) {
  auto createTransport =
      entry<trw_chainmanager_create_transport_t>(TRW_ENTRY_CHAINMANAGER_CREATE_TRANSPORT, className);
  trw_plugin_t made;
  {
    // The library gets only the bare address, so this shared pointer keeps the connectivity
    // manager alive during the call; the block drops it before adopt runs.
    std::shared_ptr<ConnectivityManager> host = ConnectivityManager::getSingleton(true);
    made = createTransport(libraryManager(manager).pluginInstance, chainId.c_str(), configuration.raw(), host.get(),
                           defaultChannel.c_str(), subscribeChannels.raw(), transportFactory, chain.get());
  }
  adopt(made, className);
}

void TransportC::setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) {
  // The library receives next as a bare address, with internal_host_side_send_fn to go with it; no
  // share of its ownership is passed on.
  setNext(setNextTowardsHost_, next.get(), internal_host_side_send_fn, "setNextTowardsHost");
}

void TransportC::sendBatchTowardsTransport(Message* first, Message* last) {
  sendBatch(sendBatchTowardsTransport_, first, last);
}

}  // namespace com::tarnwell::connectivity10_11_1
