#include "connectivity/TransportC.h"

#include "connectivity/CShims.h"

namespace com::tarnwell::connectivity10_11_1 {

TransportC::TransportC(const std::string& pluginName, const std::string& chainId, const std::string& className,
                       const std::string& libraryPath, const data_t& configuration,
                       const std::shared_ptr<Chain>& chain)
    : CPlugin(pluginName, chainId, className, CPluginBase::openDll(libraryPath, pluginName), configuration,
              chain.get(), false),
      setNextTowardsHost_(entry<trw_plugin_set_next_t>(TRW_ENTRY_SET_NEXT_TOWARDS_HOST, className)),
      sendBatchTowardsTransport_(entry<trw_plugin_send_batch_t>(TRW_ENTRY_SEND_TOWARDS_TRANSPORT, className)) {}

void TransportC::setNextTowardsHost(const std::shared_ptr<internal::HostSide>& next) {
  setNext(setNextTowardsHost_, next.get(), internal_host_side_send_fn, "setNextTowardsHost");
}

void TransportC::sendBatchTowardsTransport(Message* first, Message* last) {
  sendBatch(sendBatchTowardsTransport_, first, last);
}

}  // namespace com::tarnwell::connectivity10_11_1
